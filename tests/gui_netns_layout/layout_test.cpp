// Every dialog, every notebook page and every wizard page of the program,
// opened with realistic content in English and in German, judged from the
// geometry of its windows (tests/gui_support/layout_check.h). A real engine
// against simulated servers fills the windows that read a server; the suite
// also runs with GDK_SCALE=2.
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <wx/app.h>
#include <wx/bookctrl.h>
#include <wx/dataview.h>
#include <wx/frame.h>
#include <wx/intl.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include "app/aux_dialogs.h"
#include "app/dialog_host.h"
#include "app/main_frame.h"
#include "app/other_networks_dlg.h"
#include "app/server_table.h"
#include "app/wizard_panels.h"
#include "config/bonding_dlg.h"
#include "config/config_dlg.h"
#include "detail_replies.h"
#include "details/detail_dlg.h"
#include "fake_wait_ui.h"
#include "firmware/ui/downgrade_dlg.h"
#include "firmware/ui/update_firmware_dlg.h"
#include "firmware_images.h"
#include "gui_frames.h"
#include "gui_test.h"
#include "layout_check.h"
#include "net/release_catalogue.h"
#include "net/ui/update_pelnix_dlg.h"
#include "network_servers.h"
#include "peer_process.h"
#include "protocol/engine.h"
#include "protocol/search_networks.h"
#include "shares/map_share_dlg.h"
#include "stand_in.h"
#include "test_support.h"
#include "ui/login_dlg.h"
#include "ui/services.h"
#include "ui/wait_dlg.h"
#include "wizard/wizard_dlg.h"
#include "wizard/wizard_pages.h"
#include "wol/ui/wol_dlg.h"
#include "wol/wol_store.h"

using namespace px::guitest;
using nlohmann::json;

