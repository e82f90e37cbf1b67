// The main window beyond one broadcast domain and over time: other networks
// (a server behind a router, found only through an entry of the list, once),
// the live list (offline after three missed rounds, back when it answers,
// what an offline server still offers), the export of the list, and desktop
// notifications recorded by a stand-in notification service.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <wx/listctrl.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include "app/desktop_notifier.h"
#include "app/main_frame.h"
#include "app/main_panel.h"
#include "app/other_networks_dlg.h"
#include "gui_frames.h"
#include "gui_test.h"
#include "net/release_catalogue.h"
#include "net/ui/update_check_threads.h"
#include "peer_process.h"
#include "protocol/engine.h"
#include "test_support.h"

extern char** environ;

using namespace px::guitest;
using nlohmann::json;
using px::app::kColMac;
using px::app::kColStatus;

namespace {

const char kAlpha[] = "00-1B-2C-48-00-01";
const char kBeta[] = "00-1B-2C-48-00-02";
const char kGamma[] = "00-1B-2C-48-00-03";

json Server(const std::string& mac, const std::string& ip, const std::string& name) {
    return {{"mac", mac},
            {"ip", ip},
            {"agent", 1061},
            {"credentials", {{"user", "admin"}, {"password", "admin"}}},
            {"discovery",
             {{"name", name},
              {"version_hex", "4203"},
              {"model", "NX-238"},
              {"internal_model", "NX-238"},
              {"mac1", mac},
              {"initialized", 1},
              {"protocol_version", 50331648}}}};
}

// The stand-in notification service on this test's private session bus.
class NotificationService {
public:
    bool Start() {
        if (px::test::EnvOr("DBUS_SESSION_BUS_ADDRESS").empty())
            return false;
        m_dir = std::make_unique<px::test::TempDir>("pxnotify");
        std::string script = std::string(PELNIX_SOURCE_DIR) + "/tools/notify_service.py";
        std::string log = m_dir->File("log"), ready = m_dir->File("ready");
        // Debian's interpreter: the D-Bus bindings are its packages.
        std::vector<std::string> args = {"/usr/bin/python3", script, "--log",         log,
                                         "--ready",          ready,  "--max-seconds", "300"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, "/usr/bin/python3", nullptr, nullptr, argv.data(), environ) != 0)
            return false;
        return px::test::WaitFor([&] { return !px::test::ReadFile(ready).empty(); }, 10000);
    }
    ~NotificationService() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    // Summaries of the notifications received so far.
    std::vector<std::string> Summaries() const {
        std::vector<std::string> out;
        std::ifstream in(m_dir->File("log"));
        for (std::string line; std::getline(in, line);) {
            json j = json::parse(line, nullptr, false);
            if (j.is_object())
                out.push_back(j.value("summary", ""));
        }
        return out;
    }

private:
    std::unique_ptr<px::test::TempDir> m_dir;
    pid_t m_pid = -1;
};

class LiveListTest : public MainWindowTest {
protected:

    void StartFleets() {
        m_lan1 = std::make_unique<px::test::PeerProcess>(1);
        ASSERT_TRUE(m_lan1->Start(
            {{"servers",
              {Server(kAlpha, "10.41.4.1", "Alpha"), Server(kBeta, "10.41.4.2", "Beta")}}}))
            << m_lan1->Error();
        json gamma = Server(kGamma, "10.43.4.1", "Gamma");
        gamma["reply_to"] = "unicast";  // a broadcast would stay on its own LAN
        m_lan3 = std::make_unique<px::test::PeerProcess>(3);
        ASSERT_TRUE(m_lan3->Start({{"servers", {gamma}}})) << m_lan3->Error();
    }

    void PreparePanel() override {
        // Whatever the user's Pelnix.ini holds: no other networks, no live list.
        m_panel->ApplySearchNetworks({}, false);
        m_panel->ApplyLiveSettings(px::LiveListSettings{}, false);
    }

    // Opens the main window and waits for its first search to end.
    void OpenWindow() {
        ASSERT_NO_FATAL_FAILURE(MainWindowTest::OpenWindow());
        ASSERT_TRUE(WaitSearchEnd());
    }

    std::vector<std::string> Macs() const {
        std::vector<std::string> macs;
        for (long i = 0; i < m_list->GetItemCount(); ++i)
            macs.push_back(m_list->GetItemText(i, kColMac).utf8_string());
        std::sort(macs.begin(), macs.end());
        return macs;
    }

    void Round() {
        ASSERT_TRUE(m_panel->StartLiveRound());
        ASSERT_TRUE(PumpUntil([&] { return !m_panel->IsLiveRoundRunning(); }, 10000));
        EXPECT_EQ(ModalDepth(), 0) << "a background round opened a dialog";
    }

