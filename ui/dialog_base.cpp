/*
 * Loads a dialog's layout and keeps its title, ends the dialog either through EndModal or through
 * a stored return code and Hide, and focuses the chosen control once the derived dialog's init
 * handlers have run.
 */
#include "ui/dialog_base.h"

#include "ui/dialog_layout.h"

CPelnixDialog::CPelnixDialog() {
    Bind(wxEVT_INIT_DIALOG, &CPelnixDialog::OnInitDialogBase, this);
}

bool CPelnixDialog::LoadLayout(wxWindow* parent, const char* name) {
    const bool loaded = LoadDialogLayout(this, parent, name);
    // The title is kept so that SetTitleWithServer always builds from this one, not from a title
    // that already has a server name in it.
    m_layoutTitle = GetTitle();
    return loaded;
}

void CPelnixDialog::EndWith(int code) {
    if (IsModal()) {
        EndModal(code);
    } else {
        SetReturnCode(code);
        Hide();
    }
}

wxString CPelnixDialog::TitleWithServer(const wxString& title, const wxString& serverName) {
    return serverName.empty() ? title : FillTextFields("%s [%s]", {title, serverName});
}

void CPelnixDialog::SetTitleWithServer(const wxString& serverName) {
    SetTitle(TitleWithServer(m_layoutTitle, serverName));
}

void CPelnixDialog::OnInitDialogBase(wxInitDialogEvent& event) {
    // Handlers bound later (the derived dialog's) run first, so the focus is
    // set once they filled the controls.
    event.Skip();
    if (m_initialFocus)
        m_initialFocus->SetFocus();
}
