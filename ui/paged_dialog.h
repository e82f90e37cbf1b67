// A dialog whose pages sit in a notebook and share Apply, OK and Cancel. The
// pages are checked in one order, the first failing one brought to the front
// (its message shown, its control focused) and nothing applied; when all
// pass, the modified pages are applied in the apply order (by default the
// check order). A page whose request fails stops it: brought to the front and
// reported ("The settings on the page ... were not applied." with the
// engine's message). When an applied page needs a restart, the restart
// question follows. The sequencing itself is px::PageSequence
// (pages/page_sequence.h).
//
//     CConfigDlg::CConfigDlg(wxWindow* parent, PelnixServices& services) {
//         if (!LoadLayout(parent, "IDD_CONFIG"))
//             return;
//         SetNotebook(Control<wxNotebook>("IDC_TAB"));
//         AddPage(new CNetworkPage(GetNotebook(), m_model));   // the notebook owns it
//         ...
//     }
//     void CConfigDlg::OnOk(wxCommandEvent&) { CommitPagesAndEnd(); }
#pragma once

#include <vector>

#include <wx/panel.h>
#include <wx/xrc/xmlres.h>

#include "pages/page_sequence.h"
#include "ui/dialog_base.h"
#include "ui/dialog_page.h"

class wxButton;
class wxNotebook;

class CPagedDialog : public CPelnixDialog, private px::IPageSequenceUi {
public:
    wxNotebook* GetNotebook() const { return m_notebook; }
    void SetTitle(const wxString& title) override;
    const std::vector<IDialogPage*>& GetPages() const { return m_pages; }

    // Adds `page` (whose window is a child of the notebook) as the last tab,
    // titled with its page title, fills its controls and routes its change
    // notification to OnPageChanged(). The notebook owns the window.
    void AddPage(IDialogPage* page);

    // The order pages are checked in; by default the order they were added.
    // Pages left out are neither checked nor applied.
    void SetCheckOrder(std::vector<IDialogPage*> order);
    std::vector<IDialogPage*> GetCheckOrder() const;
    // The order modified pages are applied in; by default the check order.
    void SetApplyOrder(std::vector<IDialogPage*> order);
    // Only modified pages are checked (the others hold what the server has).
    void SetCheckOnlyModified(bool only) { m_sequence.SetCheckOnlyModified(only); }

    // Fills every page's controls from the model again and clears their
    // modified marks (after the model was loaded or reset).
    void FillPages();

    // Checks the pages in the check order. The first failing page is
    // selected in the notebook and, unless `quiet`, its message shown and its
    // control focused; the remaining pages are not checked. Yields the
    // failing page, or null when every page passed.
    IDialogPage* ValidatePages(bool quiet = false);
    // Applies the modified pages in the apply order, clearing their modified
    // mark. Stops at (selects and reports) the first page whose Apply()
    // fails; yields it, or null when all went through.
    IDialogPage* ApplyModifiedPages();
    // What Apply does: ValidatePages(), ApplyModifiedPages(), then the
    // restart question when an applied page needs a restart (Yes restarts the
    // server and ends the dialog). True when everything was applied.
    bool CommitPages();
    // What OK does: CommitPages(), then the dialog ends with wxID_OK.
    bool CommitPagesAndEnd();
    // Ends the dialog with wxID_OK once, however often asked.
    void EndOnce() { m_sequence.End(); }

    // Brings `page` to the front.
    void SelectPage(IDialogPage* page);
    // The page in front, or null.
    IDialogPage* GetShownPage() const;

protected:
    CPagedDialog();

    // The notebook holding the pages (usually a control of the layout).
    // The notebook is named after the dialog's title for screen readers (and
    // renamed with it).
    void SetNotebook(wxNotebook* notebook);
    // The Apply button: pressing it runs CommitPages(); it is enabled while
    // the page in front is modified, and disabled once everything is applied.
    void SetApplyButton(wxButton* button);
    // Pages are filled, and their change notifications handled, from the
    // event loop rather than at once (the toolkit finishes the event that
    // caused them first).
    void SetQueuedPageEvents(bool queued) { m_queued = queued; }
    // Runs when a page reported an edit (after it was marked modified).
    virtual void OnPageChanged(IDialogPage& page) {}
    // Restarts the dialog's server after pages that need it were applied,
    // waiting up to `waitMs`. The default has no server to restart.
    int RestartServer(int waitMs) override;

private:
    void PageChanged(IDialogPage& page);
    IDialogPage* PageOf(px::SequencedPage* page) const;
    // px::IPageSequenceUi
    void EnableDialog(bool enable) override;
    void EnableApply(bool enable) override;
    void SelectPage(px::SequencedPage& page) override;
    void ReportApplyFailure(px::SequencedPage& page, int result) override;
    bool AskRestart() override;
    void Pause(int ms) override;
    void ReportRestartFailure(int result) override;
    void EndDialog() override;

    wxNotebook* m_notebook = nullptr;
    wxButton* m_apply = nullptr;
    std::vector<IDialogPage*> m_pages;
    std::vector<IDialogPage*> m_order;
    px::PageSequence m_sequence;
    bool m_queued = false;
};

// A notebook page built on the contract: a panel that is a child of the
// notebook. Derive from it, load the panel layout with LoadPageLayout(this,
// "IDD_PAGE_...") (or name the layout to the constructor: the page is then
// the layout's panel itself) and implement the contract.
class CNotebookPage : public wxPanel, public IDialogPage {
public:
    explicit CNotebookPage(wxWindow* notebook);
    // Creates the page from the panel layout `layout` (the missing-layout
    // message and an empty panel when it is missing).
    CNotebookPage(wxWindow* notebook, const char* layout);
    wxWindow* GetPageWindow() override { return this; }

protected:
    // The control `name` of the page's layout as a T, or null.
    template <typename T>
    T* Control(const char* name) const {
        return dynamic_cast<T*>(FindWindow(XRCID(name)));
    }
};
