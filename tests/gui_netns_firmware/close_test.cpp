// Every way out of the firmware update dialog against two simulated servers:
// the close box, Escape and SIGTERM (through the program's signal close)
// while the servers write their image leave every update running to its end;
// the same before the write take the Cancel path and nothing restarts. And a
// login that can reach no server ends at once, saying so.
#include <signal.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <wx/dataview.h>
#include <wx/xrc/xmlres.h>

#include "app/signal_close.h"
#include "firmware_dialog_fixture.h"
#include "firmware_images.h"
#include "gui_test.h"
#include "test_support.h"

using namespace px::guitest;
using nlohmann::json;

namespace {

const char* const kWritingText =
    "The servers are writing the new firmware now, which must not be interrupted. The update "
    "will finish by itself; please wait until it has finished.";
const char* const kAbortText = "Do you want to abort the operation in progress?";

std::string Mac(int i) {
    return "00-1B-2C-03-00-0" + std::to_string(i);
}

json Fleet() {
    json servers = json::array();
    for (int i = 1; i <= 2; ++i) {
        json server = px::test::UpdatableServer(Mac(i), "10.41.5." + std::to_string(i),
                                                "Shelf " + std::to_string(i),
                                                {{"write_seconds", 4}});
        // Long enough to act inside the write; the slow upload-port answers
        // keep the jobs before it for a moment.
        server["behaviour"]["commands"] = {{"27", {{"delay_ms", 1500}}},
                                           {"45", {{"delay_ms", 1500}}}};
        servers.push_back(server);
    }
    return {{"servers", servers}};
}

std::string Image() {
    return px::test::FirmwareImage(256 * 1024, 'y');
}

enum class Way { CloseBox, Escape, Signal };

struct Case {
    const char* label;
    Way way;
    bool duringWrite;
};

class FirmwareCloseTest : public ::testing::TestWithParam<Case>, protected FirmwareDialogFixture {
protected:
    void SetUp() override {
        PX_SKIP_UNLESS_TESTNET();
        ASSERT_NO_FATAL_FAILURE(StartUpdateFleet(Fleet(), 2, Mac(1), Image()));
        MakeDialog(Mac(1)).reportFolder = m_dir.File("reports");
    }
    void TearDown() override {
        px::app::SetSignalCloseAction({});
        EndUpdateFleet();
    }