namespace {

// Names as long as the server takes them (14 characters), and wide letters.
constexpr const char* kLongName = "MWMW-Backup-99";
// Each MAC below picks one server of Fleet() by its key. The kRack value equals the MAC that the
// loop in Fleet() builds for i = 1.
constexpr const char* kSingle = "00-1B-2C-00-0C-01";
constexpr const char* kQuad = "00-1B-2C-00-0C-04";
constexpr const char* kRecords = "00-1B-2C-00-0C-05";
constexpr const char* kFresh2Bay = "00-1B-2C-00-0E-01";
constexpr const char* kFresh1Bay = "00-1B-2C-00-0E-02";
constexpr const char* kFresh4Bay = "00-1B-2C-00-0E-04";
constexpr const char* kRack = "00-1B-2C-02-00-01";

// Builds the discovery record of a simulated server. The version and protocol fields are the same
// for every server built here; only the name, the models, the initialized flag and the NIC count
// vary.
json Discovery(const char* name, const char* model, const char* internal, int initialized,
               int nics) {
    return {{"name", name},
            {"model", model},
            {"internal_model", internal},
            {"version_hex", "4203"},
            {"initialized", initialized},
            {"protocol_version", 50331648},
            {"nic_count", nics}};
}

// Repeats one identical drive entry `count` times, so FreshServer gets one drive per bay; a count
// of 0 gives an empty array.
json Drives(int count) {
    json drive = {{"model", "WDC WD40EFRX-68N32N0"}, {"capacity", "4000 GB"}};
    json drives = json::array();
    for (int i = 0; i < count; ++i) drives.push_back(drive);
    return drives;
}

// Builds a server with discovery's initialized flag at 0, one DHCP interface with no address yet,
// no volume and one drive per bay. Its one-second timings keep a full wizard run short.
json FreshServer(const char* mac, const char* ip, const char* model, const char* internal,
                 int bays) {
    // The MAC serves as the key of both the server and its single interface.
    return {{"mac", mac},
            {"ip", ip},
            {"agent", 1061},
            {"discovery", Discovery(kLongName, model, internal, 0, 1)},
            {"network",
             {{"layout", "classic"},
              {"dns_mode", 0},
              {"dns", {"10.41.0.1", "0.0.0.0"}},
              {"interfaces",
               {{{"mac", mac},
                 {"dhcp", 1},
                 {"ip", nullptr},
                 {"mask", "255.255.0.0"},
                 {"gateway", "10.41.0.1"}}}}}},
            {"disks",
             {{"bays", bays},
              {"volume", false},
              {"setup_delay_s", 0},
              {"setup_seconds", 1},
              {"finish_seconds", 1},
              {"drives", Drives(bays)}}},
            {"upload", {{"write_seconds", 1}}},
            {"behaviour", {{"restart_seconds", 1}}}};
}

// Builds the fleet description handed to StartFleet: three configured servers, three fresh ones of
// 1, 2 and 4 bays, and three rack servers made by a loop.
json Fleet() {
    json single = {
        {"mac", kSingle},
        {"ip", "10.41.3.1"},
        {"agent", 1061},
        {"codepage", "850"},
        {"time", {{"zone_text", "(GMT+01:00) Amsterdam, Berlin, Bern, Rome, Stockholm, Vienna"}}},
        {"discovery", Discovery(kLongName, "NX-238", "NX-238", 1, 1)},
        {"network",
         {{"layout", "classic"},
          {"dns_mode", 0},
          {"dns", {"10.41.0.1", "10.41.0.2"}},
          {"interfaces",
           {{{"mac", kSingle},
             {"dhcp", 0},
             {"ip", "10.41.3.1"},
             {"mask", "255.255.0.0"},
             {"gateway", "10.41.0.1"}}}}}}};
    // The quad-port and interface-record servers come from shared helpers, so the config dialog
    // sees the same server shapes as the other suites.
    json quad = px::test::QuadPortServer(kQuad, "10.41.3.4", "MWMW-Quad-0004");
    json records = px::test::InterfaceRecordServer(kRecords, "10.41.3.5", "MWMW-Records-5");
    json servers = {single,
                    quad,
                    records,
                    FreshServer(kFresh2Bay, "10.41.3.11", "NX-246", "NX-238", 2),
                    FreshServer(kFresh1Bay, "10.41.3.12", "NX-156", "NX-156", 1),
                    FreshServer(kFresh4Bay, "10.41.3.14", "NX-446", "NX-446", 4)};
    for (int i = 1; i <= 3; ++i)
        servers.push_back(px::test::UpdatableServer(
            "00-1B-2C-02-00-0" + std::to_string(i), "10.41.4." + std::to_string(i),
            "MWMW-Rack-000" + std::to_string(i), {{"write_seconds", 1}}));
    // The default credentials admin/admin match those SetUp hands to the engine.
    return {{"defaults", {{"credentials", {{"user", "admin"}, {"password", "admin"}}}}},
            {"servers", servers}};
}
// Six servers listed by hand plus three from the rack loop; it must change whenever Fleet() gains
// or loses a server.
constexpr int kFleetSize = 9;

// Reports every URL as opened without opening anything, so no dialog starts a browser during the
// suite.
class NoUrls : public px::IUrlOpener {
public:
    bool OpenUrl(const std::string&) override { return true; }
};

// Every notebook below `w`.
void FindBooks(wxWindow* w, std::vector<wxBookCtrlBase*>* out) {
    // Depth-first: a notebook is added before the notebooks inside its pages, so outer notebooks
    // come first in `out`.
    for (wxWindow* child : w->GetChildren()) {
        // Top-level children, such as dialogs owned by this window, are separate windows with
        // their own layout and are not searched.
        if (child->IsTopLevel())
            continue;
        if (auto* book = dynamic_cast<wxBookCtrlBase*>(child))
            out->push_back(book);
        FindBooks(child, out);
    }
}

// Lets the toolkit size and place what it shows, then checks it.
void Check(wxWindow* top, const std::string& where) {
    // The wait lets pending size and paint events run, so the geometry judged is the one the user
    // would see.
    Pump(250);
    EXPECT_TRUE(LaidOut(top, where));
    EXPECT_TRUE(KeyboardReady(top)) << where;
    wxString file = wxString::FromUTF8(where);
    // The label may include a notebook page's text, so slashes are replaced to keep the screenshot
    // name one file name.
    file.Replace("/", "-");
    MaybeScreenshot(top, file);
}

// Brings the page holding `w` to the front in every notebook above it.
void ShowPagesAbove(wxWindow* w) {
    // Climbs from `w` to its top-level window. Wherever an ancestor sits directly in a notebook,
    // that notebook's page is selected. With an inner notebook on page 2 of an outer one, the
    // outer notebook is switched to page 2 first, so the inner pages are actually visible.
    for (wxWindow* child = w; child && !child->IsTopLevel(); child = child->GetParent())
        if (auto* book = dynamic_cast<wxBookCtrlBase*>(child->GetParent()))
            if (const int page = book->FindPage(child); page != wxNOT_FOUND)
                book->SetSelection(page);
}

// Checks `top` as shown and with each page of each of its notebooks selected.
void CheckEveryPage(wxWindow* top, const std::string& where) {
    std::vector<wxBookCtrlBase*> books;
    FindBooks(top, &books);
    // Without notebooks the window is checked once, as shown.
    if (books.empty()) {
        Check(top, where);
        return;
    }
    // Each page of each notebook gets one check; with notebooks there is no separate check of the
    // untouched window.
    for (wxBookCtrlBase* book : books)
        for (size_t i = 0; i < book->GetPageCount(); ++i) {
            // Must come before SetSelection: otherwise the pages of a nested notebook could be
            // selected while its own page is hidden, and nothing visible would be judged.
            ShowPagesAbove(book);
            book->SetSelection(i);
            Check(top, where + " tab " + std::to_string(i + 1) + " \"" +
                           book->GetPageText(i).utf8_string() + "\"");
        }
}

// Sends `control` the event a user's choice would.
void Chosen(wxWindow* control, wxEventType type) {
    // SetValue on a wx control sends no event, so the event a click would send is built by hand.
    // It carries the control's id and object and is processed in the control's own handler chain.
    wxCommandEvent event(type, control->GetId());
    event.SetEventObject(control);
    control->ProcessWindowEvent(event);
}

// Returns 0 when the current page is not a CWizardStep or there is no current page, so comparisons
// with real page ids fail instead of crashing.
int PageId(CWizard& wizard) {
    auto* page = dynamic_cast<CWizardStep*>(wizard.GetCurrentPage());
    return page ? page->PageId() : 0;
}

// One window of the table: how it is made with its content, and what is
// done while it is shown beyond checking it (and each notebook page).
struct Window {
    // Used in the trace, the log line and the screenshot name, with the language appended.
    const char* name;
    // Creates the dialog with its content but does not show it. CheckAllDialogs shows it modally.
    std::function<std::unique_ptr<wxDialog>(wxWindow* parent)> make;
    // Optional; CheckAllDialogs calls it after the page checks and before ending the dialog, so it
    // may change content and check again.
    std::function<void(wxDialog* shown, const std::string& where)> more = nullptr;
};

class LayoutTest : public ::testing::Test {
protected:
    // Starts the simulated servers and a real engine, then the frame that parents the dialogs. The
    // dialogs and the wizard need all of these.
    void SetUp() override {
        PX_SKIP_UNLESS_TESTNET();
        auto options = GuiFleet(&m_wait);
        // StartFleet returns an empty string on success and an error text otherwise, which the
        // assertion prints.
        options.openSockets = true;
        ASSERT_EQ(px::test::StartFleet(Fleet(), kFleetSize, &m_peer, &m_engine, options), "");
        // Gives the engine time to hear the fleet before credentials are set and dialogs read
        // servers.
        Pump(500);
        for (const char* mac :
             {kSingle, kQuad, kRecords, kFresh2Bay, kFresh1Bay, kFresh4Bay, kRack})
            m_engine->SetServerCredentials(mac, "admin", "admin");
        // The services bundle is built from the engine, the WOL store, the dialog host and the URL
        // stub. The host is then given the bundle.
        m_services =
            std::make_unique<PelnixServices>(PelnixServices{*m_engine, m_wol, m_host, m_urls});
        m_host.SetServices(m_services.get());
        // Every dialog made with a parent is parented to this frame; it must be shown before any
        // modal loop runs.
        m_frame = new wxFrame(nullptr, wxID_ANY, "Layout", wxPoint(0, 0), wxSize(400, 300));
        wxTheApp->SetTopWindow(m_frame);
        m_frame->Show();
        ASSERT_TRUE(WaitShown(m_frame));
    }
    void TearDown() override {
        if (m_frame) {
            // The top window is cleared before Destroy, which wx defers to idle time; the pump
            // lets the deletion happen before the engine goes.
            wxTheApp->SetTopWindow(nullptr);
            m_frame->Destroy();
            Pump(50);
        }
        // Teardown runs in reverse order of creation: services, then engine, then simulated
        // servers.
        m_services.reset();
        m_engine.reset();
        m_peer.reset();
        // Clears the firmware catalogue, so a catalogue filled by one test cannot reach the next.
        px::GetFirmwareCatalogue().Clear();
    }