    void Power(const char* mac, bool on) {
        json r = m_lan1->Control({{"op", "power"}, {"mac", mac}, {"on", on}});
        ASSERT_TRUE(r.value("ok", false)) << r.dump();
    }

    std::unique_ptr<px::test::PeerProcess> m_lan1, m_lan3;
};

}  // namespace

TEST_F(LiveListTest, ServerBehindARouterIsFoundOnlyThroughTheOtherNetworksListAndOnce) {
    StartFleets();
    OpenWindow();
    EXPECT_EQ(Macs(), (std::vector<std::string>{kAlpha, kBeta}));

    // The routed subnet, and Alpha's own address: Alpha is then heard both
    // through the broadcast and through its entry, and stays one row.
    std::vector<px::SearchNetwork> networks;
    ASSERT_EQ(COtherNetworksDlg::CheckText("10.43.0.0/16\n\n 10.41.4.1 \n", &networks), "");
    ASSERT_EQ(networks.size(), 2u);
    m_panel->ApplySearchNetworks(networks, false);
    m_panel->RefreshServers();
    ASSERT_TRUE(WaitSearchEnd());
    EXPECT_EQ(Macs(), (std::vector<std::string>{kAlpha, kBeta, kGamma}));
    EXPECT_EQ(m_list->GetItemText(RowOf(kGamma), px::app::kColAddress), "10.43.4.1");

    // Its details request goes to its own address and is answered.
    std::vector<uint8_t> reply(1500);
    int length = 0;
    EXPECT_EQ(m_panel->GetEngine()->GetServerDetails(
                  kGamma, reply.data(), static_cast<int>(reply.size()), &length, nullptr),
              px::RC_OK);
    EXPECT_GT(length, 0);

    // The dialog names the first bad line and keeps the list short.
    COtherNetworksDlg dlg(m_frame, networks);
    ASSERT_NE(dlg.GetEdit(), nullptr);
    EXPECT_EQ(dlg.GetEdit()->GetValue(), "10.43.0.0/16\n10.41.4.1\n");
    dlg.GetEdit()->SetValue("10.2.0.0/24\nnas.example\n");
    EXPECT_FALSE(dlg.TakeText());
    EXPECT_TRUE(dlg.GetProblem().StartsWith("Line 2 (nas.example)")) << dlg.GetProblem();
    wxString many;
    for (int i = 0; i < 65; ++i) many << "10.50." << i << ".1\n";
    dlg.GetEdit()->SetValue(many);
    EXPECT_FALSE(dlg.TakeText());
    EXPECT_TRUE(dlg.GetProblem().Contains("64")) << dlg.GetProblem();
    dlg.GetEdit()->SetValue("192.168.7.20\n10.2.0.0/24");
    EXPECT_TRUE(dlg.TakeText());
    EXPECT_EQ(dlg.GetNetworks().size(), 2u);

    // Without the entries the routed server is not found again.
    m_panel->ApplySearchNetworks({}, false);
    m_panel->RefreshServers();
    ASSERT_TRUE(WaitSearchEnd());
    EXPECT_EQ(Macs(), (std::vector<std::string>{kAlpha, kBeta}));
}

