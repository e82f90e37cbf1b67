// Main window construction and menu routing.
#include "ui/dialog_layout.h"
#include "app/main_frame.h"

#include <cstdlib>

#include <wx/icon.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/xrc/xmlres.h>

#include "app/app_services.h"
#include "app/language_selector.h"
#include "app/main_panel.h"
#include "app/modal_close_watch.h"
#include "app/pelnix_app.h"
#include "app/signal_close.h"
#include "ui/close_guard.h"
#include "protocol/engine.h"
#include "protocol/ini_file.h"
#include "protocol/product.h"
#include "protocol/settings.h"

namespace {

// Menu items whose commands the panel carries out.
const char* const kPanelCommands[] = {
    "IDM_OPEN_VIA_BROWSER",  "IDM_OPEN_ADMIN_WEB",        "IDM_OPEN_VIA_EXPLORER",
    "IDM_OPEN_VIA_FTP",      "IDM_DEVICE_DETAILS",        "IDM_CONFIGURE_SETTINGS",
    "IDM_RUN_TORMELIN",      "IDM_RESTART_DEVICE",        "IDM_SHUTDOWN_DEVICE",
    "IDM_MAP_NETWORK_DRIVE", "IDM_UPDATE_FIRMWARE",       "IDM_REFRESH",
    "IDM_WOL_DEVICE",        "IDM_CHECK_SOFTWARE_UPDATE", "IDM_OPEN_SUPPORT_WEB_SITE",
    "IDM_SEARCH_OTHER_NETWORKS", "IDM_EXPORT_LIST",        "IDM_LIVE_LIST",
    "IDM_LIVE_INTERVAL",     "IDM_NOTIFICATIONS",
};

}  // namespace

PelnixMainFrame::PelnixMainFrame(CLanguageSelector* languages, CAppServices* services)
    : wxFrame(nullptr, kFrameId, px::kProgramTitle, wxPoint(0, 0), wxSize(kWidth, kHeight),
              wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX | wxCLIP_CHILDREN, "frame"),
      m_services(services),
      m_languages(languages) {
    // Not resizable: the window manager gets the same minimum and maximum.
    SetSizeHints(GetSize(), GetSize());

    if (wxMenuBar* bar = wxXmlResource::Get()->LoadMenuBar(this, "IDR_TRM_MENU"))
        SetMenuBar(bar);

    wxIcon icon;
    if (wxFileExists("res/GeneralPelnix.png") &&
        icon.LoadFile("res/GeneralPelnix.png", wxBITMAP_TYPE_PNG))
        SetIcon(icon);

    if (wxMenuBar* bar = GetMenuBar()) {
        if (getenv("PELNIX_LANGUAGE") && m_languages) {
            int help = bar->FindMenu(_("Help"));
            if (help != wxNOT_FOUND)
                bar->GetMenu(help)->AppendSubMenu(m_languages->BuildMenu(), _("Language"));
        }
        int tools = bar->FindMenu(_("Tools"));
        if (tools != wxNOT_FOUND && !getenv("PELNIX_NETWORK_DEVICE_MAP")) {
            wxMenu* menu = bar->GetMenu(tools);
            if (wxMenuItem* item = menu->FindChildItem(XRCID("IDM_MAP_NETWORK_DRIVE")))
                menu->Destroy(item);
        }
    }

    SetTitle(TitleForVersion(wxString::FromUTF8(px::GetProgramVersion())));

    for (const char* name : kPanelCommands)
        Bind(wxEVT_MENU, &PelnixMainFrame::OnMenuCommand, this, XRCID(name));
    Bind(wxEVT_MENU, &PelnixMainFrame::OnMenuCommand, this, wxID_ABOUT);
    Bind(wxEVT_MENU, &PelnixMainFrame::OnExitCommand, this, wxID_EXIT);
    Bind(wxEVT_MENU, &PelnixMainFrame::OnLanguage, this, kLanguageMenuFirstId, kLanguageMenuLastId);
    Bind(wxEVT_CLOSE_WINDOW, &PelnixMainFrame::OnClose, this);
    px::app::InnermostModalDialog();  // starts following the modal dialogs
    m_closeWatch = std::make_unique<CModalCloseWatch>(this, [this] { OnCloseRequestWhileModal(); });
}

PelnixMainFrame::~PelnixMainFrame() {
    m_closeWatch.reset();
    // The panel goes before the services it uses.
    DestroyPanel();
}

wxString PelnixMainFrame::TitleForVersion(const wxString& version) {
    wxString shown = version;
    int dot = shown.Find('.', true);
    if (dot != wxNOT_FOUND)
        shown = shown.Left(dot);
    return wxString(px::kProgramTitle) + " " + shown;
}

void PelnixMainFrame::CreatePanel() {
    DestroyPanel();
    if (!m_services || !m_services->IsOpen()) {
        m_ownServices = std::make_unique<CAppServices>();
        m_services = m_ownServices.get();
    }
    m_panel = new CGeneralPelnixDlg(this, GetMenuBar(), *m_services, kPanelId);
    if (px::Vide_VID_Dll* engine = m_panel->GetEngine()) {
        engine->LoadSettings();
        if (engine->Settings().showSystemLanguage) {
            wxString name = m_languages ? m_languages->GetCanonicalName() : wxString();
            ShowMessageBox(name, _("Message"), wxOK | wxCENTRE, this);
        }
    }
    SendSizeEvent();
    m_panel->PostInitialisation();
}

void PelnixMainFrame::DestroyPanel() {
    if (!m_panel)
        return;
    delete m_panel;
    m_panel = nullptr;
    if (m_services)
        m_services->Close();
}

// Menu commands run after the menu's own handling has returned: most open a
// modal dialog, and a command chosen through the accessibility bus would hold
// the bus until that dialog closed.
void PelnixMainFrame::OnMenuCommand(wxCommandEvent& event) {
    const int id = event.GetId();
    CallAfter([this, id] {
        if (m_panel)
            m_panel->OnFrameCommand(id);
    });
}

void PelnixMainFrame::OnLanguage(wxCommandEvent&) {
    CallAfter([this] {
        if (m_languages)
            m_languages->OnLanguageChoice(this);
    });
}

void PelnixMainFrame::OnExitCommand(wxCommandEvent&) {
    // The device store keeps what this run found.
    DestroyPanel();
    CGeneralPelnixApp::EndProcess(false);
}

void PelnixMainFrame::OnCloseRequestWhileModal() {
    wxDialog* modal = px::app::InnermostModalDialog();
    // No dialog: the toolkit closes the window itself. A dialog that guards
    // nothing keeps the request dropped, as it always was.
    ICloseGuard* guard = modal ? CloseGuardOf(modal) : nullptr;
    if (!guard)
        return;
    // During a firmware write the dialog says why nothing closes; otherwise
    // its Cancel path asks, and the window closes once the dialog has ended.
    if (guard->RequestClose(ICloseGuard::Source::MainWindow))
        CallAfter([this] { Close(); });
}

void PelnixMainFrame::OnClose(wxCloseEvent&) {
    DestroyPanel();
    Destroy();
}
