/*
 * Shows one server's configuration as a notebook of pages and hands Apply, OK and Cancel to
 * m_controller, which receives this dialog at construction. The pages are built on the first init
 * event from a configuration snapshot fetched through the engine. The network page's kind depends
 * on the snapshot, and each page is registered with the controller and given the server key, the
 * engine and this dialog as notify target. The remaining methods carry out dialog-side actions:
 * enabling, page selection, message boxes, pausing and restarting the server through the engine.
 * ShowServerConfigDialog fills the server fields from a node and runs the dialog modally.
 */
#include "config/config_dlg.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include "ui/dialog_layout.h"
#include "ui/message_box.h"
#include "config/language_time_panels.h"
#include "config/name_password_panels.h"
#include "config/network_multi_panels.h"
#include "config/network_panel.h"
#include "protocol/engine.h"
#include "protocol/engine_ui.h"
#include "protocol/result_text.h"
#include "protocol/server_node.h"

using px::ConfigPageKind;

CDlgConfigProperty::CDlgConfigProperty(wxWindow* parent, px::Vide_VID_Dll* engine)
    : m_engine(engine), m_controller(this) {
    // When the layout cannot be loaded, nothing is bound, so no init event builds pages and the
    // buttons do nothing.
    if (!LoadLayout(parent, "IDD_DLG_CONFIG_WIZARD"))
        return;
    m_tabs = Control<wxNotebook>("IDC_TAB");
    m_apply = Control<wxButton>("IDAPPLY");
    Bind(wxEVT_INIT_DIALOG, &CDlgConfigProperty::OnInitDialog, this);
    Bind(EVT_CONFIG_PAGE_CHANGED, &CDlgConfigProperty::OnPageChanged, this);
    if (m_apply)
        m_apply->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Apply(); });
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Ok(); }, wxID_OK);
    // Both Cancel and closing the window go to the controller's Cancel instead of ending the
    // dialog directly.
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { m_controller.Cancel(); }, wxID_CANCEL);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { m_controller.Cancel(); });
}

CDlgConfigProperty::~CDlgConfigProperty() {
    // The notebook owns the pages and deletes them with itself.
}

// Inserting at index 0 puts each page before those added earlier. BuildPages adds Network,
// Language, Password, Time and ServerName, so the tabs read ServerName, Time, Password, Language,
// Network.
CConfigPagePanel* CDlgConfigProperty::Add(ConfigPageKind kind, CConfigPagePanel* page) {
    m_pages[static_cast<int>(kind)] = page;
    page->SetServerKey(m_serverKey);
    page->SetEngine(m_engine);
    page->SetNotifyTarget(this);
    page->SetWizardMode(false);
    m_controller.SetPage(kind, page);
    if (m_tabs)
        m_tabs->InsertPage(0, page, page->GetTitleText(), false);
    return page;
}

void CDlgConfigProperty::BuildPages() {
    // m_built prevents a second init event from building the pages again.
    if (m_built || !m_tabs)
        return;
    m_built = true;
    {
        // The busy cursor lasts only while the snapshot is fetched.
        wxBusyCursor busy;
        px::FetchConfigSnapshot(m_engine, m_serverKey.c_str(), &m_snapshot);
    }
    const px::ConfigSnapshot& s = m_snapshot;
    // Exactly one network page is added, and its kind is chosen from the snapshot.
    switch (px::ChooseNetworkPage(s)) {
    case px::NetworkPageKind::Single: {
        auto* page = new CWizardNetworkPanel(m_tabs);
        page->SetFirmwareVersion(m_firmwareVersion);
        page->Model().FillFrom(s);
        Add(ConfigPageKind::NetworkSingle, page);
        break;
    }
    case px::NetworkPageKind::Several: {
        auto* page = new CWizardNetworkExPanel(m_tabs);
        page->Model().FillFrom(s);
        Add(ConfigPageKind::NetworkSeveral, page);
        break;
    }
    case px::NetworkPageKind::Records: {
        auto* page = new CWizardNetworkAd(m_tabs);
        page->Model().FillFrom(s);
        Add(ConfigPageKind::NetworkRecords, page);
        break;
    }
    }
    auto* language = new CWizardLanguagePanel(m_tabs);
    language->SetCodePage(s.codePage);
    Add(ConfigPageKind::Language, language);

    auto* password = new CWizardPasswordPanel(m_tabs);
    password->SetAdminUser(FromEngineText(m_adminUser));
    Add(ConfigPageKind::Password, password);

    auto* time = new CWizardTimePanel(m_tabs);
    time->SetModelName(m_modelName);
    time->SetFirmwareVersion(m_firmwareVersion);
    time->SetServerZones(s.zones);
    time->SetServerZoneText(s.zoneText);
    // An empty time server in the snapshot is shown as pool.ntp.org.
    time->SetTimeServer(s.timeServer.empty() ? std::string("pool.ntp.org") : s.timeServer);
    // A server not set up yet is put into manual mode.
    time->SetTimeServerMode(s.setupFlag != 0 && s.timeServerFlag != 0);
    time->SetServerClock(s.serverClock, s.readAt);
    time->SuppressMyanmar(true);
    Add(ConfigPageKind::Time, time);

    auto* name = new CWizardServerNamePanel(m_tabs);
    name->SetServerName(FromEngineText(s.serverName));
    Add(ConfigPageKind::ServerName, name);

    // Each page fills its controls once the event loop gets to it.
    for (CConfigPagePanel* page : m_pages)
        if (page)
            page->CallAfter([page] { page->InitPage(); });
    // Tab 0 is the ServerName page, the last one added, which matches the initial focus on its
    // name field.
    m_tabs->SetSelection(0);
    SetInitialFocus(name->FindWindow("IDC_TRM_SVRNAME"));
    if (m_apply)
        m_apply->Disable();
}

