// The administrator login dialog and the login prompt the engine uses.
#pragma once

#include <string>

#include <wx/string.h>

#include "ui/dialog_base.h"

#include "protocol/engine_ui.h"

class wxTextCtrl;

// Layout IDD_DLG_LOGINCHECK: asks for a server's administrator name (at most
// 16 characters) and password (at most 64). It never talks to the server;
// the caller checks what was entered.
class CLoginCheckDlg : public CPelnixDialog {
public:
    // The title, position, size and style an opener may pass are not used:
    // the layout decides them.
    explicit CLoginCheckDlg(wxWindow* parent, wxWindowID id = wxID_ANY,
                            const wxString& title = wxEmptyString,
                            const wxPoint& pos = wxDefaultPosition,
                            const wxSize& size = wxDefaultSize,
                            long style = wxDEFAULT_DIALOG_STYLE);

    static constexpr int kMaxNameLength = 16;
    static constexpr int kMaxPasswordLength = 64;

    // Set before showing: the server name goes into the title, a non-empty
    // name or password into the fields.
    void SetServerName(const wxString& name) { m_serverName = name; }
    void SetAdminName(const wxString& name) { m_adminName = name; }
    void SetAdminPassword(const wxString& password) { m_adminPassword = password; }
    const wxString& GetServerName() const { return m_serverName; }
    // After an OK result: the fields as they were typed.
    const wxString& GetAdminName() const { return m_adminName; }
    const wxString& GetAdminPassword() const { return m_adminPassword; }

    wxTextCtrl* GetNameField() const { return m_nameField; }
    wxTextCtrl* GetPasswordField() const { return m_passwordField; }

private:
    void OnInitDialog(wxInitDialogEvent& event);
    void OnOk(wxCommandEvent& event);

    wxString m_serverName;
    wxString m_adminName;
    wxString m_adminPassword;
    wxTextCtrl* m_nameField = nullptr;
    wxTextCtrl* m_passwordField = nullptr;
};

// The engine's login prompt, answered with CLoginCheckDlg. Safe to call from
// any thread: the dialog always runs on the user-interface thread.
class LoginDialogPrompt : public px::ILoginPrompt {
public:
    bool AskLogin(void* parent, const std::string& serverName, std::string* user,
                  std::string* password) override;
    // "Incorrect name or password, please try again." titled "Error".
    void ShowLoginRefused(void* parent) override;
};
