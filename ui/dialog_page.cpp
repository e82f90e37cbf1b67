/*
 * Implements the page contract's checking and change notification, and loads a page layout as a
 * child panel that fills the page through a sizer.
 */
#include "ui/dialog_page.h"

#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/xrc/xmlres.h>

#include "ui/accessible_name.h"
#include "ui/dialog_layout.h"

bool IDialogPage::ValidatePage(bool quiet) {
    ReadControls();
    PageCheck check = Check();
    // A quiet check still reads the controls into the model. Only the message box and the focus
    // change are skipped.
    if (check.Ok() || quiet)
        return check.Ok();
    ShowMessageBox(check.message, check.caption.empty() ? _("Message") : check.caption,
                   wxOK | wxCENTRE, GetPageWindow());
    // The focus moves after the box is closed, so the user lands on the control that failed.
    if (check.focus)
        check.focus->SetFocus();
    return false;
}

void IDialogPage::NotifyChanged() {
    SetModified(true);
    if (m_onChange)
        m_onChange(*this);
}

wxWindow* LoadPageLayout(wxWindow* page, const char* name) {
    wxPanel* panel = wxXmlResource::Get()->LoadPanel(page, name);
    if (!panel) {
        ShowMissingLayoutMessage();
        return nullptr;
    }
    NameControlsByLabels(panel);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(panel, 1, wxEXPAND);
    page->SetSizer(sizer);
    return panel;
}
