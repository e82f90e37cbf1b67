// What every page of the server configuration dialog (and of the setup
// wizard, which reuses them) shares on top of the notebook page
// (ui/paged_dialog.h): the layout, the title, the server key, the
// configuration-mode flag and the check UI.
#pragma once

#include <string>

#include <wx/event.h>
#include <wx/string.h>

#include "config/model/network_rules.h"
#include "config/model/page_rules.h"
#include "ui/paged_dialog.h"

namespace px {
class Vide_VID_Dll;
}
class wxTextCtrl;
class wxWindow;

// Sent by the IP settings tabs of the network pages to their page whenever
// their content changes.
wxDECLARE_EVENT(EVT_CONFIG_PAGE_CHANGED, wxCommandEvent);

class CConfigPage : public CNotebookPage {
public:
    // Loads the panel layout `layout` into this page (the common message
    // when it is missing).
    CConfigPage(wxWindow* parent, const char* layout, const wxString& title);

    wxString GetPageTitle() const override { return m_title; }
    void SetServerKey(const std::string& mac) { m_serverKey = mac; }
    const std::string& GetServerKey() const { return m_serverKey; }
    void SetEngine(px::Vide_VID_Dll* engine) { m_engine = engine; }
    // Cleared by the configuration dialog (no wizard navigation).
    void SetWizardMode(bool wizard) { m_wizardMode = wizard; }
    bool IsWizardMode() const { return m_wizardMode; }
    // The pages read their controls as part of their check (ValidatePage),
    // which shows its own messages and asks its own questions.
    void ReadControls() override {}
    bool ShowsOwnMessages() const override { return true; }

protected:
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
        explicit CheckUi(CConfigPage* page) : m_page(page) {}
        bool Reachable(const std::string& host) override;
        bool AskUseAnyway(const char* message) override;

    private:
        CConfigPage* m_page;
    };

    px::Vide_VID_Dll* m_engine = nullptr;
    std::string m_serverKey;

private:
    wxString m_title;
    bool m_wizardMode = true;
};

// Lets only digits and "." be typed into an address field.
void AcceptAddressChars(wxTextCtrl* field);
// Queues a change notification of `type` from `source` to `target` (if any).
void PostPageChange(wxEvtHandler* target, wxEventType type, wxWindow* source);

// The toolkit's system language mapped to the page defaults.
px::SystemLanguage CurrentSystemLanguage();

template <typename T>
T* CConfigPage::Find(const char* name) const {
    return dynamic_cast<T*>(FindWindow(name));
}