    px::SERVER_NODE Node(const char* mac) {
        px::SERVER_NODE node;
        // A missing server is a non-fatal failure; the test continues with a default-constructed
        // node.
        EXPECT_GE(m_engine->FindServer(mac, &node), 0) << mac;
        return node;
    }

    // Fills the properties dialog from the engine's record of `mac`, with a fixed firmware
    // version. BuildPages comes after every field is set.
    std::unique_ptr<wxDialog> ConfigDialog(wxWindow* parent, const char* mac) {
        const px::SERVER_NODE node = Node(mac);
        auto dialog = std::make_unique<CDlgConfigProperty>(parent, m_engine.get());
        dialog->m_serverName = node.ServerName;
        dialog->m_serverKey = node.MacText;
        dialog->m_modelName = node.ModelName;
        dialog->m_adminUser = node.AdminUser;
        dialog->m_firmwareVersion = "4.2.3";
        dialog->BuildPages();
        return dialog;
    }

    // Rebuilt for each language run, so each dialog is made afresh from its factory.
    std::vector<Window> Windows() {
        // Static, so the reply bytes outlive the factory lambdas, which use them without
        // capturing; it is built once for both tests.
        static const std::vector<uint8_t> trunk = px::test::FourPortTrunkReply();
        std::vector<Window> rows = {
            {"about", [](wxWindow* p) { return std::make_unique<CAboutDlg>(p, 100, "Tormelin"); }},
            {"ask_init_setup",
             [](wxWindow* p) {
                 auto d = std::make_unique<CAskInitSetupDlg>(p, "Tormelin");
                 d->SetServerName(kLongName);
                 d->SetServerAddress("192.168.100.200");
                 return d;
             }},
            {"no_server",
             [](wxWindow* p) { return std::make_unique<CWarnNoServerDlg>(p, "Tormelin"); }},
            {"welcome", [](wxWindow*) { return std::make_unique<CWelcomeInitDlg>(); }},
            {"login",
             [](wxWindow* p) {
                 auto d = std::make_unique<CLoginCheckDlg>(p);
                 d->SetServerName(kLongName);
                 d->SetAdminName("administrator");
                 return d;
             }},
            {"detail",
             [](wxWindow* p) {
                 auto d = std::make_unique<CDunmoorFindSrvDetailDlg>(p);
                 d->SetDetails(trunk.data(), trunk.size(), kLongName,
                               "mwmw-backup-99.relay.myskyrell.example");
                 return d;
             }},
            {"wait", [](wxWindow* p) { return std::make_unique<CWaitProgressDlg>(p, 60000); }},
            {"downgrade", [](wxWindow* p) { return std::make_unique<CConfirmDowngradeDlg>(p); }},
            {"other_networks",
             [](wxWindow* p) {
                 std::vector<px::SearchNetwork> networks(2);
                 networks[0].address = 0xC0A86400;  // 192.168.100.0/24
                 networks[0].prefix = 24;
                 networks[1].address = 0x0A2A0307;  // 10.42.3.7
                 return std::make_unique<COtherNetworksDlg>(p, networks);
             },
             [](wxDialog* shown, const std::string& where) {
                 auto* d = static_cast<COtherNetworksDlg*>(shown);
                 // The second line is refused because 300 exceeds the 255 an octet allows; the
                 // first line is valid.
                 d->GetEdit()->SetValue("192.168.100.0/24\n10.42.3.300\n");
                 EXPECT_FALSE(d->TakeText());  // the reason shows under the text
                 Check(shown, where + " with a refused address");
             }},
            {"bonding",
             [](wxWindow*) {
                 // The dialog is given pointers, so the vectors must outlive the lambda.
                 // Reassigning on each call gives the German run the same starting values as the
                 // English one.
                 static std::vector<int> pairs, modes;
                 pairs = {1, 0};
                 modes = {10, 14};
                 return std::make_unique<CNetworkInterfaceBondingSetupDlg>(4, &pairs, &modes);
             }},
            {"config_single", [this](wxWindow* p) { return ConfigDialog(p, kSingle); }},
            {"config_quad", [this](wxWindow* p) { return ConfigDialog(p, kQuad); }},
            {"config_records", [this](wxWindow* p) { return ConfigDialog(p, kRecords); }},
            {"firmware",
             [this](wxWindow* p) {
                 auto d = std::make_unique<CUpdateFirmwareDlg>(p, m_engine.get(), kRack);
                 // The automatic mode finds no catalogue here; its notice is
                 // a message box of the desktop's own, not judged here.
                 d->messageBox = [](const wxString&, const wxString&, long style) {
                     // Answers No to yes/no questions and OK otherwise, so no real message box
                     // blocks the dialog's modal loop.
                     return (style & wxYES_NO) ? wxNO : wxOK;
                 };
                 return d;
             },
             [](wxDialog* shown, const std::string& where) {
                 auto* list =
                     dynamic_cast<wxDataViewListCtrl*>(shown->FindWindow(XRCID("IDC_LIST_DETAIL")));
                 ASSERT_NE(list, nullptr);
                 EXPECT_EQ(list->GetItemCount(), 3);  // the three servers of its model
                 for (const char* mode :
                      {"IDC_MANUALLY_FIRMWARE_UPDATE", "IDC_AUTO_FIRMWARE_UPDATE"}) {
                     auto* radio = dynamic_cast<wxRadioButton*>(shown->FindWindow(mode));
                     ASSERT_NE(radio, nullptr) << mode;
                     // Selects the mode, sends the event a click would, and checks the dialog laid
                     // out for that mode.
                     radio->SetValue(true);
                     Chosen(radio, wxEVT_RADIOBUTTON);
                     Check(shown, where + " " + mode);
                 }
             }},
            {"software_update_newer",
             [](wxWindow* p) {
                 px::SoftwareRelease release{"3.10.12", "20261231", "2026/12/31",
                                             "http://www.example.com/Pelnix.deb"};
                 // The two software-update rows differ only in this flag and in whether a release
                 // is given.
                 return std::make_unique<CUpdatePelnixDlg>(p, true, release, nullptr);
             }},
            {"software_update_none",
             [](wxWindow* p) {
                 return std::make_unique<CUpdatePelnixDlg>(p, false, std::nullopt, nullptr);
             }},
            {"share_credentials",
             [](wxWindow* p) {
                 // Static, so the variables outlive the factory whatever the dialog keeps of them.
                 static wxString user, password;
                 auto d = std::make_unique<CMapNetworkAuthDlg>(p, user, password);
                 d->SetServer(kLongName, "Multimedia-Archive");
                 return d;
             }},
            {"shares",
             [](wxWindow* p) {
                 auto d = std::make_unique<CMapNetworkShareDlg>(p);
                 d->SetServer(kLongName, "10.41.3.1");
                 return d;
             },
             [](wxDialog* shown, const std::string&) {
                 EXPECT_EQ(static_cast<CMapNetworkShareDlg*>(shown)->GetShares().size(), 2u);
             }},
            {"wake_on_lan",
             [this](wxWindow* p) {
                 // The store is written to m_wolPath, and the dialog is given the same path and
                 // the store's content. The four-MAC server still makes one entry, so the list
                 // below expects 2 rows.
                 px::CWOLDeviceInfoArray store(m_wolPath);
                 store.AddOrUpdate(kLongName, "10.41.1.10", "4.2.3", "NX-538", "NX-538",
                                   {"00-1B-2C-00-00-0A", "00-1B-2C-00-00-0B", "00-1B-2C-00-00-0C",
                                    "00-1B-2C-00-00-0D"},
                                   false, true);
                 store.AddOrUpdate("MWMW-Office-02", "10.41.1.11", "4.2.3", "NX-238", "NX-238",
                                   {"00-1B-2C-00-00-1A"}, false, true);
                 auto d = std::make_unique<CWOLDlg>(p, m_wolPath, nullptr);
                 d->MergeStore(store);
                 return d;
             },
             [](wxDialog* shown, const std::string& where) {
                 EXPECT_EQ(static_cast<CWOLDlg*>(shown)->GetList()->GetItemCount(), 2);
                 static_cast<CWOLDlg*>(shown)->SelectRow(0);
                 Check(shown, where + " with a row chosen");
             }},
        };
        return rows;
    }

