// The server name and password pages.
#pragma once

#include "config/config_page.h"

class wxCheckBox;

// Edits the server name; the field's text is copied into m_serverName only during ValidatePage.
class CWizardServerNamePanel : public CConfigPage {
public:
    explicit CWizardServerNamePanel(wxWindow* parent);
    void SetServerName(const wxString& name) { m_serverName = name; }
    const wxString& GetServerName() const { return m_serverName; }
    void FillControls() override;
    // The name check; the name is read from the field first.
    bool ValidatePage(bool quiet) override;
    int Apply() override;

private:
    wxString m_serverName;
    // Null when Find located no such control.
    wxTextCtrl* m_field = nullptr;
};

// Sets a new administrator password or keeps the current one, as the m_keep checkbox chooses.
class CWizardPasswordPanel : public CConfigPage {
public:
    explicit CWizardPasswordPanel(wxWindow* parent);
    // An empty name keeps "administrator".
    void SetAdminUser(const wxString& user);
    const wxString& GetAdminUser() const { return m_user; }
    const wxString& GetNewPassword() const { return m_password; }
    bool KeepsCurrentPassword() const;
    void FillControls() override;
    bool ValidatePage(bool quiet) override;
    int Apply() override;

private:
    void UpdateFields();
    wxString m_user;
    // Filled only by a passing ValidatePage.
    wxString m_password;
    // Null counts as keeping the current password.
    wxCheckBox* m_keep = nullptr;
    wxTextCtrl* m_first = nullptr;
    wxTextCtrl* m_second = nullptr;
};
