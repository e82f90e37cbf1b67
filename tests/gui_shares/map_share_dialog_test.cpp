// The network drive dialogs in-process, with stand-ins for smbclient and
// mount: the listed shares, refused directories with their message, and a
// mount with the credentials typed into the credentials dialog.
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/xrc/xmlres.h>

#include "ui/accessible_name.h"
#include "gui_test.h"
#include "shares/map_share_dlg.h"
#include "ui/wait_dlg.h"
#include "stand_in.h"
#include "test_support.h"

using namespace px::guitest;

namespace {

// Closes the first message box that comes up and keeps its text; passes
// over other modal dialogs (the wait dialog mount runs under).
class MessageBoxReader : public wxTimer {
public:
    // Ticks every 20 ms from construction. Its ticks run inside whatever modal loop is active, so
    // it sees the box while the handler is still blocked in it.
    explicit MessageBoxReader(wxString* text) : m_text(text) { Start(20); }
    void Notify() override {
        // Only the innermost open modal dialog is looked at. Anything that is not a message box,
        // such as the wait dialog, is left alone and checked again on the next tick.
        wxDialog* box = InnermostModal();
        auto* message = dynamic_cast<wxMessageDialogBase*>(box);
        if (!message)
            return;
        // Stopped before the box is ended, so no later tick can overwrite the kept text or close
        // another dialog.
        Stop();
        *m_text = message->GetMessage();
        EndModalDialog(box, wxID_OK);
    }

private:
    wxString* m_text;
};

// Runs the share dialog's OK handler and yields the text of the message box
// it shows (closed at once).
wxString OkAndReadMessage(CMapNetworkShareDlg& dialog) {
    // Stays empty when no message box came up while OnOk ran.
    wxString text;
    MessageBoxReader reader(&text);
    wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
    // The handler is called directly, not by a click. The reader's timer closes the box from
    // inside the box's own modal loop, which lets this call return.
    dialog.OnOk(ok);
    return text;
}

TEST(MapShareDialogTest, RefusesUnusableFoldersAndMountsWithTypedCredentials) {
    ModalGuard guard(30000);
    px::test::StandInCommands fake({"smbclient", "mount"});
    px::test::ScopedEnv say("PX_FAKE_SAY", "Disk|public|\nIPC|IPC$|\nDisk|my share|\n");
    px::test::TempDir dir("pxmapdlg");
    // "hidden only" gets just a dot-file and "/" is the root; both are expected to be refused.
    // "empty drive" stays empty and is accepted.
    const std::string hidden = dir.File("hidden only");
    const std::string empty = dir.File("empty drive");
    mkdir(hidden.c_str(), 0755);
    mkdir(empty.c_str(), 0755);
    dir.Write("hidden only/.keep", "");

    CMapNetworkShareDlg dialog(nullptr);
    dialog.SetServer("Office NAS", "10.41.1.1");
    std::vector<std::string> folders = {hidden, "/", empty};
    size_t asked = 0;
    // Each OK asks once and takes the next folder in order: hidden, then "/", then the empty one.
    // at() throws if the dialog asks a fourth time.
    dialog.chooseDirectory = [&] { return wxString::FromUTF8(folders.at(asked++)); };
    int result = -1;
    // Runs once the share dialog is up, inside its modal loop; the OK handler is then driven three
    // times from here.
    OnNextModal([&](wxDialog* shown) {
        wxListBox* list = dialog.GetShareList();
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->GetCount(), 2u);
        EXPECT_EQ(list->GetString(1), "my share");
        EXPECT_EQ(list->GetSelection(), 0);
        EXPECT_TRUE(TextsFit(shown));
        EXPECT_TRUE(KeyboardReady(shown));
        MaybeScreenshot(shown, "map_share");
        setenv("PX_FAKE_SAY", "", 1);  // mount says nothing: success

        // After Clear, Ran(), Argv() and Recorded() report only the mount, not the listing.
        fake.Clear();  // forget the listing's run

        dialog.askCredentials = [](const wxString& share, wxString* user, wxString* password) {
            EXPECT_EQ(share, "public");
            *user = "admin";
            *password = "pw 1";
            return true;
        };
        for (const std::string& refused : {hidden, std::string("/")}) {
            EXPECT_EQ(OkAndReadMessage(dialog),
                      "The Network Drive (" + wxString::FromUTF8(refused) +
                          ") cannot be created.");
            EXPECT_FALSE(fake.Ran());
        }
        // The third folder is mounted. Its success message carries the server's IP address, not
        // its shown name.
        EXPECT_EQ(OkAndReadMessage(dialog), "Success to mount remote folder 10.41.1.1/public "
                                            "to local folder " +
                                                wxString::FromUTF8(empty));
        // The successful OK is expected to end the dialog with wxID_OK; the code is checked after
        // ShowModal returns.
        result = dialog.GetReturnCode();
    });
    dialog.ShowModal();
    EXPECT_EQ(result, wxID_OK);
    // The recorded mount command line has six words, with the remote path third and the local
    // folder fourth.
    const std::vector<std::string> argv = fake.Argv();
    ASSERT_EQ(argv.size(), 6u);
    EXPECT_EQ(argv[2], "//10.41.1.1/public");
    EXPECT_EQ(argv[3], empty);
    EXPECT_EQ(fake.Recorded(".cred"), "username=admin\npassword=pw 1\n");
}

