// A wizard page built on the page contract (ui/dialog_page.h). Going
// forward (Next or Finish) reads the controls and validates them: a failure
// shows its message, focuses its control and vetoes the change. Going Back
// reads the controls (so what was typed is kept) and never validates. Each
// time the page is shown its controls are filled from the model, which the
// pages before it may have changed.
//
//     CNamePage::CNamePage(wxWizard* wizard, SetupModel& model)
//         : CWizardPageBase(wizard), m_model(model) {
//         LoadPageLayout(this, "IDD_WIZARD_NAME");
//         m_name = Control<wxTextCtrl>("IDC_EDIT_NAME");
//     }
//
// Chain the pages with wxWizardPageSimple::Chain(first, second) and run the
// wizard with wxWizard::RunWizard(first). Apply() is not called by the page:
// the wizard's owner applies the model once the wizard finished. A page that
// embeds a notebook page (CNotebookPage) validates it from its own check.
#pragma once

#include <wx/wizard.h>
#include <wx/xrc/xmlres.h>

#include "ui/dialog_page.h"

class CWizardPageBase : public wxWizardPageSimple, public IDialogPage {
public:
    explicit CWizardPageBase(wxWizard* wizard);

    wxWindow* GetPageWindow() override { return this; }

    // How many times a forward change was vetoed (tests and diagnostics).
    int GetVetoCount() const { return m_vetoes; }

protected:
    // The control `name` of the page's layout as a T, or null.
    template <typename T>
    T* Control(const char* name) const {
        return dynamic_cast<T*>(FindWindow(XRCID(name)));
    }

private:
    void OnChanging(wxWizardEvent& event);
    void OnChanged(wxWizardEvent& event);

    int m_vetoes = 0;
};
