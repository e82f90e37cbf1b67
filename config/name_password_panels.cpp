/*
 * Two wizard pages that find their controls by resource name, fill them in FillControls, check
 * input in ValidatePage and send it through the engine in Apply. ValidatePage stores the value
 * Apply sends, so it must run first.
 */
#include "config/name_password_panels.h"

#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/textctrl.h>

#include "ui/dialog_layout.h"
#include "protocol/engine.h"

CWizardServerNamePanel::CWizardServerNamePanel(wxWindow* parent)
    : CConfigPage(parent, "IDD_WIZARD_STEP_SERVER_NAME", _("Server Name")) {
    // Find may yield null, so every use of the field checks it.
    m_field = Find<wxTextCtrl>("IDC_TRM_SVRNAME");
    if (m_field)
        m_field->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { NotifyChanged(); });
}

void CWizardServerNamePanel::FillControls() {
    if (m_field) {
        // ChangeValue raises no text event, so filling does not count as a change.
        m_field->ChangeValue(m_serverName);
        m_field->SetMaxLength(px::kServerNameMaxChars);
    }
    SetModified(false);
}

bool CWizardServerNamePanel::ValidatePage(bool quiet) {
    if (m_field)
        m_serverName = m_field->GetValue();
    int rc = px::CheckServerName(ToEngineText(m_serverName));
    // CheckServerName signals a valid name with 1; any other code picks the message.
    if (rc == 1)
        return true;
    if (!quiet)
        ShowError(px::ServerNameMessage(rc));
    // The field gets focus and selection even in quiet mode.
    FocusAndSelect(m_field);
    return false;
}

int CWizardServerNamePanel::Apply() {
    // Without an engine the page reports RC_NO_ENDPOINT and stays modified.
    int rc = m_engine ? m_engine->SetServerName(m_serverKey.c_str(), ToEngineText(m_serverName),
                                                nullptr)
                      : px::RC_NO_ENDPOINT;
    if (rc == px::RC_OK)
        SetModified(false);
    return rc;
}

CWizardPasswordPanel::CWizardPasswordPanel(wxWindow* parent)
    : CConfigPage(parent, "IDD_WIZARD_STEP_PASSWORD", _("Password")), m_user("administrator") {
    m_keep = Find<wxCheckBox>("IDC_TRM_PWD_ORIGINAL");
    m_first = Find<wxTextCtrl>("IDC_TRM_PWD_FIRST");
    m_second = Find<wxTextCtrl>("IDC_TRM_PWD_SECOND");
    if (m_keep)
        m_keep->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { UpdateFields(); });
    for (wxTextCtrl* f : {m_first, m_second})
        if (f)
            f->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { NotifyChanged(); });
}

void CWizardPasswordPanel::SetAdminUser(const wxString& user) {
    if (!user.empty())
        m_user = user;
}

// A missing checkbox counts as keeping the current password.
bool CWizardPasswordPanel::KeepsCurrentPassword() const { return !m_keep || m_keep->GetValue(); }

void CWizardPasswordPanel::FillControls() {
    if (m_keep)
        m_keep->SetValue(true);
    for (wxTextCtrl* f : {m_first, m_second})
        if (f)
            f->SetMaxLength(px::kPasswordMaxChars);
    // SetValue raises no checkbox event, so the fields are disabled here explicitly.
    UpdateFields();
}

void CWizardPasswordPanel::UpdateFields() {
    bool edit = !KeepsCurrentPassword();
    for (wxTextCtrl* f : {m_first, m_second})
        if (f)
            f->Enable(edit);
}

bool CWizardPasswordPanel::ValidatePage(bool quiet) {
    if (KeepsCurrentPassword())
        return true;
    wxString first = m_first ? m_first->GetValue() : wxString();
    wxString second = m_second ? m_second->GetValue() : wxString();
    // Focus moves to the first field before the check, whether it passes or not.
    FocusAndSelect(m_first);
    if (!px::CheckNewPassword(false, ToEngineText(first), ToEngineText(second))) {
        if (!quiet)
            ShowError(px::kPasswordMessage);
        return false;
    }
    // Only a passing pair is stored; Apply sends m_password for m_user.
    m_password = first;
    return true;
}

int CWizardPasswordPanel::Apply() {
    int rc = px::RC_OK;
    // Keeping the password sends nothing and counts as RC_OK.
    if (!KeepsCurrentPassword())
        rc = m_engine ? m_engine->ChangePassword(m_serverKey.c_str(), ToEngineText(m_user),
                                                 ToEngineText(m_password), nullptr)
                      : px::RC_NO_ENDPOINT;
    if (rc == px::RC_OK)
        SetModified(false);
    return rc;
}
