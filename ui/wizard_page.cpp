#include "ui/wizard_page.h"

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
    if (event.GetPage() == this)
        FillControls();
}