void CDlgConfigProperty::OnInitDialog(wxInitDialogEvent& event) {
    event.Skip();
    // The layout's title is a format with one "%s" for the server name.
    SetTitle(FillTextFields(GetLayoutTitle(), {FromEngineText(m_serverName)}));
    BuildPages();
}

void CDlgConfigProperty::OnPageChanged(wxCommandEvent&) {
    // shown stays null when no tab is selected or the selected page is not a CConfigPagePanel.
    int sel = m_tabs ? m_tabs->GetSelection() : wxNOT_FOUND;
    const CConfigPagePanel* shown = nullptr;
    if (sel != wxNOT_FOUND)
        shown = dynamic_cast<CConfigPagePanel*>(m_tabs->GetPage(static_cast<size_t>(sel)));
    m_controller.OnPageChanged(shown);
}

bool CDlgConfigProperty::Apply() { return m_controller.Apply(); }

bool CDlgConfigProperty::Ok() { return m_controller.Ok(); }

void CDlgConfigProperty::EnableDialog(bool enable) { Enable(enable); }

void CDlgConfigProperty::EnableApply(bool enable) {
    if (m_apply)
        m_apply->Enable(enable);
}

void CDlgConfigProperty::SelectPage(ConfigPageKind kind) {
    CConfigPagePanel* page = Page(kind);
    // A kind without a page, or a page not found in the notebook, leaves the selection unchanged.
    int index = page && m_tabs ? m_tabs->FindPage(page) : wxNOT_FOUND;
    if (index != wxNOT_FOUND)
        m_tabs->SetSelection(static_cast<size_t>(index));
}

void CDlgConfigProperty::ReportApplyFailure(ConfigPageKind kind, int result) {
    CConfigPagePanel* page = Page(kind);
    wxString title = page ? page->GetTitleText() : wxString();
    // The translated kPageNotApplied format gets the page title, which is empty when there is no
    // page, followed by the result code's message.
    wxString text = FillTextFields(wxGetTranslation(px::kPageNotApplied), {title}) + "\n\n" +
                    wxGetTranslation(px::ResultCodeMessage(result));
    ShowMessageBox(text, _("Error"), wxOK | wxICON_ERROR, this);
}

bool CDlgConfigProperty::AskRestart() {
    return ShowMessageBox(wxGetTranslation(px::kRestartQuestion), _("Warning"),
                          wxYES_NO | wxICON_WARNING, this) == wxYES;
}

void CDlgConfigProperty::Pause(int ms) { wxMilliSleep(static_cast<unsigned long>(ms)); }

int CDlgConfigProperty::RestartServer(int waitMs) {
    // Without an engine, RC_NO_ENDPOINT is returned instead of a restart.
    return m_engine ? m_engine->RestartServer(m_serverKey.c_str(), waitMs, false, nullptr)
                    : px::RC_NO_ENDPOINT;
}

void CDlgConfigProperty::ReportRestartFailure(int result) {
    wxString text = wxGetTranslation(px::kRestartNotConfirmed) + "\n\n" +
                    wxGetTranslation(px::ResultCodeMessage(result));
    ShowMessageBox(text, _("Error"), wxOK | wxICON_ERROR, this);
}

// wxID_OK from here is the only result that ShowServerConfigDialog turns into kDialogOk.
void CDlgConfigProperty::EndDialog() { EndWith(wxID_OK); }

int ShowServerConfigDialog(wxWindow* parent, px::Vide_VID_Dll* engine, const px::SERVER_NODE& node) {
    CDlgConfigProperty dialog(parent, engine);
    dialog.m_serverName = node.ServerName;
    dialog.m_serverKey = node.MacText;
    dialog.m_modelName = node.ModelName;
    dialog.m_adminUser = node.AdminUser;
    dialog.m_firmwareVersion = node.FirmwareVersion;
    // The engine's parent window points at this dialog while it is modal, and the earlier value is
    // put back afterwards.
    void* previous = engine ? engine->GetParentWindow() : nullptr;
    if (engine)
        engine->SetParentWindow(&dialog);
    int rc = dialog.ShowModal();
    if (engine)
        engine->SetParentWindow(previous);
    return rc == wxID_OK ? px::kDialogOk : px::kDialogCancel;
}
