/*
 * Builds the login dialog from its layout and copies the fields into its strings on OK. It also
 * answers the engine's login prompt by running each call on the user-interface thread and
 * converting between engine bytes and toolkit strings.
 */
#include "ui/login_dlg.h"

#include <future>

#include <wx/app.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>
#include <wx/thread.h>
#include <wx/xrc/xmlres.h>

#include "ui/accessible_name.h"
#include "ui/dialog_layout.h"

CLoginCheckDlg::CLoginCheckDlg(wxWindow* parent, wxWindowID, const wxString&, const wxPoint&,
                               const wxSize&, long) {
    // Set before the layout loads, so this translated default fills the name field unless
    // SetAdminName replaces it before initialisation.
    m_adminName = _("administrator");
    if (!LoadLayout(parent, "IDD_DLG_LOGINCHECK"))
        return;
    m_nameField = Control<wxTextCtrl>("IDC_EDIT_ADMINNAME");
    m_passwordField = Control<wxTextCtrl>("IDC_EDIT_ADMINPASS");
    NameByLabel(m_nameField, FindWindow(XRCID("IDC_STATIC_ADMINNAME")));
    NameByLabel(m_passwordField, FindWindow(XRCID("IDC_STATIC_ADMINPASS")));
    if (m_nameField) {
        m_nameField->SetMaxLength(kMaxNameLength);
        m_nameField->ChangeValue(m_adminName);
    }
    if (m_passwordField) {
        m_passwordField->SetMaxLength(kMaxPasswordLength);
        m_passwordField->ChangeValue(wxEmptyString);
        // An Enter event from the password field takes the same path as the OK button.
        m_passwordField->Bind(wxEVT_TEXT_ENTER, &CLoginCheckDlg::OnOk, this);
    }
    SetInitialFocus(m_passwordField);
    Bind(wxEVT_INIT_DIALOG, &CLoginCheckDlg::OnInitDialog, this);
    Bind(wxEVT_BUTTON, &CLoginCheckDlg::OnOk, this, wxID_OK);
}

void CLoginCheckDlg::OnInitDialog(wxInitDialogEvent& event) {
    event.Skip();
    // Values set after construction reach the fields here. Empty ones leave what the constructor
    // put in.
    if (m_nameField && !m_adminName.empty())
        m_nameField->ChangeValue(m_adminName);
    if (m_passwordField && !m_adminPassword.empty())
        m_passwordField->ChangeValue(m_adminPassword);
    SetTitleWithServer(m_serverName);
}

void CLoginCheckDlg::OnOk(wxCommandEvent&) {
    if (m_nameField)
        m_adminName = m_nameField->GetValue();
    if (m_passwordField)
        m_adminPassword = m_passwordField->GetValue();
    EndWith(wxID_OK);
}

namespace {

// Runs `fn` on the user-interface thread and waits for its result.
template <typename Fn>
auto OnGuiThread(Fn fn) -> decltype(fn()) {
    // On the main thread, or without an application to queue to, fn runs directly. Queuing it from
    // the main thread and then waiting would never finish.
    if (wxThread::IsMain() || !wxTheApp)
        return fn();
    std::packaged_task<decltype(fn())()> task(fn);
    auto result = task.get_future();
    // The task is captured by reference; the blocking get() below keeps it alive until the queued
    // call has run.
    wxTheApp->CallAfter([&task] { task(); });
    return result.get();
}

}  // namespace

bool LoginDialogPrompt::AskLogin(void* parent, const std::string& serverName, std::string* user,
                                 std::string* password) {
    return OnGuiThread([&] {
        CLoginCheckDlg dialog(WindowOrTop(parent));
        dialog.SetServerName(FromEngineText(serverName));
        if (user && !user->empty())
            dialog.SetAdminName(FromEngineText(*user));
        if (dialog.ShowModal() != wxID_OK)
            return false;
        // Only an OK result writes back; any other result leaves user and password as they were.
        if (user)
            *user = ToEngineText(dialog.GetAdminName());
        if (password)
            *password = ToEngineText(dialog.GetAdminPassword());
        return true;
    });
}

void LoginDialogPrompt::ShowLoginRefused(void* parent) {
    OnGuiThread([&] {
        wxMessageBox(_("Incorrect name or password, please try again."), _("Error"),
                     wxOK | wxICON_WARNING | wxCENTRE, WindowOrTop(parent));
    });
}