    // Shows every dialog of Windows() modally, one after another, and checks each with all its
    // notebook pages.
    void CheckAllDialogs(const std::string& language) {
        // The share list comes from a stand-in for the desktop's SMB client.
        px::test::StandInCommands fake({"smbclient"});
        px::test::ScopedEnv say("PX_FAKE_SAY",
                                "Disk|Multimedia-Archive|\nDisk|public|\nIPC|IPC$|\n");
        for (const Window& row : Windows()) {
            const std::string where = std::string(row.name) + " (" + language + ")";
            SCOPED_TRACE(where);
            // Bounds how long one dialog may stay modal, so a dialog that never closes cannot hang
            // the suite.
            ModalGuard guard(30000);
            std::fprintf(stderr, "layout: %s\n", where.c_str());
            // ASSERT_NE returns from the whole function, so a factory returning null skips the
            // remaining rows.
            std::unique_ptr<wxDialog> dialog = row.make(m_frame);
            ASSERT_NE(dialog, nullptr);
            bool shown = false;
            // Registered before ShowModal, because ShowModal blocks until the handler ends the
            // dialog with Cancel.
            OnNextModal(
                [&](wxDialog* d) {
                    shown = true;
                    CheckEveryPage(d, where);
                    if (row.more)
                        row.more(d, where);
                    EndModalDialog(d, wxID_CANCEL);
                },
                20000);
            dialog->ShowModal();
            // Fails if the modal loop ended without the handler ever seeing the dialog.
            EXPECT_TRUE(shown);
        }
    }