TEST_F(LiveListTest, OfflineAfterThreeMissedRoundsBackWhenItAnswersAndNotified) {
    NotificationService notifications;
    if (!notifications.Start())
        GTEST_SKIP() << "no private session bus (run under dbus-run-session)";
    StartFleets();
    OpenWindow();
    ASSERT_EQ(m_list->GetItemCount(), 2);
    px::LiveListSettings live;
    live.enabled = true;
    live.intervalS = 600;  // the rounds are run by the test
    live.notifications = true;
    m_panel->ApplyLiveSettings(live, false);
    // The user looks elsewhere: the window is not on the screen.
    m_frame->Hide();
    Pump(100);

    Round();
    Power(kBeta, false);
    const long beta = RowOf(kBeta);
    for (int missed = 1; missed <= 3; ++missed) {
        EXPECT_FALSE(m_panel->IsRowOffline(beta)) << "after " << missed - 1 << " missed rounds";
        Round();
    }
    ASSERT_TRUE(m_panel->IsRowOffline(beta));
    EXPECT_TRUE(m_list->GetItemText(beta, kColStatus).StartsWith("offline since "))
        << m_list->GetItemText(beta, kColStatus);
    EXPECT_TRUE(m_list->IsRowGrey(beta));
    EXPECT_FALSE(m_panel->IsRowOffline(RowOf(kAlpha)));
    EXPECT_EQ(m_list->GetItemCount(), 2);

    // Selected, it offers its details (of the last reply) but no request.
    m_list->SelectOnly(beta);
    m_panel->UpdateActions(beta);
    wxWindow* detail = m_panel->FindWindow(XRCID("IDC_BTN_DETAIL"));
    wxWindow* connect = m_panel->FindWindow(XRCID("IDC_BTN_CONNECT"));
    ASSERT_TRUE(detail && connect);
    EXPECT_TRUE(detail->IsEnabled());
    EXPECT_FALSE(connect->IsEnabled());
    EXPECT_TRUE(connect->GetToolTipText().Contains("offline since")) << connect->GetToolTipText();

    Power(kBeta, true);
    Round();
    EXPECT_FALSE(m_panel->IsRowOffline(beta));
    // Back: the status cell tells the firmware status again.
    EXPECT_EQ(m_list->GetItemText(beta, kColStatus), "");
    EXPECT_FALSE(m_list->IsRowGrey(beta));
    m_panel->UpdateActions(beta);
    EXPECT_TRUE(connect->IsEnabled());
    EXPECT_FALSE(connect->GetToolTipText().Contains("offline since"));

    ASSERT_TRUE(px::test::WaitFor([&] { return notifications.Summaries().size() >= 2; }, 5000));
    EXPECT_EQ(notifications.Summaries(),
              (std::vector<std::string>{"Beta is offline", "Beta is back"}));

    // Notifications off: the same events are shown in the list only.
    live.notifications = false;
    m_panel->ApplyLiveSettings(live, false);
    Power(kBeta, false);
    for (int i = 0; i < 3; ++i) Round();
    EXPECT_TRUE(m_panel->IsRowOffline(beta));
    Power(kBeta, true);
    Round();
    EXPECT_FALSE(m_panel->IsRowOffline(beta));
    Pump(500);
    EXPECT_EQ(notifications.Summaries().size(), 2u);

    // The live list off: no rounds, and the list looks as it always did.
    Power(kBeta, false);
    live.notifications = true;
    for (int i = 0; i < 3; ++i) Round();
    ASSERT_TRUE(m_panel->IsRowOffline(beta));
    live.enabled = false;
    m_panel->ApplyLiveSettings(live, false);
    EXPECT_FALSE(m_panel->IsRowOffline(beta));
    EXPECT_EQ(m_list->GetItemText(beta, kColStatus), "");
    EXPECT_FALSE(m_list->IsRowGrey(beta));
}

TEST_F(LiveListTest, NothingIsNotifiedWhileTheWindowShowingTheEventIsFocused) {
    CDesktopNotifier notifier;
    notifier.SetEnabled(true);
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "focus");
    frame->Show();
    ASSERT_TRUE(WaitShown(frame));
    frame->Raise();
    PumpUntil([&] { return frame->IsActive(); }, 3000);
    if (!frame->IsActive()) {
        frame->Destroy();
        GTEST_SKIP() << "the display gives no window the focus";
    }
    EXPECT_TRUE(CDesktopNotifier::IsSeenIn(frame));
    notifier.Notify("seen", "in the window", frame);
    EXPECT_EQ(notifier.SentCount(), 0);
    frame->Hide();
    EXPECT_FALSE(CDesktopNotifier::IsSeenIn(frame));
    frame->Destroy();
    Pump(100);
}

TEST_F(LiveListTest, ExportWritesTheVisibleColumnsOrTheRecords) {
    StartFleets();
    OpenWindow();
    px::test::TempDir dir("pxexport");
    const std::string csvPath = dir.File("list.csv"), jsonPath = dir.File("list.json");
    ASSERT_TRUE(m_panel->ExportListTo(wxString::FromUTF8(csvPath)));
    ASSERT_TRUE(m_panel->ExportListTo(wxString::FromUTF8(jsonPath)));
    std::string csv = px::test::ReadFile(csvPath);
    // A header and one line per row, every visible column.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 3) << csv;
    EXPECT_NE(csv.find("Alpha,10.41.4.1,"), std::string::npos) << csv;
    EXPECT_NE(csv.find(kBeta), std::string::npos) << csv;
    json list = json::parse(px::test::ReadFile(jsonPath), nullptr, false);
    ASSERT_TRUE(list.is_array());
    ASSERT_EQ(list.size(), 2u);
    for (const auto& s : list) {
        EXPECT_TRUE(s.contains("firmware_version") && s.contains("set_up")) << s.dump();
        EXPECT_EQ(s["set_up"], true);
    }
}
