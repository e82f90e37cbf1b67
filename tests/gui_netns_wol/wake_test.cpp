// The wake-on-LAN dialog in the test network: a device with two MACs sends
// two packets (the same as Debian's wakeonlan sends, plus our six zero bytes),
// and a sleeping simulated server that comes back a few seconds after its
// packet is shown awake and leaves the list.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/dataview.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "gui_frames.h"
#include "gui_test.h"
#include "peer_process.h"
#include "protocol/engine.h"
#include "test_support.h"
#include "wol/ui/wol_dlg.h"
#include "wol/wol_store.h"

using namespace px::guitest;
using nlohmann::json;

namespace {

// Two1 and Two2 belong to no server in Fleet(); the wakeonlan run below is given the same two
// addresses in colon form, the second in lower case.
const char kSleepy[] = "00-1B-2C-00-00-51";
const char kAwake[] = "00-1B-2C-00-00-52";
const char kTwo1[] = "00-1B-2C-0A-FF-01";
const char kTwo2[] = "A0-B1-C2-D3-E4-F5";

// Server list handed to the peer process. Sleepy starts asleep and does not announce itself, so
// only a search made after its wake delay can find it. Awake has no behaviour block and answers
// the first search.
json Fleet() {
    json sleepy = {{"mac", kSleepy},
                   {"ip", "10.41.1.51"},
                   {"discovery",
                    {{"name", "Sleepy"}, {"model", "NX-238"}, {"internal_model", "NX-238"},
                     {"mac1", kSleepy}, {"version_hex", "4203"}, {"initialized", 1}}},
                   // Back five seconds after its packet, silent until asked.
                   {"behaviour",
                    {{"wake_on_lan", {{"delay_s", 5}, {"asleep", true}}},
                     {"announce_on_boot", false}}}};
    json awake = {{"mac", kAwake},
                  {"ip", "10.41.1.52"},
                  {"discovery",
                   {{"name", "Awake"}, {"model", "NX-238"}, {"internal_model", "NX-238"},
                    {"mac1", kAwake}, {"version_hex", "4203"}, {"initialized", 1}}}};
    return {{"servers", {sleepy, awake}}};
}

// Magic packets the peer received, as hex, in order.
std::vector<std::string> MagicPackets(const px::test::PeerProcess& peer) {
    std::vector<std::string> out;
    // Keeps only log entries whose dir is wol; value() returns the empty default where an entry
    // lacks dir or hex.
    for (const auto& e : peer.Log())
        if (e.value("dir", "") == "wol")
            out.push_back(e.value("hex", ""));
    return out;
}

class WolNetTest : public TopFrameTest {
protected:
    void SetUp() override {
        PX_SKIP_UNLESS_TESTNET();
        // The store file lives in res/ inside a fresh temporary directory, so mkdir must return 0
        // here.
        ASSERT_EQ(mkdir(m_dir.File("res").c_str(), 0755), 0);
        m_path = m_dir.File("res/WOL.ini");
        // The peer must run before the frame opens and the engine searches, or Awake could not be
        // found.
        ASSERT_TRUE(m_peer.Start(Fleet())) << m_peer.Error();
        ASSERT_NO_FATAL_FAILURE(ShowFrame("Main", wxSize(700, 520), 60000));
        // A search as the main panel runs it: the sleeping server is not found.
        m_engine.Refresh();
        // Events are pumped until Awake appears; only after that does Sleepy's negative index show
        // that the search finished without it.
        ASSERT_TRUE(PumpUntil([&] { return m_engine.FindServerIndex(kAwake) >= 0; }, 5000));
        ASSERT_LT(m_engine.FindServerIndex(kSleepy), 0);
    }

    // Selects `row`, presses Wake and closes the message that follows;
    // yields the message.
    wxString WakeRow(CWOLDlg& dialog, long row) {
        dialog.SelectRow(static_cast<int>(row));
        // Waits until the selection has filled the MAC field. One dash-separated MAC is 17
        // characters, so a length above 16 means at least one address is in it.
        EXPECT_TRUE(PumpUntil([&] { return dialog.GetMacField()->GetValue().length() > 16; }));
        wxString text;
        // Wake shows its result modally and would block, so the handler is registered first. It
        // copies the box's text and closes it with OK, and the text is returned after Wake comes
        // back.
        OnNextModal([&](wxDialog* box) {
            if (auto* m = dynamic_cast<wxMessageDialogBase*>(box))
                text = m->GetMessage();
            EndModalDialog(box, wxID_OK);
        });
        dialog.Wake();
        return text;
    }

