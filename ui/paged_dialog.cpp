/*
 * Implements the notebook dialog. Pages are kept in the order they were added, their windows go
 * into the notebook and their edits are routed to PageChanged. Checking, applying and restarting
 * are left to a px::PageSequence, which calls back through the private px::IPageSequenceUi
 * methods. Those callbacks find the IDialogPage behind each sequence page by scanning m_pages.
 */
#include "ui/paged_dialog.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/utils.h>

#include "protocol/result_text.h"
#include "ui/accessible_name.h"
#include "ui/dialog_layout.h"
#include "ui/message_box.h"

CNotebookPage::CNotebookPage(wxWindow* notebook)
    : wxPanel(notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL) {}

// The panel layout is loaded into this window itself. If it is missing, an empty panel is still
// created, so the notebook gets a window.
CNotebookPage::CNotebookPage(wxWindow* notebook, const char* layout) {
    if (!wxXmlResource::Get()->LoadPanel(this, notebook, layout)) {
        ShowMissingLayoutMessage();
        Create(notebook);
        return;
    }
    NameControlsByLabels(this);
}

CPagedDialog::CPagedDialog() : m_sequence(*this) {}

void CPagedDialog::SetNotebook(wxNotebook* notebook) {
    m_notebook = notebook;
    if (notebook && !GetTitle().empty())
        SetAccessibleName(notebook, GetTitle());
}

void CPagedDialog::SetTitle(const wxString& title) {
    CPelnixDialog::SetTitle(title);
    if (m_notebook && !title.empty())
        SetAccessibleName(m_notebook, title);
}

void CPagedDialog::AddPage(IDialogPage* page) {
    m_pages.push_back(page);
    if (m_notebook)
        m_notebook->AddPage(page->GetPageWindow(), page->GetPageTitle());
    // When queued, the fill runs after the change handler below has been set, so any NotifyChanged
    // during the fill reaches PageChanged. Either way, the modified mark is cleared afterwards.
    auto fill = [page] {
        page->FillControls();
        page->SetModified(false);
    };
    if (m_queued)
        CallAfter(fill);
    else
        fill();
    page->SetChangeHandler([this](IDialogPage& changed) {
        // The queued call holds the page by reference, so the page must still exist when the event
        // loop runs it.
        if (m_queued)
            CallAfter([this, &changed] { PageChanged(changed); });
        else
            PageChanged(changed);
    });
    // Until SetCheckOrder is called, every AddPage resets the check order to all pages in the
    // order they were added.
    if (m_order.empty())
        m_sequence.SetCheckOrder({m_pages.begin(), m_pages.end()});
}

void CPagedDialog::SetCheckOrder(std::vector<IDialogPage*> order) {
    m_order = std::move(order);
    m_sequence.SetCheckOrder({m_order.begin(), m_order.end()});
}

std::vector<IDialogPage*> CPagedDialog::GetCheckOrder() const {
    return m_order.empty() ? m_pages : m_order;
}

void CPagedDialog::SetApplyOrder(std::vector<IDialogPage*> order) {
    m_sequence.SetApplyOrder({order.begin(), order.end()});
}

void CPagedDialog::SetApplyButton(wxButton* button) {
    m_apply = button;
    if (m_apply)
        m_apply->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { CommitPages(); });
}

void CPagedDialog::FillPages() {
    for (IDialogPage* page : m_pages) {
        page->FillControls();
        page->SetModified(false);
    }
}

void CPagedDialog::PageChanged(IDialogPage& page) {
    // The sequence is told about the page in front, which may differ from the page that changed;
    // the hook receives the changed one.
    m_sequence.OnPageChanged(GetShownPage());
    OnPageChanged(page);
}

IDialogPage* CPagedDialog::GetShownPage() const {
    // Without a notebook or a selection (for instance before any page was added) the result is
    // null.
    const int index = m_notebook ? m_notebook->GetSelection() : wxNOT_FOUND;
    if (index == wxNOT_FOUND)
        return nullptr;
    wxWindow* shown = m_notebook->GetPage(static_cast<size_t>(index));
    for (IDialogPage* page : m_pages)
        if (page->GetPageWindow() == shown)
            return page;
    return nullptr;
}

IDialogPage* CPagedDialog::PageOf(px::SequencedPage* page) const {
    for (IDialogPage* p : m_pages)
        if (static_cast<px::SequencedPage*>(p) == page)
            return p;
    return nullptr;
}

void CPagedDialog::SelectPage(IDialogPage* page) {
    if (!m_notebook || !page)
        return;
    const int index = m_notebook->FindPage(page->GetPageWindow());
    // The page already shown is not selected again, so no selection events are sent for it.
    if (index != wxNOT_FOUND && index != m_notebook->GetSelection())
        m_notebook->SetSelection(index);
}

IDialogPage* CPagedDialog::ValidatePages(bool quiet) { return PageOf(m_sequence.Validate(quiet)); }

IDialogPage* CPagedDialog::ApplyModifiedPages() { return PageOf(m_sequence.ApplyModified()); }

bool CPagedDialog::CommitPages() { return m_sequence.Apply(); }

bool CPagedDialog::CommitPagesAndEnd() { return m_sequence.Ok(); }

int CPagedDialog::RestartServer(int) { return px::RC_UNSUPPORTED; }

void CPagedDialog::EnableDialog(bool enable) { Enable(enable); }

void CPagedDialog::EnableApply(bool enable) {
    if (m_apply)
        m_apply->Enable(enable);
}

void CPagedDialog::SelectPage(px::SequencedPage& page) { SelectPage(PageOf(&page)); }

void CPagedDialog::ReportApplyFailure(px::SequencedPage& page, int result) {
    IDialogPage* failed = PageOf(&page);
    // A page not found in m_pages gets an empty title in the message.
    const wxString title = failed ? failed->GetPageTitle() : wxString();
    // The px texts are translated when shown. The page title fills the format's field, and the
    // engine's result text follows after a blank line.
    const wxString text = FillTextFields(wxGetTranslation(px::kPageNotApplied), {title}) +
                          "\n\n" + wxGetTranslation(px::ResultCodeMessage(result));
    ShowMessageBox(text, _("Error"), wxOK | wxICON_ERROR, this);
}

bool CPagedDialog::AskRestart() {
    // Any answer other than Yes yields false.
    return ShowMessageBox(wxGetTranslation(px::kRestartQuestion), _("Warning"),
                          wxYES_NO | wxICON_WARNING, this) == wxYES;
}

void CPagedDialog::ReportRestartFailure(int result) {
    const wxString text = wxGetTranslation(px::kRestartNotConfirmed) + "\n\n" +
                          wxGetTranslation(px::ResultCodeMessage(result));
    ShowMessageBox(text, _("Error"), wxOK | wxICON_ERROR, this);
}

// Sleeps the calling thread without running the event loop.
void CPagedDialog::Pause(int ms) { wxMilliSleep(static_cast<unsigned long>(ms)); }

// Ending through EndWith works whether the dialog was shown modally or not.
void CPagedDialog::EndDialog() { EndWith(wxID_OK); }
