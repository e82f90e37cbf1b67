// The notebook dialog base: validation in the given order up to the first
// failing page, which comes to the front; applying only the modified pages.
#include <algorithm>

#include <wx/msgdlg.h>
#include <wx/notebook.h>

#include "../gui_dialogs/dialog_fixture.h"
#include "fake_page.h"
#include "ui/paged_dialog.h"

using namespace px::guitest;

namespace {

using NotebookPage = FakePage<CNotebookPage, wxWindow>;

// Dialog under test, with three fake pages over one model. Their contract calls go to the shared
// log.
class FakePagedDlg : public CPagedDialog {
public:
    FakePagedDlg(wxWindow* parent, FakeModel& model, std::vector<std::string>& log) {
        Create(parent, wxID_ANY, "Paged");
        auto* notebook = new wxNotebook(this, wxID_ANY);
        // Set before any page is added; the tests find tabs through GetNotebook().
        SetNotebook(notebook);
        for (int i = 0; i < 3; ++i) {
            pages[i] = new NotebookPage(notebook, model, i, log);
            // Adding a page fills it from the model and titles its tab from GetPageTitle(), as the
            // first test checks.
            AddPage(pages[i]);
        }
    }
    // Records each page the base reports as edited, in order.
    void OnPageChanged(IDialogPage& page) override { changed.push_back(&page); }

    // Index i is both the model slot and the position in which the page was added.
    NotebookPage* pages[3] = {};
    std::vector<IDialogPage*> changed;
};

class PagedDialogTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        m_dialog = new FakePagedDlg(m_frame, m_model, m_log);
        // Clears the fill entries from construction, so the tests count only their own calls.
        m_log.clear();
    }
    void TearDown() override {
        // The dialog is a heap-allocated wx window, so it is destroyed rather than deleted.
        m_dialog->Destroy();
        DialogTest::TearDown();
    }
    int Selected() const { return m_dialog->GetNotebook()->GetSelection(); }
    // Closes the next message box with OK, noting its text and the tab in
    // front while it shows.
    struct ShownBox {
        wxString text;
        int selected = -1;
    };
    // Notes both the message and the tab in front while the box shows, proving the failing page
    // was brought forward before the message appeared.
    void CloseNextBox(ShownBox* shown) {
        OnNextModal([this, shown](wxDialog* box) {
            if (auto* message = dynamic_cast<wxMessageDialogBase*>(box))
                shown->text = message->GetMessage();
            shown->selected = Selected();
            EndModalDialog(box, wxID_OK);
        });
    }
    // Tab position of a page, so no test assumes that page i is tab i.
    int IndexOf(int page) const {
        return m_dialog->GetNotebook()->FindPage(m_dialog->pages[page]);
    }

    FakeModel m_model;
    std::vector<std::string> m_log;
    FakePagedDlg* m_dialog = nullptr;
};

}  // namespace

// Uses its own model and log, because the fixture's log was cleared after construction.
TEST_F(PagedDialogTest, AddingFillsEachPageAndTitlesItsTab) {
    FakeModel model{{"a", "b", "c"}};
    std::vector<std::string> log;
    FakePagedDlg dialog(m_frame, model, log);
    EXPECT_EQ(log, (std::vector<std::string>{"fill 0", "fill 1", "fill 2"}));
    EXPECT_EQ(dialog.pages[1]->Field()->GetValue(), "b");
    EXPECT_EQ(dialog.GetNotebook()->GetPageText(2), "Page 2");
    for (auto* page : dialog.pages) EXPECT_FALSE(page->IsModified());

    // Filling again shows the model as it is now and forgets earlier edits.
    dialog.pages[0]->Field()->SetValue("typed");
    EXPECT_TRUE(dialog.pages[0]->IsModified());
    model.values[0] = "loaded";
    dialog.FillPages();
    EXPECT_EQ(dialog.pages[0]->Field()->GetValue(), "loaded");
    EXPECT_FALSE(dialog.pages[0]->IsModified());
    // The one entry comes from the SetValue above; FillPages added none.
    EXPECT_EQ(dialog.changed.size(), 1u);  // filling is not an edit
}

