// The about box, the set-up question, the welcome notice and the no-server notice.
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/xrc/xmlres.h>

#include "app/aux_dialogs.h"
#include "dialog_fixture.h"
#include "protocol/settings.h"
#include "test_support.h"

using namespace px::guitest;

// The id and title come straight from the constructor. The version label is "Version " followed by
// GetVersion.
TEST_F(DialogTest, AboutBoxShowsTheProgramVersion) {
    CAboutDlg dialog(m_frame, 100, "Tormelin");
    EXPECT_EQ(dialog.GetId(), 100);
    EXPECT_EQ(dialog.GetTitle(), "Tormelin");
    EXPECT_EQ(dialog.GetVersion(), wxString::FromUTF8(px::GetProgramVersion()));
    auto* label = XRCCTRL(dialog, "IDC_STATIC_VERSION", wxStaticText);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->GetLabelText(), "Version " + dialog.GetVersion());
    auto* licence = XRCCTRL(dialog, "IDC_STATIC_LICENSE", wxStaticText);
    ASSERT_NE(licence, nullptr);
    EXPECT_TRUE(licence->GetLabelText().Contains("GPL-3.0-or-later")) << licence->GetLabelText();
    // ShowModal blocks until the dialog ends, so the handler registered here clicks OK once the
    // dialog is on screen.
    OnNextModal([](wxDialog* shown) {
        MaybeScreenshot(shown, "about");
        Click(shown->FindWindow(wxID_OK));
    });
    dialog.ShowModal();
}

TEST_F(DialogTest, AskInitSetupFillsTheQuestionAndKeepsTheCheckBoxOnCancel) {
    CAskInitSetupDlg dialog(m_frame, "Tormelin");
    dialog.SetServerName("Office NAS");
    dialog.SetServerAddress("192.168.1.20");
    auto* message = XRCCTRL(dialog, "IDC_MSG_ASK_INIT_SETUP", wxStaticText);
    auto* box = XRCCTRL(dialog, "IDC_CHECK_NO_ASK_AGAIN", wxCheckBox);
    ASSERT_NE(message, nullptr);
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(dialog.GetNoAskAgain());
    // The message is checked while the dialog is shown: the name and address are filled in as
    // "name (address)" with no %s left.
    OnNextModal([&](wxDialog* shown) {
        wxString text = message->GetLabelText();
        EXPECT_TRUE(text.Contains("Office NAS (192.168.1.20)\n")) << text;
        EXPECT_FALSE(text.Contains("%s"));
        // The click goes through the event loop, so the test waits up to 2000 ms for the box to
        // read checked before it cancels.
        Click(box);
        PumpUntil([&] { return box->IsChecked(); }, 2000);
        MaybeScreenshot(shown, "ask_init_setup");
        Click(shown->FindWindow(wxID_CANCEL));
    });
    EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL);
    // Cancel does not discard the "don't ask again" choice.
    EXPECT_TRUE(dialog.GetNoAskAgain());

    // A format without ")" is left as the layout has it.
    CAskInitSetupDlg plain(m_frame, "Tormelin");
    plain.SetServerName("X");
    auto* plainMessage = XRCCTRL(plain, "IDC_MSG_ASK_INIT_SETUP", wxStaticText);
    // The label is replaced before ShowModal. Because this format has no ")", showing the dialog
    // leaves it untouched, %s included.
    plainMessage->SetLabelText("Set up %s now?");
    OnNextModal([](wxDialog* shown) { Click(shown->FindWindow(wxID_OK)); });
    EXPECT_EQ(plain.ShowModal(), wxID_OK);
    EXPECT_EQ(plainMessage->GetLabelText(), "Set up %s now?");
    EXPECT_FALSE(plain.GetNoAskAgain());
}

TEST_F(DialogTest, WelcomeNoticeWithAndWithoutItsPicture) {
    // The working directory is put back right after construction, so the temporary directory
    // affects only the picture lookup the notice makes when it is built.
    const wxString home = wxGetCwd();
    const wxString picture =
        wxString::FromUTF8(px::guitest::SourceDir()) + "/res/img/WelcomeInit.bmp";
    for (bool withPicture : {true, false}) {
        SCOPED_TRACE(withPicture ? "with picture" : "without picture");
        // A missing source picture fails only the pass that needs it; the pass without the picture
        // still runs.
        if (withPicture && !wxFileExists(picture)) {
            ADD_FAILURE() << "missing " << picture.utf8_string();
            continue;
        }
        // The notice looks for res/img/WelcomeInit.bmp under the working directory.
        px::test::TempDir dir("pxwelcome");
        if (withPicture) {
            wxFileName::Mkdir(wxString::FromUTF8(dir.Path()) + "/res/img", wxS_DIR_DEFAULT,
                              wxPATH_MKDIR_FULL);
            wxCopyFile(picture, wxString::FromUTF8(dir.Path()) + "/res/img/WelcomeInit.bmp");
        }
        wxSetWorkingDirectory(wxString::FromUTF8(dir.Path()));
        CWelcomeInitDlg dialog;
        wxSetWorkingDirectory(home);

        EXPECT_EQ(dialog.GetSize(), wxSize(500, 350));
        EXPECT_TRUE(dialog.HasFlag(wxSTAY_ON_TOP));
        EXPECT_EQ(dialog.GetTitle(), "");
        // The staticBitmap child exists exactly when the picture file was found.
        EXPECT_EQ(dialog.FindWindow("staticBitmap") != nullptr, withPicture);
        wxWindow* ok = dialog.FindWindow(wxID_OK);
        wxWindow* cancel = dialog.FindWindow(wxID_CANCEL);
        ASSERT_NE(ok, nullptr);
        ASSERT_NE(cancel, nullptr);
        // The notice has a fixed layout: OK at 50,250, Cancel at 180,250, and both buttons 100 x
        // 30.
        EXPECT_EQ(ok->GetPosition(), wxPoint(50, 250));
        EXPECT_EQ(cancel->GetPosition(), wxPoint(180, 250));
        EXPECT_EQ(ok->GetSize(), wxSize(100, 30));
        // The bold title is as wide as its text, not cut to the default font's size.
        wxWindow* title = dialog.FindWindow("staticText");
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->GetPosition(), wxPoint(50, 150));
        EXPECT_GE(title->GetSize().x, title->GetTextExtent(title->GetLabel()).x);
        OnNextModal([&](wxDialog* shown) {
            MaybeScreenshot(shown, withPicture ? "welcome" : "welcome_plain");
            Click(withPicture ? ok : cancel);
        });
        // The pass with the picture ends with OK and the one without it ends with Cancel, so both
        // return codes are checked.
        EXPECT_EQ(dialog.ShowModal(), withPicture ? wxID_OK : wxID_CANCEL);
    }
}

TEST_F(DialogTest, NoServerNoticeEndsWithItsButton) {
    // This notice is built without a parent window.
    CWarnNoServerDlg dialog(nullptr, "Tormelin");
    EXPECT_EQ(dialog.GetTitle(), "Tormelin");
    OnNextModal([](wxDialog* shown) {
        MaybeScreenshot(shown, "no_server");
        Click(shown->FindWindow(wxID_OK));
    });
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
}
