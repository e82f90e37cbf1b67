#include "ui/paged_dialog.h"

#include <wx/notebook.h>

CNotebookPage::CNotebookPage(wxWindow* notebook)
    : wxPanel(notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL) {}

void CPagedDialog::AddPage(IDialogPage* page) {
    m_pages.push_back(page);
    if (m_notebook)
        m_notebook->AddPage(page->GetPageWindow(), page->GetPageTitle());
    page->FillControls();
    page->SetModified(false);
    page->SetChangeHandler([this](IDialogPage& changed) { OnPageChanged(changed); });
}

std::vector<IDialogPage*> CPagedDialog::GetCheckOrder() const {
    return m_order.empty() ? m_pages : m_order;
}

void CPagedDialog::SelectPage(IDialogPage* page) {
    if (!m_notebook || !page)
        return;
    const int index = m_notebook->FindPage(page->GetPageWindow());
    if (index != wxNOT_FOUND && index != m_notebook->GetSelection())
        m_notebook->SetSelection(index);
}

IDialogPage* CPagedDialog::ValidatePages(bool quiet) {
    for (IDialogPage* page : GetCheckOrder()) {
        // Quietly first, so the page is in front before its message shows.
        if (page->ValidatePage(true).Ok())
            continue;
        SelectPage(page);
        if (!quiet)
            page->ValidatePage(false);
        return page;
    }
    return nullptr;
}

IDialogPage* CPagedDialog::ApplyModifiedPages() {
    for (IDialogPage* page : GetCheckOrder()) {
        if (!page->IsModified())
            continue;
        if (!page->Apply()) {
            SelectPage(page);
            return page;
        }
        page->SetModified(false);
    }
    return nullptr;
}

bool CPagedDialog::CommitPages() {
    return !ValidatePages() && !ApplyModifiedPages();
}