    bool AllDone() {
        for (const auto& s : m_dialog->Batch().Snapshots())
            if (!s.done)
                return false;
        return !m_dialog->Batch().Jobs().empty();
    }
    bool AllConnecting() {
        auto snaps = m_dialog->Batch().Snapshots();
        for (const auto& s : snaps)
            if (s.done || s.state != px::kJobConnecting)
                return false;
        return !snaps.empty();
    }
};

TEST_P(FirmwareCloseTest, WriteIsNeverCutAndBeforeItCancelIsClean) {
    const Case c = GetParam();
    ModalGuard guard(90000);
    CUpdateFirmwareDlg& dlg = *m_dialog;
    std::atomic<bool> closedBySignal{false};
    if (c.way == Way::Signal) {
        px::app::InstallSignalClose();
        px::app::SetSignalCloseAction([&] { closedBySignal = true; });
    }
    bool reachedPhase = false, endedEarly = false, stillOpenAfterJobs = false;
    dlg.EnterPath(wxString::FromUTF8(m_imagePath));
    dlg.CallAfter([&] {
        dlg.Start();
        reachedPhase = PumpUntil(
            [&] { return c.duringWrite ? dlg.WouldCutWrite() : AllConnecting(); }, 20000);
        if (!reachedPhase) {
            dlg.EndModal(wxID_ABORT);
            return;
        }
        switch (c.way) {
            case Way::CloseBox:
                dlg.Close();  // what the window manager's close box sends
                break;
            case Way::Escape: {
                wxKeyEvent key(wxEVT_CHAR_HOOK);
                key.m_keyCode = WXK_ESCAPE;
                key.SetEventObject(&dlg);
                dlg.GetEventHandler()->ProcessEvent(key);
                break;
            }
            case Way::Signal:
                kill(getpid(), SIGTERM);
                break;
        }
        // The Cancel path has ended the dialog, or the signal's close will:
        // the modal loop must be free to return for it.
        if (!c.duringWrite || c.way == Way::Signal)
            return;
        Pump(300);
        endedEarly = !dlg.IsModal() || !dlg.IsShown();
        PumpUntil([&] { return AllDone(); }, 60000);
        Pump(300);
        stillOpenAfterJobs = dlg.IsModal() && dlg.IsShown();
        dlg.EndModal(wxID_CANCEL);  // the Close button, as the user would
    });
    dlg.ShowModal();
    ASSERT_TRUE(reachedPhase);
    if (c.way == Way::Signal && c.duringWrite) {
        // The signal's close ended the dialog only once no server was left
        // inside its write (the restart requests are out).
        for (const auto& s : dlg.Batch().Snapshots()) EXPECT_TRUE(s.done || s.restartSent);
    }
    // The opener destroys the dialog once it has ended; so does the test.
    m_dialog.reset();
    if (c.way == Way::Signal)
        EXPECT_TRUE(PumpUntil([&] { return closedBySignal.load(); }, 10000));
    else
        EXPECT_TRUE(Said(c.duringWrite ? kWritingText : kAbortText));

    Pump(1500);  // anything still under way reaches the servers now
    const std::string sum = px::test::Sha256Hex(Image());
    for (int i = 1; i <= 2; ++i) {
        SCOPED_TRACE(Mac(i));
        json rt = m_peer->State(Mac(i))["runtime"];
        if (c.duringWrite) {
            if (c.way != Way::Signal) {
                EXPECT_FALSE(endedEarly);
                EXPECT_TRUE(stillOpenAfterJobs);
            }
            ASSERT_EQ(rt["uploads"].size(), 1u);
            EXPECT_EQ(rt["uploads"][0]["state"], "complete");
            EXPECT_EQ(rt["uploads"][0]["checksum"], sum);
            EXPECT_EQ(rt["restarts"].size(), 1u);
        } else {
            EXPECT_TRUE(rt["restarts"].empty());
            for (const auto& u : rt["uploads"]) EXPECT_NE(u["state"], "complete");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, FirmwareCloseTest,
    ::testing::Values(Case{"CloseBoxDuringWrite", Way::CloseBox, true},
                      Case{"EscapeDuringWrite", Way::Escape, true},
                      Case{"SignalDuringWrite", Way::Signal, true},
                      Case{"CloseBoxBeforeWrite", Way::CloseBox, false},
                      Case{"EscapeBeforeWrite", Way::Escape, false},
                      Case{"SignalBeforeWrite", Way::Signal, false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.label); });

using FirmwareLoginTest = FirmwareCloseTest;

// No endpoint can be opened (the discovery port is taken): the login of the
// batch ends with the engine's reason instead of asking again for ever.
TEST_F(FirmwareLoginTest, NoEndpointEndsTheLoginWithTheReason) {
    ModalGuard guard(30000);
    CUpdateFirmwareDlg& dlg = *m_dialog;
    dlg.Show();
    WaitShown(&dlg);
    dlg.EnterPath(wxString::FromUTF8(m_imagePath));
    m_engine->CloseSockets();
    int blocker = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(px::kServerPort);
    ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    // The login loop runs on this thread: when it never ends, nothing else
    // would end the test.
    std::atomic<bool> returned{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 200 && !returned; ++i) usleep(100000);
        if (!returned) {
            std::fprintf(stderr, "the login loop did not end\n");
            _exit(1);
        }
    });
    dlg.Start();
    returned = true;
    watchdog.join();
    close(blocker);
    ASSERT_TRUE(PumpUntil([&] { return !dlg.IsUpdating(); }, 10000));
    int told = 0;
    for (const auto& m : m_messages) told += m == "No network connection could be opened.";
    EXPECT_EQ(told, 2);  // once per server
    auto* list = XRCCTRL(dlg, "IDC_LIST_DETAIL", wxDataViewListCtrl);
    for (unsigned row = 0; row < static_cast<unsigned>(list->GetItemCount()); ++row)
        EXPECT_EQ(list->GetTextValue(row, 6), "Failed.");  // the status, after the check mark
    for (int i = 1; i <= 2; ++i) EXPECT_TRUE(m_peer->State(Mac(i))["runtime"]["uploads"].empty());
}

}  // namespace
