// The login dialog and its prompt for the engine; the detail dialog.
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/dataview.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>

#include "details/detail_dlg.h"
#include "ui/accessible_name.h"
#include "detail_rows/detail_rows.h"
#include "ui/login_dlg.h"
#include "detail_replies.h"
#include "dialog_fixture.h"

using namespace px::guitest;

namespace {

// Returns null both when no child has that id and when the child is not a wxButton.
wxButton* ButtonOf(wxDialog* dialog, int id) {
    return dynamic_cast<wxButton*>(dialog->FindWindow(id));
}

}  // namespace

TEST_F(DialogTest, LoginFieldsStopAtTheirLimitsAndEnterConfirms) {
    CLoginCheckDlg dialog(m_frame);
    ASSERT_NE(dialog.GetNameField(), nullptr);
    ASSERT_NE(dialog.GetPasswordField(), nullptr);
    // The name is preset before any value has been set.
    EXPECT_EQ(dialog.GetAdminName(), "administrator");
    // Set before showing; the title checked in the callback carries it in brackets.
    dialog.SetServerName("Office NAS");

    OnNextModal([&](wxDialog* shown) {
        EXPECT_EQ(shown->GetTitle(), "Administrator Login [Office NAS]");
        wxTextCtrl* name = dialog.GetNameField();
        wxTextCtrl* password = dialog.GetPasswordField();
        EXPECT_EQ(name->GetValue(), "administrator");
        EXPECT_EQ(password->GetValue(), "");

        FocusForTyping(name);
        // Without this the default "administrator" would stay in front of the typed text.
        name->Clear();
        // Only the first 16 of these reach the field, as checked below.
        TypeText("abcdefghijklmnopqrst");  // 20 characters
        FocusForTyping(password);
        // Seventy digits are typed, but the field keeps 64 of them.
        TypeText("0123456789012345678901234567890123456789012345678901234567890123456789");
        // Waits for the limit to be reached. The extra pause then gives any keys beyond it time to
        // arrive and be dropped before the lengths are checked.
        PumpUntil([&] { return password->GetValue().length() >= 64; });
        Pump(300);  // any keys beyond the limit have arrived by now
        EXPECT_EQ(name->GetValue(), "abcdefghijklmnop");
        EXPECT_EQ(password->GetValue().length(), 64u);
        MaybeScreenshot(shown, "login_dialog");

        // Each field is named after its label, and the label's mnemonic
        // reaches it from the other field.
        EXPECT_EQ(GetAccessibleName(name), "Name");
        EXPECT_EQ(GetAccessibleName(password), "Password");
        FocusForTyping(name);
        // Alt+P from the name field must land in the password field, and Alt+N must bring focus
        // back.
        PressKey('P', wxMOD_ALT);
        EXPECT_TRUE(PumpUntil([&] { return password->HasFocus(); }, 2000));
        PressKey('N', wxMOD_ALT);
        EXPECT_TRUE(PumpUntil([&] { return name->HasFocus(); }, 2000));
        FocusForTyping(password);
        PressKey(WXK_RETURN);  // in the password field: same as OK
    });
    // Enter in the password field ends the dialog with wxID_OK. The getters below then read what
    // the fields held when it closed.
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    EXPECT_EQ(dialog.GetAdminName(), "abcdefghijklmnop");
    EXPECT_EQ(dialog.GetAdminPassword(),
              "0123456789012345678901234567890123456789012345678901234567890123");
}

// Drives LoginDialogPrompt through Cancel, OK and the refusal box in turn, reusing one prompt and
// the same user and password strings.
TEST_F(DialogTest, LoginPromptPresetsTheRememberedNameAndReportsCancel) {
    LoginDialogPrompt prompt;

    // A remembered name replaces the default; Cancel gives up and changes nothing.
    std::string user = "root", password = "kept";
    OnNextModal([&](wxDialog* shown) {
        auto* login = dynamic_cast<CLoginCheckDlg*>(shown);
        ASSERT_NE(login, nullptr);
        EXPECT_EQ(login->GetNameField()->GetValue(), "root");
        EXPECT_EQ(login->GetPasswordField()->GetValue(), "");  // never preset
        // The name is edited before Cancel, to show that a cancelled prompt writes nothing back.
        login->GetNameField()->ChangeValue("other");
        Click(ButtonOf(shown, wxID_CANCEL));
    });
    // AskLogin reports Cancel as false and leaves both strings as they were.
    EXPECT_FALSE(prompt.AskLogin(m_frame, "Office NAS", &user, &password));
    EXPECT_EQ(user, "root");
    EXPECT_EQ(password, "kept");

    // No remembered name: the default stays; OK hands back what was typed.
    user.clear();
    OnNextModal([&](wxDialog* shown) {
        auto* login = dynamic_cast<CLoginCheckDlg*>(shown);
        ASSERT_NE(login, nullptr);
        EXPECT_EQ(login->GetNameField()->GetValue(), "administrator");
        login->GetPasswordField()->ChangeValue("s3cret");
        Click(ButtonOf(shown, wxID_OK));
    });
    // An empty server name still lets the prompt run.
    EXPECT_TRUE(prompt.AskLogin(m_frame, "", &user, &password));
    EXPECT_EQ(user, "administrator");
    EXPECT_EQ(password, "s3cret");

    // The refusal is a message box of its own.
    OnNextModal([&](wxDialog* shown) {
        auto* box = dynamic_cast<wxMessageDialog*>(shown);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->GetMessage(), "Incorrect name or password, please try again.");
        EXPECT_EQ(box->GetTitle(), "Error");
        EndModalDialog(shown, wxID_OK);
    });
    prompt.ShowLoginRefused(m_frame);
    // No modal dialog is left open after the refusal box has been answered.
    EXPECT_EQ(ModalDepth(), 0);
}

