#include "config/config_page.h"

#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include "ui/accessible_name.h"
#include "ui/char_filter.h"
#include "ui/dialog_layout.h"
#include "ui/message_box.h"

wxDEFINE_EVENT(EVT_CONFIG_PAGE_CHANGED, wxCommandEvent);

CConfigPagePanel::CConfigPagePanel(wxWindow* parent, const char* layout, const wxString& title)
    : m_title(title) {
    m_loaded = wxXmlResource::Get()->LoadPanel(this, parent, layout);
    if (m_loaded)
        NameControlsByLabels(this);
    if (!m_loaded) {
        ShowMissingLayoutMessage();
        Create(parent);
    }
}

void CConfigPagePanel::MarkModified() {
    m_modified = true;
    PostPageChange(m_target, m_eventType, this);
}

void PostPageChange(wxEvtHandler* target, wxEventType type, wxWindow* source) {
    if (!target)
        return;
    auto* event = new wxCommandEvent(type, source->GetId());
    event->SetEventObject(source);
    wxQueueEvent(target, event);
}

void CConfigPagePanel::ShowError(const char* message) {
    ShowMessageBox(wxGetTranslation(message), _("Error"), wxOK | wxICON_ERROR, this);
}

bool CConfigPagePanel::AskYesNo(const char* message) {
    return ShowMessageBox(wxGetTranslation(message), _("Warning"),
                          wxYES_NO | wxICON_QUESTION, this) == wxYES;
}

void CConfigPagePanel::FocusAndSelect(wxTextCtrl* field) {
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

bool CConfigPagePanel::CheckUi::Reachable(const std::string& host) {
    wxBusyCursor busy;
    return px::PingOnce(host);
}

bool CConfigPagePanel::CheckUi::AskUseAnyway(const char* message) {
    return m_page->AskYesNo(message);
}

px::SystemLanguage CurrentSystemLanguage() {
    using L = px::SystemLanguage;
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
