// The main window with a real engine in the test network: the servers of a
// simulated fleet in the list, cell by cell; firmware status from a fixture
// catalogue; sorting; the action mask on buttons and menus; rows that cannot
// be picked while a search runs; the notice when nothing answers.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/xrc/xmlres.h>

#include "app/aux_dialogs.h"
#include "app/main_frame.h"
#include "app/main_panel.h"
#include "app/server_table.h"
#include "gui_frames.h"
#include "gui_test.h"
#include "net/release_catalogue.h"
#include "net/ui/update_check_threads.h"
#include "peer_process.h"
#include "protocol/engine.h"
#include "test_support.h"
#include "ui/accessible_name.h"

using namespace px::guitest;
using nlohmann::json;
using px::app::kColAddress;
using px::app::kColCloudName;
using px::app::kColMac;
using px::app::kColName;
using px::app::kColServerType;
using px::app::kColStatus;
using px::app::kColVersion;

namespace {

json Server(const std::string& mac, const std::string& ip, json discovery, json extra = {}) {
    json s = {{"mac", mac}, {"ip", ip}, {"agent", 1061}, {"discovery", std::move(discovery)}};
    if (extra.is_object())
        s.update(extra);
    return s;
}

// A varied fleet; the expected cells of each server follow below.
json Fleet() {
    return {{"defaults", {{"credentials", {{"user", "admin"}, {"password", "admin"}}}}},
            {"servers",
             {
                 // Set up, current protocol, regional firmware, cloud name under the relay.
                 Server("00-1B-2C-00-00-01", "10.41.1.1",
                        {{"name", "NAS-01"},
                         {"version_hex", "4203"},
                         {"build", "20160101"},
                         {"model", "NX-238"},
                         {"display_model", "NX-238 Pro"},
                         {"internal_model", "NX-238"},
                         {"initialized", 1},
                         {"mac1", "00-1B-2C-00-00-01"},
                         {"nic_count", 1},
                         {"protocol_version", 50331648},
                         {"cloud_name", "office.relay.myskyrell.com"},
                         {"region", 1003}}),
                 // Not set up, old protocol, recorder product line, 8-byte version.
                 Server("00-1B-2C-00-00-10", "10.41.1.2",
                        {{"name", "Rec"},
                         {"version_hex", "4203626574610000"},
                         {"product_line", "kestrom"},
                         {"model", "NX-138"},
                         {"initialized", 0},
                         {"tag255", 0}},
                        {{"agent", 1}}),
                 // Two interfaces; it answers with its second MAC in the header.
                 Server("00-1B-2C-00-00-21", "10.41.1.3",
                        {{"name", "Twin"},
                         {"version_hex", "4100"},
                         {"build", "20150101"},
                         {"model", "NX-156P"},
                         {"internal_model", "NX-156"},
                         {"initialized", 1},
                         {"mac1", "00-1B-2C-00-00-20"},
                         {"mac2", "00-1B-2C-00-00-21"},
                         {"nic_count", 2},
                         {"protocol_version", 50331648},
                         {"cloud_name", "lab.relay-test.myskyrell.com"}}),
                 // Incomplete discovery answer; the details reply brings the model.
                 Server("00-1B-2C-00-00-40", "10.41.1.10", {{"name", "Fresh"}, {"initialized", 0}},
                        {{"details",
                          {{"model", "NX-146"},
                           {"version_hex", "4203"},
                           {"internal_model", "NX-146"},
                           {"display_model", "NX-146 Mini"}}}}),
             }}};
}

struct Expected {
    std::string mac, name, address, cloud, type, version;
};

const Expected kExpected[] = {
    {"00-1B-2C-00-00-01", "NAS-01", "10.41.1.1", "office", "NX-238 Pro", "4.23.EUR (20160101)"},
    {"00-1B-2C-00-00-10", "Rec", "10.41.1.2", "--", "Kestrom", "w4.23beta"},
    {"00-1B-2C-00-00-21", "Twin", "10.41.1.3", "lab", "NX-156P", "4.10 (20150101)"},
    {"00-1B-2C-00-00-40", "Fresh", "10.41.1.10", "--", "NX-146 Mini", "4.23"},
};

const char kCatalogue[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<docRoot><storage>
  <model><modelName>NX-238</modelName>
    <firmware><version>4.23</version><buildNumber>20160101</buildNumber></firmware></model>
  <model><modelName>NX-156</modelName>
    <firmware><version>4.20</version><buildNumber>20160301</buildNumber></firmware></model>
</storage></docRoot>)";

class PanelTest : public MainWindowTest {
protected:
    std::string Cell(long row, int col) const {
        return m_list->GetItemText(row, col).utf8_string();
    }