TEST_F(DialogTest, LoginTitleWithoutServerNameIsTheLayoutTitle) {
    CLoginCheckDlg dialog(m_frame);
    OnNextModal([&](wxDialog* shown) {
        EXPECT_EQ(shown->GetTitle(), "Administrator Login");
        Click(ButtonOf(shown, wxID_OK));
    });
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    // OK with an empty name field is still OK; the engine asks again.
    dialog.SetAdminName("");
    OnNextModal([&](wxDialog* shown) {
        dialog.GetNameField()->ChangeValue("");
        Click(ButtonOf(shown, wxID_OK));
    });
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    // An empty name survives OK and is not replaced by the default.
    EXPECT_EQ(dialog.GetAdminName(), "");
}

// Each case's expected rows come from BuildDetailRows on the same bytes and cloud text the dialog
// gets. The list is compared with them row by row, cell by cell, including which rows are bold.
TEST_F(DialogTest, DetailDialogListsTheRowsOfTheReply) {
    struct Case {
        const char* shot;
        std::vector<uint8_t> reply;
        const char* name;
        const char* cloud;
        const char* mac;
    };
    const std::vector<Case> cases = {
        {"detail_single", px::test::SingleInterfaceReply(), "Office NAS", "--",
         "00-1B-2C-11-22-33"},
        {"detail_trunk", px::test::FourPortTrunkReply(), "Rack", "rack.myskyrell.example",
         "02-4F-7D-00-00-01"},
        {"detail_records", px::test::InterfaceRecordReply(), "Edge", "--", "02-4F-7D-0A-0B-0C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shot);
        px::DetailRows want = px::BuildDetailRows(c.reply.data(), c.reply.size(), c.cloud);
        CDunmoorFindSrvDetailDlg dialog(m_frame);
        dialog.SetDetails(c.reply.data(), c.reply.size(), c.name, c.cloud);
        OnNextModal([&](wxDialog* shown) {
            EXPECT_EQ(shown->GetTitle(), wxString("Server Details - ") + c.name);
            wxDataViewListCtrl* list = dialog.GetList();
            ASSERT_NE(list, nullptr);
            ASSERT_EQ(list->GetColumnCount(), 2u);
            EXPECT_EQ(list->GetColumn(0)->GetTitle(), "Status");
            EXPECT_EQ(list->GetColumn(1)->GetTitle(), "Value");
            // These are lower bounds on the column widths, not exact values.
            EXPECT_GE(list->GetColumn(0)->GetWidth(), 190);
            EXPECT_GE(list->GetColumn(1)->GetWidth(), 300);
            // The list is named after the dialog title, for example "Server Details - Rack".
            EXPECT_EQ(GetAccessibleName(list), shown->GetTitle());
            ASSERT_EQ(list->GetItemCount(), static_cast<int>(want.rows.size()));
            for (unsigned i = 0; i < want.rows.size(); ++i) {
                EXPECT_EQ(list->GetTextValue(i, 0).utf8_string(), want.rows[i].label) << i;
                EXPECT_EQ(list->GetTextValue(i, 1).utf8_string(), want.rows[i].value) << i;
                // Header rows (a label without a value) stand out in bold.
                wxDataViewItemAttr attr;
                // A row counts as a header only when its label is non-empty and its value is
                // empty. A row with both empty expects normal weight.
                const bool header = !want.rows[i].label.empty() && want.rows[i].value.empty();
                // Only the first column's attributes are read.
                list->GetModel()->GetAttr(list->RowToItem(static_cast<int>(i)), 0, attr);
                EXPECT_EQ(attr.GetBold(), header) << i;
            }
            MaybeScreenshot(shown, c.shot);
            Click(ButtonOf(shown, wxID_OK));
        });
        EXPECT_EQ(dialog.ShowModal(), wxID_OK);
        // Read after the dialog has closed, for example "02-4F-7D-00-00-01" for the trunk reply.
        EXPECT_EQ(dialog.GetMacText(), c.mac);
    }
}