// A process that is gone or only waits to be reaped.
bool ProcessGone(const std::string& pidText) {
    // /proc/<pid>/stat reads "pid (name) state ...". A missing file means the process no longer
    // exists.
    std::ifstream stat("/proc/" + pidText + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    // The last ')' is used because the name itself may contain parentheses. State Z right after it
    // marks a zombie that only waits to be reaped.
    size_t close = line.rfind(')');
    return close != std::string::npos && line.compare(close, 3, ") Z") == 0;
}

TEST(MapShareDialogTest, MountRunsUnderTheWaitDialogAndThePasswordIsClearedOnEveryWay) {
    ModalGuard guard(60000);
    px::test::StandInCommands fake({"smbclient", "mount"});
    px::test::ScopedEnv say("PX_FAKE_SAY", "Disk|public|\n");
    px::test::TempDir dir("pxmapwait");
    const std::string empty = dir.File("drive");
    mkdir(empty.c_str(), 0755);

    CMapNetworkShareDlg dialog(nullptr);
    dialog.SetServer("Office NAS", "10.41.1.1");
    dialog.askCredentials = [](const wxString&, wxString* user, wxString* password) {
        *user = "admin";
        *password = "a password long enough for the heap";
        return true;
    };
    // The password's characters as the dialog held them while the folder
    // was being chosen.
    const wxStringCharType* buffer = nullptr;
    size_t length = 0;
    wxString folder;
    // Returns the current value of folder: empty at first, which the dialog treats as a cancelled
    // choice, then the mount folder.
    dialog.chooseDirectory = [&] {
        buffer = dialog.GetPassword().wx_str();
        length = dialog.GetPassword().length();
        return folder;
    };
    OnNextModal([&](wxDialog* shown) {
        // Drops the listing's run, so Ran() reports only what the OK handler starts.
        fake.Clear();
        wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);

        // The folder chooser cancelled: nothing runs, the bytes are gone.
        dialog.OnOk(ok);
        EXPECT_FALSE(fake.Ran());
        EXPECT_TRUE(dialog.GetPassword().empty());
        ASSERT_NE(buffer, nullptr);
        // Needs more than 20 characters; the password set in askCredentials is well over that.
        ASSERT_GT(length, 20u);
        EXPECT_TRUE(std::all_of(buffer, buffer + length, [](wxStringCharType c) { return c == 0; }))
            << "the password is still in memory";

        // mount hangs: the wait dialog shows, and Cancel ends it and mount.
        folder = wxString::FromUTF8(empty);
        px::test::ScopedEnv sleep("PX_FAKE_SLEEP", "30");
        bool waitShown = false;
        std::string sleeper;
        // Armed before OnOk, so it catches the next modal dialog opened above the share dialog
        // within 10 s.
        OnNextModal(
            [&](wxDialog* wait) {
                waitShown = wait == dialog.GetMountWait();
                if (!waitShown) {  // some other box: mount ran on this thread
                    // waitShown stays false in this case, so the check after OnOk fails.
                    EndModalDialog(wait, wxID_OK);
                    return;
                }
                EXPECT_TRUE(PumpUntil([&] {
                    sleeper = fake.Recorded(".sleeper");
                    return !sleeper.empty();
                }));
                Click(wait->FindWindow(wxID_CANCEL));
            },
            10000);
        // Returns once the wait dialog has ended; the dialog is then expected to have dropped its
        // pointer to it.
        dialog.OnOk(ok);
        EXPECT_TRUE(waitShown);
        EXPECT_EQ(dialog.GetMountWait(), nullptr);
        EXPECT_EQ(fake.Argv().at(2), "//10.41.1.1/public");
        ASSERT_FALSE(sleeper.empty());
        // The sleeping child must have exited or become a zombie, which shows the cancel reached
        // mount's child.
        EXPECT_TRUE(PumpUntil([&] { return ProcessGone(sleeper); }))
            << "mount's child " << sleeper << " outlived the cancel";
        EXPECT_TRUE(dialog.GetPassword().empty());
        EXPECT_TRUE(dialog.IsModal()) << "a cancelled mount must not end the dialog";
        // The share dialog is ended here because the cancelled mount left it open.
        EndModalDialog(shown, wxID_CANCEL);
    });
    EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL);
}

