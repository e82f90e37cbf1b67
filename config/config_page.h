// What every page of the server configuration dialog (and of the setup
// wizard, which reuses them) shares: the layout, the server key, the
// configuration-mode flag, the modified notification and the check UI.
#pragma once

#include <string>

#include <wx/event.h>
#include <wx/panel.h>
#include <wx/string.h>

#include "config/model/config_controller.h"
#include "config/model/network_rules.h"
#include "config/model/page_rules.h"

namespace px {
class Vide_VID_Dll;
}
class wxTextCtrl;
class wxWindow;

// Sent by a page to its target whenever its content changes.
wxDECLARE_EVENT(EVT_CONFIG_PAGE_CHANGED, wxCommandEvent);

class CConfigPagePanel : public wxPanel, public px::IConfigPage {
public:
    // Loads the panel layout `layout` into this panel (the common message
    // when it is missing).
    CConfigPagePanel(wxWindow* parent, const char* layout, const wxString& title);

    const wxString& GetTitleText() const { return m_title; }
    void SetServerKey(const std::string& mac) { m_serverKey = mac; }
    const std::string& GetServerKey() const { return m_serverKey; }
    void SetEngine(px::Vide_VID_Dll* engine) { m_engine = engine; }
    // Cleared by the configuration dialog (no wizard navigation).
    void SetWizardMode(bool wizard) { m_wizardMode = wizard; }
    bool IsWizardMode() const { return m_wizardMode; }
    // Where change notifications go (null: nowhere, as in the wizard).
    void SetNotifyTarget(wxEvtHandler* target, wxEventType type = EVT_CONFIG_PAGE_CHANGED) {
        m_target = target, m_eventType = type;
    }
    bool IsModified() const override { return m_modified; }
    // Fills the controls from the page's values; the dialog posts it queued.
    virtual void InitPage() = 0;
    bool LayoutLoaded() const { return m_loaded; }

protected:
    void MarkModified();
    void ClearModified() { m_modified = false; }
    // Error box captioned "Error" with an error icon (untranslated message id).
    void ShowError(const char* message);
    // Yes/No question captioned "Warning"; true for Yes.
    bool AskYesNo(const char* message);
    // Focuses a text field and selects its text.
    static void FocusAndSelect(wxTextCtrl* field);
    template <typename T>
    T* Find(const char* name) const;

    // Pings and questions of the network checks, shown over this page.
    class CheckUi : public px::INetworkCheckUi {
    public:
        explicit CheckUi(CConfigPagePanel* page) : m_page(page) {}
        bool Reachable(const std::string& host) override;
        bool AskUseAnyway(const char* message) override;

    private:
        CConfigPagePanel* m_page;
    };

    px::Vide_VID_Dll* m_engine = nullptr;
    std::string m_serverKey;

private:
    wxString m_title;
    bool m_wizardMode = true;
    bool m_modified = false;
    bool m_loaded = false;
    wxEvtHandler* m_target = nullptr;
    wxEventType m_eventType = EVT_CONFIG_PAGE_CHANGED;
};

// Lets only digits and "." be typed into an address field.
void AcceptAddressChars(wxTextCtrl* field);
// Queues a change notification of `type` from `source` to `target` (if any).
void PostPageChange(wxEvtHandler* target, wxEventType type, wxWindow* source);

// The toolkit's system language mapped to the page defaults.
px::SystemLanguage CurrentSystemLanguage();

template <typename T>
T* CConfigPagePanel::Find(const char* name) const {
    return dynamic_cast<T*>(FindWindow(name));
}