    // The toolkit's own buttons and the list of steps on the welcome page.
    static void CheckGermanWizardTexts(CWizard& wizard) {
        // The button labels come from the toolkit's own German catalogue.
        const std::pair<int, const char*> buttons[] = {
            {wxID_BACKWARD, "< &Zurück"}, {wxID_FORWARD, "&Weiter >"}, {wxID_CANCEL, "Abbrechen"}};
        for (const auto& [id, label] : buttons) {
            wxWindow* button = wizard.FindWindow(id);
            ASSERT_NE(button, nullptr) << id;
            EXPECT_EQ(button->GetLabel().utf8_string(), label);
        }
        wxWindow* step = wizard.GetCurrentPage()->FindWindow("IDC_DESC_STEP1");
        ASSERT_NE(step, nullptr);
        EXPECT_EQ(step->GetLabel().utf8_string(), "1. Geben Sie den Servernamen ein.");
        EXPECT_EQ(dynamic_cast<CWizardStep*>(wizard.FindPage(px::kPageServerName))
                      ->GetPageTitle()
                      .utf8_string(),
                  "Geben Sie den Servernamen ein.");
    }

    // Walks the wizard for `mac` from its welcome page, checking each page;
    // with `run`, through the configuring and finish pages, else up to the
    // confirm page.
    void WalkWizard(const char* mac, bool run, const std::string& language) {
        // The image is 200000 bytes of 'i' made for the node's model and written to a temporary
        // file. The firmware page is given its path.
        px::test::TempDir dir("pxlayout");
        const std::string image =
            dir.Write("fw.img", px::test::FirmwareImage(200000, 'i', Node(mac).ModelName));
        px::WIZARD_SETUP_PLAN plan;
        // The wizard has no parent and runs its own modal loop through Run().
        CWizard wizard(nullptr, *m_services, Node(mac), _("Quick Setup Wizard"), &plan,
                       MakeWizardPanelFactory(), MakeCodePageNamer());
        // Short pauses keep the configuring run within the 90000 ms wait below.
        px::ConfiguringLimits limits;
        limits.rowPauseMs = 50;
        limits.portSettleMs = 500;
        limits.firmwarePollMs = 300;
        dynamic_cast<CWizardConfiguring*>(wizard.FindPage(px::kPageConfiguring))->SetLimits(limits);
        ModalGuard guard(120000);
        std::vector<int> seen;
        const std::string base =
            std::string("wizard ") + Node(mac).ModelName + " (" + language + ")";
        std::fprintf(stderr, "layout: %s\n", base.c_str());
        OnNextModal(
            [&](wxDialog*) {
                auto check = [&] {
                    // `seen` counts checks, not distinct pages; a page checked twice is recorded
                    // twice.
                    seen.push_back(PageId(wizard));
                    Check(&wizard, base + " page " + std::to_string(seen.size()) + " (id " +
                                       std::to_string(PageId(wizard)) + ")");
                };
                auto next = [&] {
                    const int before = PageId(wizard);
                    Press(&wizard, wxID_FORWARD);
                    // An ASSERT inside a lambda only leaves the lambda, so each call is wrapped in
                    // ASSERT_NO_FATAL_FAILURE to leave the handler too.
                    ASSERT_NE(PageId(wizard), before) << "Next kept page " << before;
                };
                if (language == "de")
                    CheckGermanWizardTexts(wizard);
                // Walks forward until the confirm page, checking each page. Disk and firmware
                // pages are filled first, since Next may stay disabled until they are.
                while (PageId(wizard) != px::kPageConfirm) {
                    check();
                    if (auto* disks = dynamic_cast<CWizardDisk*>(wizard.GetCurrentPage())) {
                        disks->SetConfirmed(true);
                        // The page with id kPageRaidAbove4Bays gets choice 2, every other disk
                        // page choice 1.
                        disks->Choose(disks->PageId() == px::kPageRaidAbove4Bays ? 2 : 1);
                        check();  // with the choice's own controls enabled
                    }
                    if (PageId(wizard) == px::kPageFirmware) {
                        dynamic_cast<wxTextCtrl*>(
                            wizard.GetCurrentPage()->FindWindow("IDC_UPDATE_PATH"))
                            ->SetValue(image);
                        check();  // with the image's model and version
                    }
                    ASSERT_NO_FATAL_FAILURE(next());
                }
                check();
                // Without `run`, the walk stops at the confirm page and the wizard is cancelled
                // there.
                if (!run) {
                    EndModalDialog(&wizard, wxID_CANCEL);
                    return;
                }
                ASSERT_NO_FATAL_FAILURE(next());
                auto* page = dynamic_cast<CWizardConfiguring*>(wizard.GetCurrentPage());
                ASSERT_NE(page, nullptr);
                wxWindow* nextButton = wizard.FindWindow(wxID_FORWARD);
                check();  // while the first rows run
                // Waits up to 90 s until the configuring page reports kStepShown and Next is
                // enabled; both are needed before moving on.
                EXPECT_TRUE(PumpUntil(
                    [&] {
                        return page->CurrentStep() == px::kStepShown && nextButton->IsEnabled();
                    },
                    90000));
                check();  // every row, the gauges full, the closing line
                ASSERT_NO_FATAL_FAILURE(next());
                check();
                if (language == "de") {
                    EXPECT_EQ(wizard.FindWindow(wxID_FORWARD)->GetLabel(), "&Fertigstellen");
                }
                Press(&wizard, wxID_FORWARD);  // Finish
            },
            30000);
        wizard.Run();
        if (run) {
            // Every page is checked once, plus one extra check each for the disk page, the
            // firmware page and the configuring page.
            EXPECT_EQ(seen.size(), wizard.Pages().size() + 3);  // disk, image, run twice
        }
    }