TEST(MapShareDialogTest, CredentialsDialogFillsNameAndPasswordOnOkOnly) {
    ModalGuard guard(20000);
    // Runs the same dialog twice: once closed with OK, once with Cancel.
    for (int button : {wxID_OK, wxID_CANCEL}) {
        wxString user = "old", password = "old";
        // The dialog gets user and password by reference and is expected to write them only on OK.
        // "old" shows whether they changed.
        CMapNetworkAuthDlg auth(nullptr, user, password);
        auth.SetServer("Office NAS", "my share");
        OnNextModal([&](wxDialog* shown) {
            EXPECT_EQ(XRCCTRL(*shown, "IDC_STATIC_SERVER_NAME_IP_DATA", wxStaticText)
                          ->GetLabelText(),
                      "Office NAS");
            EXPECT_EQ(XRCCTRL(*shown, "IDC_STATIC_SHARE_FOLDER_DATA", wxStaticText)
                          ->GetLabelText(),
                      "my share");
            EXPECT_TRUE(XRCCTRL(*shown, "IDC_EDIT_PASSWORD", wxTextCtrl)->HasFlag(wxTE_PASSWORD));
            EXPECT_EQ(GetAccessibleName(XRCCTRL(*shown, "IDC_EDIT_USER_NAME", wxTextCtrl)),
                      "User name");
            EXPECT_EQ(GetAccessibleName(XRCCTRL(*shown, "IDC_EDIT_PASSWORD", wxTextCtrl)),
                      "Password");
            // The name is typed with simulated keys, and the test waits until it lands. The
            // password is set without key events.
            FocusForTyping(XRCCTRL(*shown, "IDC_EDIT_USER_NAME", wxTextCtrl));
            TypeText("admin");
            PumpUntil([&] {
                return XRCCTRL(*shown, "IDC_EDIT_USER_NAME", wxTextCtrl)->GetValue() == "admin";
            });
            XRCCTRL(*shown, "IDC_EDIT_PASSWORD", wxTextCtrl)->ChangeValue("pw 1");
            EXPECT_TRUE(TextsFit(shown));
            EXPECT_TRUE(KeyboardReady(shown));
            MaybeScreenshot(shown, "connect_nas");
            // Clicks the real button, so the dialog's own OK or Cancel handling decides what is
            // written back.
            Click(shown->FindWindow(button));
        });
        EXPECT_EQ(auth.ShowModal(), button);
        EXPECT_EQ(user, button == wxID_OK ? "admin" : "old");
        EXPECT_EQ(password, button == wxID_OK ? "pw 1" : "old");
    }
}

}  // namespace