TEST_F(PagedDialogTest, ValidationFollowsTheOrderAndStopsAtTheFirstFailure) {
    auto** p = m_dialog->pages;
    m_dialog->SetCheckOrder({p[2], p[0], p[1]});
    // ChangeValue sends no text event, so neither page is marked modified. Check() reads the
    // model, so p[0] can fail only because ValidatePages reads the field into it first.
    p[0]->Field()->ChangeValue(NotebookPage::kBadValue);
    p[1]->Field()->ChangeValue(NotebookPage::kBadValue);
    m_dialog->GetNotebook()->SetSelection(IndexOf(2));

    // Quiet run in the order 2, 0, 1: p[0] is the first failure, and p[1] is never checked even
    // though it is bad.
    EXPECT_EQ(m_dialog->ValidatePages(true), p[0]);
    EXPECT_EQ(Selected(), IndexOf(0));
    EXPECT_EQ(CountOf(m_log, "check 2"), 1);
    EXPECT_EQ(CountOf(m_log, "check 0"), 1);
    EXPECT_EQ(CountOf(m_log, "check 1"), 0);
    EXPECT_LT(std::find(m_log.begin(), m_log.end(), "check 2"),
              std::find(m_log.begin(), m_log.end(), "check 0"));

    // Not quiet: the failing page's message is shown once, with the page in front.
    ShownBox shown;
    CloseNextBox(&shown);
    // Moves away from tab 0 so that bringing it forward again can be seen.
    m_dialog->GetNotebook()->SetSelection(IndexOf(1));
    EXPECT_EQ(m_dialog->ValidatePages(false), p[0]);
    EXPECT_EQ(shown.text, "Page 0 is wrong.");
    EXPECT_EQ(shown.selected, IndexOf(0));

    p[0]->Field()->ChangeValue("fine");
    p[1]->Field()->ChangeValue("fine");
    EXPECT_EQ(m_dialog->ValidatePages(true), nullptr);
}

TEST_F(PagedDialogTest, EditsMarkPagesAndOnlyModifiedPagesAreAppliedInOrder) {
    auto** p = m_dialog->pages;
    m_dialog->SetCheckOrder({p[2], p[1], p[0]});
    // SetValue, unlike ChangeValue, fires the text event that calls NotifyChanged.
    p[0]->Field()->SetValue("zero");  // a real edit: the text event reaches the page
    p[2]->Field()->SetValue("two");
    EXPECT_EQ(m_dialog->changed, (std::vector<IDialogPage*>{p[0], p[2]}));
    EXPECT_TRUE(p[0]->IsModified());
    EXPECT_FALSE(p[1]->IsModified());

    // A failing page keeps everything from being applied.
    p[1]->Field()->ChangeValue(NotebookPage::kBadValue);
    m_log.clear();
    // The failing check shows a message box, which this handler closes.
    OnNextModal([](wxDialog* box) { EndModalDialog(box, wxID_OK); });
    EXPECT_FALSE(m_dialog->CommitPages());
    // p[2] passed its check first, yet nothing is applied once any page fails.
    EXPECT_EQ(CountOf(m_log, "apply 0") + CountOf(m_log, "apply 2"), 0);

    p[1]->Field()->ChangeValue("fine");
    m_log.clear();
    EXPECT_TRUE(m_dialog->CommitPages());
    std::vector<std::string> applied;
    std::copy_if(m_log.begin(), m_log.end(), std::back_inserter(applied),
                 [](const std::string& e) { return e.rfind("apply", 0) == 0; });
    // Only modified pages are applied, in check order: p[2] before p[0], and p[1] not at all.
    EXPECT_EQ(applied, (std::vector<std::string>{"apply 2", "apply 0"}));
    EXPECT_EQ(m_model.values[0], "zero");
    EXPECT_FALSE(p[0]->IsModified());
    EXPECT_FALSE(p[2]->IsModified());
}

TEST_F(PagedDialogTest, AFailedApplyStopsBringsItsPageToTheFrontAndIsReported) {
    auto** p = m_dialog->pages;
    for (auto* page : m_dialog->pages) page->SetModified(true);
    p[1]->applyFails = true;
    m_dialog->GetNotebook()->SetSelection(IndexOf(0));
    ShownBox reported;
    CloseNextBox(&reported);
    // No check order is set, so pages run in the order added: p[0] is applied, then p[1] fails
    // with RC_TIMEOUT and stops the run.
    EXPECT_EQ(m_dialog->ApplyModifiedPages(), p[1]);
    EXPECT_EQ(Selected(), IndexOf(1));
    EXPECT_EQ(reported.selected, IndexOf(1));
    EXPECT_TRUE(
        reported.text.StartsWith("The settings on the page \"Page 1\" were not applied.\n\n"))
        << reported.text;
    EXPECT_EQ(CountOf(m_log, "apply 0"), 1);
    EXPECT_EQ(CountOf(m_log, "apply 2"), 0);
    // An applied page loses its modified mark; the failed page keeps it, so a later commit tries
    // it again.
    EXPECT_FALSE(p[0]->IsModified());
    EXPECT_TRUE(p[1]->IsModified());
}
