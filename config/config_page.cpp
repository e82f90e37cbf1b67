/*
 * Shared helpers for the configuration pages: message boxes shown over the page, a queued change
 * notification, the ping-and-ask check UI, and the mapping of the toolkit's system language onto
 * the page defaults.
 */
#include "config/config_page.h"

#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "ui/char_filter.h"
#include "ui/dialog_layout.h"
#include "ui/message_box.h"

wxDEFINE_EVENT(EVT_CONFIG_PAGE_CHANGED, wxCommandEvent);

CConfigPage::CConfigPage(wxWindow* parent, const char* layout, const wxString& title)
    : CNotebookPage(parent, layout), m_title(title) {}

// Returns before allocating when there is no target. `source` must not be null, since its id and
// pointer go into the event, which wxQueueEvent takes over and delivers later from the event loop.
void PostPageChange(wxEvtHandler* target, wxEventType type, wxWindow* source) {
    if (!target)
        return;
    auto* event = new wxCommandEvent(type, source->GetId());
    event->SetEventObject(source);
    wxQueueEvent(target, event);
}

void CConfigPage::ShowError(const char* message) {
    ShowMessageBox(wxGetTranslation(message), _("Error"), wxOK | wxICON_ERROR, this);
}

bool CConfigPage::AskYesNo(const char* message) {
    return ShowMessageBox(wxGetTranslation(message), _("Warning"),
                          wxYES_NO | wxICON_QUESTION, this) == wxYES;
}

void CConfigPage::FocusAndSelect(wxTextCtrl* field) {
    if (!field)
        return;
    field->SetFocus();
    field->SelectAll();
}

void AcceptAddressChars(wxTextCtrl* field) {
    if (!field)
        return;
    AcceptOnlyChars(field, "0123456789.");
}

bool CConfigPage::CheckUi::Reachable(const std::string& host) {
    // The busy cursor shows only while the single ping runs and is restored when `busy` leaves
    // scope.
    wxBusyCursor busy;
    return px::PingOnce(host);
}

bool CConfigPage::CheckUi::AskUseAnyway(const char* message) {
    return m_page->AskYesNo(message);
}

px::SystemLanguage CurrentSystemLanguage() {
    using L = px::SystemLanguage;
    // Traditional and generic Chinese share one value and simplified Chinese has its own. Every
    // unlisted language, including regional variants of the listed ones, maps to Other.
    switch (wxLocale::GetSystemLanguage()) {
    case wxLANGUAGE_CHINESE:
    case wxLANGUAGE_CHINESE_HONGKONG:
    case wxLANGUAGE_CHINESE_TAIWAN: return L::Chinese;
    case wxLANGUAGE_CHINESE_SIMPLIFIED: return L::ChineseSimplified;
    case wxLANGUAGE_FRENCH: return L::French;
    case wxLANGUAGE_GERMAN: return L::German;
    case wxLANGUAGE_ITALIAN: return L::Italian;
    case wxLANGUAGE_SPANISH: return L::Spanish;
    case wxLANGUAGE_JAPANESE: return L::Japanese;
    case wxLANGUAGE_KOREAN: return L::Korean;
    case wxLANGUAGE_RUSSIAN: return L::Russian;
    default: return L::Other;
    }
}