    // Only the 2-bay server is configured for real; the 1-bay and 4-bay walks stop at the confirm
    // page.
    void CheckEverything(const std::string& language) {
        CheckAllDialogs(language);
        WalkWizard(kFresh2Bay, true, language);
        WalkWizard(kFresh1Bay, false, language);
        WalkWizard(kFresh4Bay, false, language);
    }

    std::unique_ptr<px::test::PeerProcess> m_peer;
    px::test::FakeWaitUi m_wait;
    std::unique_ptr<px::Vide_VID_Dll> m_engine;
    // m_dir is declared before m_wolPath and m_wol, which are initialised from it; members
    // initialise in declaration order.
    px::test::TempDir m_dir{"pxlayoutwol"};
    std::string m_wolPath = m_dir.File("WOL.ini");
    px::CWOLDeviceInfoArray m_wol{m_dir.File("panel_wol.ini")};
    CPelnixDialogHost m_host;
    NoUrls m_urls;
    std::unique_ptr<PelnixServices> m_services;
    // Raw pointer: wx owns the frame, and TearDown releases it with Destroy, not delete.
    wxFrame* m_frame = nullptr;
};

TEST_F(LayoutTest, EveryDialogPageAndWizardPageInEnglish) {
    CheckEverything("en");
}

TEST_F(LayoutTest, EveryDialogPageAndWizardPageInGerman) {
    ScopedTranslations german("de_DE");
    ASSERT_TRUE(german.Loaded()) << "no German catalogue under res/Lang/de_DE";
    // Proves the German catalogue is active before the long run, so English labels cannot pass as
    // German.
    ASSERT_EQ(wxGetTranslation("Cancel"), "Abbrechen");
    CheckEverything("de");
}

// The main window with the servers of the fleet listed.
class MainWindowLayoutTest : public MainWindowTest {
protected:
    // Starts its own simulated servers before opening the window, so the first search finds them.
    void CheckMainWindow(const std::string& language) {
        px::test::PeerProcess peer;
        ASSERT_TRUE(peer.Start(Fleet())) << peer.Error();
        ASSERT_NO_FATAL_FAILURE(OpenWindow());
        ASSERT_TRUE(WaitSearchEnd());
        // At least the nine servers of Fleet().
        EXPECT_GE(m_list->GetItemCount(), kFleetSize);
        Check(m_frame, "main window (" + language + ")");
    }
};

TEST_F(MainWindowLayoutTest, ListedServersInEnglish) {
    CheckMainWindow("en");
}

TEST_F(MainWindowLayoutTest, ListedServersInGerman) {
    ScopedTranslations german("de_DE");
    ASSERT_TRUE(german.Loaded());
    CheckMainWindow("de");
}

}  // namespace
