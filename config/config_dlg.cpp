#include "config/config_dlg.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/notebook.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include "ui/dialog_layout.h"
#include "ui/services.h"
#include "config/language_time_panels.h"
#include "config/name_password_panels.h"
#include "config/network_multi_panels.h"
#include "config/network_panel.h"
#include "protocol/engine.h"
#include "protocol/engine_ui.h"
#include "protocol/server_node.h"

using px::ConfigPageKind;

CDlgConfigProperty::CDlgConfigProperty(wxWindow* parent, px::Vide_VID_Dll* engine)
    : m_engine(engine) {
    if (!LoadLayout(parent, "IDD_DLG_CONFIG_WIZARD"))
        return;
    m_tabs = Control<wxNotebook>("IDC_TAB");
    m_apply = Control<wxButton>("IDAPPLY");
    SetNotebook(m_tabs);
    SetApplyButton(m_apply);
    SetQueuedPageEvents(true);
    // Pages the user left alone are not checked: their values are the
    // server's own, and nothing of them is sent.
    SetCheckOnlyModified(true);
    Bind(wxEVT_INIT_DIALOG, &CDlgConfigProperty::OnInitDialog, this);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Ok(); }, wxID_OK);
    // Cancel ends the dialog with OK as well.
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndOnce(); }, wxID_CANCEL);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { EndOnce(); });
}

CDlgConfigProperty::~CDlgConfigProperty() {
    // The notebook owns the pages and deletes them with itself.
}

CConfigPage* CDlgConfigProperty::Add(ConfigPageKind kind, CConfigPage* page) {
    m_pages[static_cast<int>(kind)] = page;
    page->SetServerKey(m_serverKey);
    page->SetEngine(m_engine);
    page->SetWizardMode(false);
    page->SetNeedsRestart(px::IsNetworkPage(kind));
    return page;
}

void CDlgConfigProperty::BuildPages() {
    if (m_built || !m_tabs)
        return;
    m_built = true;
    {
        wxBusyCursor busy;
        px::FetchConfigSnapshot(m_engine, m_serverKey.c_str(), &m_snapshot);
    }
    const px::ConfigSnapshot& s = m_snapshot;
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
    time->SetTimeServer(s.timeServer.empty() ? std::string("pool.ntp.org") : s.timeServer);
    // A server not set up yet is put into manual mode.
    time->SetTimeServerMode(s.setupFlag != 0 && s.timeServerFlag != 0);
    time->SetServerClock(s.serverClock, s.readAt);
    time->SuppressMyanmar(true);
    Add(ConfigPageKind::Time, time);

    auto* name = new CWizardServerNamePanel(m_tabs);
    name->SetServerName(FromEngineText(s.serverName));
    Add(ConfigPageKind::ServerName, name);

    // The tabs in the order the pages are applied; each page fills its
    // controls once the event loop gets to it.
    auto inOrder = [this](const std::vector<ConfigPageKind>& kinds) {
        std::vector<IDialogPage*> pages;
        for (ConfigPageKind kind : kinds)
            if (CConfigPage* page = Page(kind))
                pages.push_back(page);
        return pages;
    };
    for (IDialogPage* page : inOrder(px::ConfigApplyOrder()))
        AddPage(page);
    SetCheckOrder(inOrder(px::ConfigCheckOrder()));
    SetApplyOrder(inOrder(px::ConfigApplyOrder()));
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

bool CDlgConfigProperty::Apply() { return CommitPages(); }

bool CDlgConfigProperty::Ok() { return CommitPagesAndEnd(); }

int CDlgConfigProperty::RestartServer(int waitMs) {
    return m_engine ? m_engine->RestartServer(m_serverKey.c_str(), waitMs, false, nullptr)
                    : px::RC_NO_ENDPOINT;
}

int ShowServerConfigDialog(wxWindow* parent, PelnixServices& services, const px::SERVER_NODE& node) {
    px::Vide_VID_Dll* engine = &services.engine;
    CDlgConfigProperty dialog(parent, engine);
    dialog.m_serverName = node.ServerName;
    dialog.m_serverKey = node.MacText;
    dialog.m_modelName = node.ModelName;
    dialog.m_adminUser = node.AdminUser;
    dialog.m_firmwareVersion = node.FirmwareVersion;
    void* previous = engine ? engine->GetParentWindow() : nullptr;
    if (engine)
        engine->SetParentWindow(&dialog);
    int rc = dialog.ShowModal();
    if (engine)
        engine->SetParentWindow(previous);
    return rc == wxID_OK ? px::kDialogOk : px::kDialogCancel;
}
