// The wizard page base: Next is vetoed while the page fails its check, Back
// never checks, a page is filled from the model each time it is shown.
#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/wizard.h>

#include "../gui_dialogs/dialog_fixture.h"
#include "fake_page.h"
#include "ui/wizard_page.h"

using namespace px::guitest;

namespace {

using WizardPage = FakePage<CWizardPageBase, wxWizard>;

}  // namespace

TEST_F(DialogTest, WizardPagesVetoForwardOnFailureAndNeverCheckOnBack) {
    FakeModel model{{WizardPage::kBadValue, "second", ""}};
    std::vector<std::string> log;
    auto* wizard = new wxWizard(m_frame, wxID_ANY, "Wizard");
    auto* first = new WizardPage(wizard, model, 0, log);
    auto* second = new WizardPage(wizard, model, 1, log);
    wxWizardPageSimple::Chain(first, second);
    wizard->GetPageAreaSizer()->Add(first);

    wxString refused;
    OnNextModal([&](wxDialog*) {
        EXPECT_EQ(wizard->GetCurrentPage(), first);
        EXPECT_EQ(first->Field()->GetValue(), WizardPage::kBadValue);  // filled when shown

        // Next on a failing page: its message, and the wizard stays.
        OnNextModal([&](wxDialog* box) {
            if (auto* message = dynamic_cast<wxMessageDialogBase*>(box))
                refused = message->GetMessage();
            EndModalDialog(box, wxID_OK);
        });
        Press(wizard, wxID_FORWARD);
        EXPECT_EQ(refused, "Page 0 is wrong.");
        EXPECT_EQ(wizard->GetCurrentPage(), first);
        EXPECT_EQ(first->GetVetoCount(), 1);

        first->Field()->ChangeValue("first");
        Press(wizard, wxID_FORWARD);
        EXPECT_EQ(wizard->GetCurrentPage(), second);
        EXPECT_EQ(model.values[0], "first");
        EXPECT_EQ(CountOf(log, "fill 1"), 1);
        EXPECT_EQ(second->Field()->GetValue(), "second");

        // Back from a failing page: read (what was typed is kept), never checked.
        second->Field()->ChangeValue(WizardPage::kBadValue);
        log.clear();
        Press(wizard, wxID_BACKWARD);
        EXPECT_EQ(wizard->GetCurrentPage(), first);
        EXPECT_EQ(CountOf(log, "read 1"), 1);
        EXPECT_EQ(CountOf(log, "check 1"), 0);
        EXPECT_EQ(CountOf(log, "check 0"), 0);
        EXPECT_EQ(model.values[1], WizardPage::kBadValue);
        EXPECT_EQ(second->GetVetoCount(), 0);
        EndModalDialog(wizard, wxID_CANCEL);
    });
    EXPECT_FALSE(wizard->RunWizard(first));
    EXPECT_EQ(first->GetVetoCount(), 1);
    wizard->Destroy();
}
