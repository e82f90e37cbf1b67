#include "ui/wizard_page.h"

#include <wx/panel.h>
#include <wx/toplevel.h>

#include "ui/accessible_name.h"

CWizardPageBase::CWizardPageBase(wxWizard* wizard) : wxWizardPageSimple(wizard) {
    Bind(wxEVT_WIZARD_PAGE_CHANGING, &CWizardPageBase::OnChanging, this);
    Bind(wxEVT_WIZARD_PAGE_CHANGED, &CWizardPageBase::OnChanged, this);
}

void CWizardPageBase::OnChanging(wxWizardEvent& event) {
    // The wizard honours a veto only from a handler that did not skip.
    if (event.GetPage() != this || !event.GetDirection()) {
        if (event.GetPage() == this)
            ReadControls();
        event.Skip();
        return;
    }
    if (ValidatePage(false)) {
        event.Skip();
        return;
    }
    ++m_vetoes;
    event.Veto();
}

void CWizardPageBase::OnChanged(wxWizardEvent& event) {
    event.Skip();
    if (event.GetPage() != this)
        return;
    FillControls();
    // A page's panel takes the focus itself when nothing on it does (a page
    // of texts only): readers announce it by the page's title.
    wxString title = GetPageTitle();
    if (title.empty())
        if (wxWindow* top = wxGetTopLevelParent(this))
            title = top->GetLabel();
    for (wxWindow* child : GetChildren())
        if (dynamic_cast<wxPanel*>(child) && !title.empty())
            SetAccessibleName(child, title);
}