    void PostNotify(int id) {
        wxCommandEvent ev(wxEVT_PELNIX_NOTIFY, id);
        wxPostEvent(m_panel, ev);
        Pump(200);
    }

    bool Enabled(const char* name) const {
        wxWindow* w = m_panel->FindWindow(XRCID(name));
        return w && w->IsEnabled();
    }

    bool MenuEnabled(const char* name) const {
        wxMenuItem* item = m_frame->GetMenuBar()->FindItem(XRCID(name));
        return item && item->IsEnabled();
    }
};

}  // namespace

TEST_F(PanelTest, ListsEveryServerWithEveryCell) {
    px::test::PeerProcess peer(1);
    ASSERT_TRUE(peer.Start(Fleet())) << peer.Error();
    ModalGuard guard(30000);
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    ASSERT_TRUE(WaitSearchEnd());
    for (int i = 0; i < 300 && FirmwareInfoThreadRunning(); ++i) Pump(100);
    ASSERT_FALSE(FirmwareInfoThreadRunning());
    Pump(200);  // its failure notice
    MaybeScreenshot(m_frame, "panel_servers");
    EXPECT_TRUE(KeyboardReady(m_frame));

    ASSERT_EQ(m_list->GetItemCount(), static_cast<int>(std::size(kExpected)));
    for (const Expected& e : kExpected) {
        SCOPED_TRACE(e.mac);
        long row = RowOf(e.mac);
        ASSERT_GE(row, 0);
        EXPECT_EQ(Cell(row, kColStatus), "");
        EXPECT_EQ(Cell(row, kColName), e.name);
        EXPECT_EQ(Cell(row, kColAddress), e.address);
        EXPECT_EQ(Cell(row, kColCloudName), e.cloud);
        EXPECT_EQ(Cell(row, kColServerType), e.type);
        EXPECT_EQ(Cell(row, kColVersion), e.version);
        // The start-up catalogue check failed: every row says so.
        EXPECT_EQ(m_panel->GetRowStatusImage(row), px::app::kStatusFailed);
        const px::app::ServerRowRecord* rec = m_panel->GetRowRecord(row);
        ASSERT_NE(rec, nullptr);
        EXPECT_STREQ(rec->statusText, "(Failed to check)");
        // Readers hear what the picture means.
        EXPECT_EQ(GetCellPictureName(m_list, row, kColVersion), "(Failed to check)");
        // Sorting reads the record: it holds what the row shows.
        EXPECT_EQ(rec->serverType, e.type);
        EXPECT_EQ(rec->version, e.version);
    }
    // The two-interface server is keyed by its first interface's MAC: its
    // three answers made one row.
    const px::app::ServerRowRecord* twin = m_panel->GetRowRecord(RowOf("00-1B-2C-00-00-21"));
    EXPECT_STRCASEEQ(twin->primaryMac, "00-1B-2C-00-00-20");
    EXPECT_STREQ(twin->model, "NX-156");  // the NX-156 family's entry applies

    // A later check brings a catalogue: up to date (region suffix ignored),
    // newer firmware available, no entry.
    m_panel->SetFirmwareCheckUsable(true);
    ASSERT_TRUE(px::GetFirmwareCatalogue().Parse(kCatalogue, 0));
    PostNotify(kIdFirmwareInfoObtained);
    EXPECT_EQ(m_panel->GetRowStatusImage(RowOf("00-1B-2C-00-00-01")), px::app::kStatusLatest);
    EXPECT_EQ(m_panel->GetRowStatusImage(RowOf("00-1B-2C-00-00-21")), px::app::kStatusReminder);
    EXPECT_EQ(m_panel->GetRowStatusImage(RowOf("00-1B-2C-00-00-10")), px::app::kStatusUnknown);
    EXPECT_STREQ(m_panel->GetRowRecord(RowOf("00-1B-2C-00-00-21"))->statusText,
                 "(Update available)");
    EXPECT_EQ(GetCellPictureName(m_list, RowOf("00-1B-2C-00-00-21"), kColVersion),
              "(Update available)");
    MaybeScreenshot(m_frame, "panel_status");

    // The fetch failed: every row says so.
    PostNotify(kIdFirmwareInfoFailed);
    for (long i = 0; i < m_list->GetItemCount(); ++i) {
        EXPECT_EQ(m_panel->GetRowStatusImage(i), px::app::kStatusFailed);
        EXPECT_STREQ(m_panel->GetRowRecord(i)->statusText, "(Failed to check)");
    }
}

