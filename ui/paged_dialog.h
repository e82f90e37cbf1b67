// A dialog whose pages sit in a notebook and share one OK: every page is
// validated in a given order, the first failing one is brought to the front
// (its message shown, its control focused) and nothing is applied; when all
// pass, the modified pages are applied in the same order.
//
//     CConfigDlg::CConfigDlg(wxWindow* parent, PelnixServices& services) {
//         if (!LoadLayout(parent, "IDD_CONFIG"))
//             return;
//         SetNotebook(Control<wxNotebook>("IDC_TAB"));
//         AddPage(new CNetworkPage(GetNotebook(), m_model));   // the notebook owns it
//         ...
//     }
//     void CConfigDlg::OnOk(wxCommandEvent&) { if (CommitPages()) EndWith(wxID_OK); }
#pragma once

#include <vector>

#include <wx/panel.h>
#include <wx/xrc/xmlres.h>

#include "ui/dialog_base.h"
#include "ui/dialog_page.h"

class wxNotebook;


class CPagedDialog : public CPelnixDialog {
public:
    wxNotebook* GetNotebook() const { return m_notebook; }
    const std::vector<IDialogPage*>& GetPages() const { return m_pages; }

    // Adds `page` (whose window is a child of the notebook) as the last tab,
    // titled with its page title, fills its controls and routes its change
    // notification to OnPageChanged(). The notebook owns the window.
    void AddPage(IDialogPage* page);

    // The order pages are validated and applied in; by default the order
    // they were added. Pages left out are neither validated nor applied.
    void SetCheckOrder(std::vector<IDialogPage*> order) { m_order = std::move(order); }
    std::vector<IDialogPage*> GetCheckOrder() const;

    // Fills every page's controls from the model again and clears their
    // modified marks (after the model was loaded or reset).
    void FillPages();

    // Validates the pages in the check order. The first failing page is
    // selected in the notebook and, unless `quiet`, its message shown and its
    // control focused; the remaining pages are not validated. Yields the
    // failing page, or null when every page passed.
    IDialogPage* ValidatePages(bool quiet = false);
    // Applies the modified pages in the check order, clearing their modified
    // mark. Stops at (and selects) the first page whose Apply() fails; yields
    // it, or null when all went through.
    IDialogPage* ApplyModifiedPages();
    // ValidatePages() then ApplyModifiedPages(); true when both went through.
    bool CommitPages();

    // Brings `page` to the front.
    void SelectPage(IDialogPage* page);

protected:
    CPagedDialog() = default;

    // The notebook holding the pages (usually a control of the layout).
    void SetNotebook(wxNotebook* notebook) { m_notebook = notebook; }
    // Runs when a page reported an edit (after it was marked modified).
    virtual void OnPageChanged(IDialogPage& page) {}

private:
    wxNotebook* m_notebook = nullptr;
    std::vector<IDialogPage*> m_pages;
    std::vector<IDialogPage*> m_order;
};

// A notebook page built on the contract: a panel that is a child of the
// notebook. Derive from it, load the panel layout with LoadPageLayout(this,
// "IDD_PAGE_...") and implement the contract.
class CNotebookPage : public wxPanel, public IDialogPage {
public:
    explicit CNotebookPage(wxWindow* notebook);
    wxWindow* GetPageWindow() override { return this; }

protected:
    // The control `name` of the page's layout as a T, or null.
    template <typename T>
    T* Control(const char* name) const {
        return dynamic_cast<T*>(FindWindow(XRCID(name)));
    }
};