    px::test::TempDir m_dir{"pxwolnet"};
    std::string m_path;
    px::test::PeerProcess m_peer{1};
    // The same engine ran the search in SetUp and is handed to the dialogs that should watch a
    // woken server.
    px::Vide_VID_Dll m_engine;
};

TEST_F(WolNetTest, TwoMacsSendTwoPacketsLikeWakeonlan) {
    // Written before the dialog is built, because the dialog reads its devices from m_path.
    px::CWOLDeviceInfoArray store(m_path);
    store.AddOrUpdate("Two", "10.41.1.60", "4.2.0", "NX-538", "NX-538", {kTwo1, kTwo2}, false,
                      true);
    // No engine: this dialog only sends packets and has nothing to watch with.
    CWOLDlg dialog(m_frame, m_path, nullptr);
    // ShowModal blocks, so the checks run in this handler while the dialog is up. WakeRow
    // registers its own handler for the nested message box.
    OnNextModal([&](wxDialog* shown) {
        EXPECT_EQ(WakeRow(dialog, 0),
                  "Wake up command sent successfully. Please click 'Close' to return or select "
                  "another server to wake up.");
        EXPECT_TRUE(PumpUntil([&] { return MagicPackets(m_peer).size() >= 2; }, 5000));
        EndModalDialog(shown, wxID_CANCEL);
    });
    dialog.ShowModal();

    // If exec fails, the child ends with 127 and never runs the test's own code; the exit-status
    // check below then fails.
    pid_t tool = fork();
    if (tool == 0) {
        execlp("wakeonlan", "wakeonlan", "-i", "255.255.255.255", "-p", "40000",
               "00:1B:2C:0A:FF:01", "a0:b1:c2:d3:e4:f5", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(tool, &status, 0), tool);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The dialog's packets were logged first, so indices 0 and 1 are the dialog's and 2 and 3 are
    // the tool's, each pair in MAC order.
    ASSERT_TRUE(PumpUntil([&] { return MagicPackets(m_peer).size() >= 4; }, 5000));
    const std::vector<std::string> got = MagicPackets(m_peer);
    ASSERT_EQ(got.size(), 4u);
    for (size_t i = 0; i < 2; ++i) {
        // 108 bytes appear as 216 hex characters. They are the standard 102-byte magic packet (six
        // 0xFF bytes, then the MAC sixteen times), which wakeonlan also sends, followed by six
        // zero bytes.
        ASSERT_EQ(got[i].size(), 2 * 108u);
        EXPECT_EQ(got[i].substr(0, 2 * 102), got[i + 2]);
        EXPECT_EQ(got[i].substr(2 * 102), std::string(12, '0'));
    }
    // The field's text became LastMac.
    EXPECT_EQ(px::ReadLastMac(m_path), std::string(kTwo1) + ", " + kTwo2);
}

TEST_F(WolNetTest, SleepingServerIsShownAwakeOnceItAnswers) {
    px::CWOLDeviceInfoArray store(m_path);
    store.AddOrUpdate("Sleepy", "10.41.1.51", "4.2.0", "NX-238", "NX-238", {kSleepy}, false,
                      true);
    store.AddOrUpdate("Other", "10.41.1.70", "4.2.0", "NX-238", "NX-238",
                      {"00-1B-2C-00-00-70"}, false, true);
    // With the engine, the dialog can watch the woken server.
    CWOLDlg dialog(m_frame, m_path, &m_engine);
    OnNextModal([&](wxDialog* shown) {
        ASSERT_EQ(dialog.GetList()->GetItemCount(), 2);
        EXPECT_FALSE(WakeRow(dialog, 0).empty());
        // A successful wake starts a watch, and the status label names the server it waits for.
        ASSERT_NE(dialog.GetWatch(), nullptr);
        EXPECT_TRUE(dialog.GetStatus()->GetLabel().Contains("Sleepy")) << dialog.GetStatus()->GetLabel();
        // Sleepy answers about five seconds after its packet, as set in Fleet(), so the wait
        // allows well beyond that.
        EXPECT_TRUE(PumpUntil([&] { return dialog.GetWatch()->IsAwake(0); }, 30000));
        EXPECT_EQ(dialog.GetStatus()->GetLabel(), "Sleepy is awake.");
        // Once awake, Sleepy's row is removed and Other moves up to row 0.
        ASSERT_EQ(dialog.GetList()->GetItemCount(), 1);
        EXPECT_EQ(dialog.GetList()->GetTextValue(0, 0), "Other");
        MaybeScreenshot(shown, "wol_awake");
        // It answered a discovery of the watch, not an announcement of its own.
        EXPECT_GE(m_peer.Received(1).size(), 2u);
        EndModalDialog(shown, wxID_CANCEL);
    });
    dialog.ShowModal();
}

TEST_F(WolNetTest, PacketsThatCannotBeSentAreReportedNotAnnounced) {
    // Another program holds the wake-on-LAN port: no packet can leave.
    int blocker = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(blocker, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(40000);
    // The test's premise rests on this bind succeeding on the same port that wakeonlan was told to
    // use above.
    ASSERT_EQ(bind(blocker, reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);
    px::CWOLDeviceInfoArray store(m_path);
    store.AddOrUpdate("Two", "10.41.1.60", "4.2.0", "NX-538", "NX-538", {kTwo1, kTwo2}, false,
                      true);
    CWOLDlg dialog(m_frame, m_path, &m_engine);
    OnNextModal([&](wxDialog* shown) {
        EXPECT_EQ(WakeRow(dialog, 0), wxString("The wake up command could not be sent to ") +
                                          kTwo1 + ", " + kTwo2 + ".");
        EXPECT_EQ(dialog.GetWatch(), nullptr);  // nothing to wait for
        EndModalDialog(shown, wxID_CANCEL);
    });
    dialog.ShowModal();
    // Closed only after the dialog has gone, so the port stays held for the whole wake.
    close(blocker);
    EXPECT_TRUE(MagicPackets(m_peer).empty());
}

}  // namespace