TEST_F(PanelTest, SortingAndTheActionMask) {
    px::test::PeerProcess peer(1);
    ASSERT_TRUE(peer.Start(Fleet())) << peer.Error();
    ModalGuard guard(30000);
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    ASSERT_TRUE(WaitSearchEnd());

    auto names = [&] {
        std::vector<std::string> v;
        for (long i = 0; i < m_list->GetItemCount(); ++i) v.push_back(Cell(i, kColName));
        return v;
    };
    auto clickHeader = [&](int column) {
        wxDataViewEvent ev(wxEVT_DATAVIEW_COLUMN_HEADER_CLICK, m_list,
                           m_list->GetColumn(static_cast<unsigned>(column)));
        m_list->GetEventHandler()->ProcessEvent(ev);
    };
    auto checkColours = [&] {
        for (long i = 0; i < m_list->GetItemCount(); ++i) {
            // The status picture keeps its spoken text on its new row.
            EXPECT_EQ(GetCellPictureName(m_list, i, kColVersion),
                      wxString::FromUTF8(m_panel->GetRowRecord(i)->statusText))
                << "row " << i;
            wxColour expect = i % 2 ? wxColour(255, 255, 255) : wxColour(248, 248, 248);
            wxDataViewItemAttr attr;
            ASSERT_TRUE(m_list->GetModel()->GetAttr(m_list->RowToItem(i), kColName, attr));
            EXPECT_EQ(attr.GetBackgroundColour(), expect) << "row " << i;
        }
    };
    clickHeader(kColName);
    EXPECT_EQ(names(), (std::vector<std::string>{"Fresh", "NAS-01", "Rec", "Twin"}));
    checkColours();
    clickHeader(kColName);
    EXPECT_EQ(names(), (std::vector<std::string>{"Twin", "Rec", "NAS-01", "Fresh"}));
    checkColours();
    clickHeader(kColAddress);  // 10.41.1.10 after 10.41.1.3: numbers, not texts
    EXPECT_EQ(names(), (std::vector<std::string>{"NAS-01", "Rec", "Twin", "Fresh"}));

    // A set-up server of the current protocol allows everything but the
    // wizard; an old one that is not set up only connect, details and wizard.
    struct Case {
        std::string mac;
        std::set<std::string> enabled;
    } cases[] = {
        {"00-1B-2C-00-00-01",
         {"IDC_BTN_CONNECT", "IDC_BTN_CONFIG", "IDC_BTN_SHAREFOLDER", "IDC_BTN_DETAIL",
          "IDM_CONFIGURE_SETTINGS", "IDM_DEVICE_DETAILS", "IDM_OPEN_ADMIN_WEB",
          "IDM_OPEN_VIA_BROWSER", "IDM_RESTART_DEVICE", "IDM_SHUTDOWN_DEVICE", "IDM_OPEN_VIA_FTP",
          "IDM_UPDATE_FIRMWARE", "IDM_OPEN_VIA_EXPLORER"}},
        {"00-1B-2C-00-00-10",
         {"IDC_BTN_CONNECT", "IDC_BTN_DETAIL", "IDM_DEVICE_DETAILS", "IDM_OPEN_ADMIN_WEB",
          "IDM_OPEN_VIA_BROWSER", "IDM_RUN_TORMELIN"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mac);
        long row = RowOf(c.mac);
        ASSERT_GE(row, 0);
        // A click on the row (the list reports the selection).
        const wxRect rect = m_list->GetItemRect(m_list->RowToItem(row));
        ASSERT_FALSE(rect.IsEmpty());
        MoveMouseToScreen(m_list->ClientToScreen(rect.GetPosition() + wxPoint(60, 4)));
        LeftDown();
        LeftUp();
        ASSERT_TRUE(PumpUntil([&] { return m_panel->GetSelectedRow() == row; }, 3000));
        Pump(100);
        for (int i = 0; i < px::app::kActionTargetCount; ++i) {
            const px::app::ActionTarget& t = px::app::kActionTargets[i];
            if (std::string(t.name) == "IDM_MAP_NETWORK_DRIVE")
                continue;  // removed from Tools
            bool expect = c.enabled.count(t.name) > 0;
            bool actual = t.menu ? MenuEnabled(t.name) : Enabled(t.name);
            EXPECT_EQ(actual, expect) << t.name;
        }
        // Switched with the panel, whatever the server.
        EXPECT_TRUE(Enabled("IDC_BTN_REFRESH"));
        EXPECT_TRUE(MenuEnabled("IDM_REFRESH"));
    }
    EXPECT_EQ(m_frame->GetMenuBar()->FindItem(XRCID("IDM_MAP_NETWORK_DRIVE")), nullptr)
        << "Map Network Drive is offered only with PELNIX_NETWORK_DEVICE_MAP";
}

TEST_F(PanelTest, RowsCannotBePickedWhileASearchRuns) {
    px::test::PeerProcess peer(1);
    ASSERT_TRUE(peer.Start(Fleet())) << peer.Error();
    ModalGuard guard(30000);
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    ASSERT_TRUE(PumpUntil([&] { return m_list->GetItemCount() >= 3; }, 5000));
    ASSERT_TRUE(m_panel->IsSearching());
    // While searching, the controls are off.
    EXPECT_FALSE(Enabled("IDC_BTN_CONNECT"));
    EXPECT_FALSE(Enabled("IDC_BTN_REFRESH"));
    EXPECT_FALSE(MenuEnabled("IDM_REFRESH"));

    // A real click on the first row, and a selection made in code.
    const wxRect rect = m_list->GetItemRect(m_list->RowToItem(0));
    ASSERT_FALSE(rect.IsEmpty());
    MoveMouseToScreen(m_list->ClientToScreen(rect.GetPosition() + wxPoint(60, 4)));
    LeftDown();
    LeftUp();
    Pump(300);
    // A pick the table reports (as it does for the keyboard).
    m_list->SelectRow(1);
    wxDataViewEvent picked(wxEVT_DATAVIEW_SELECTION_CHANGED, m_list, m_list->RowToItem(1));
    m_list->GetEventHandler()->ProcessEvent(picked);
    Pump(100);
    ASSERT_TRUE(m_panel->IsSearching()) << "the search ended before the clicks";
    EXPECT_EQ(m_panel->GetSelectedRow(), -1);
    ASSERT_TRUE(WaitSearchEnd());
}

TEST_F(PanelTest, NoServerGivesTheNoticeOnceAndNoActions) {
    // No fleet at all: nobody answers.
    ModalGuard guard(30000);
    int notices = 0;
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    OnNextModal(
        [&](wxDialog* shown) {
            if (dynamic_cast<CWarnNoServerDlg*>(shown))
                ++notices;
            MaybeScreenshot(shown, "panel_no_server");
            EndModalDialog(shown, wxID_OK);
        },
        15000);
    ASSERT_TRUE(WaitSearchEnd());
    Pump(500);
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(m_list->GetItemCount(), 0);
    for (const char* name : px::app::kActionButtons) EXPECT_FALSE(Enabled(name)) << name;
    EXPECT_TRUE(Enabled("IDC_BTN_REFRESH"));
}
