// Main panel: selection, enabling, mnemonics and the commands on the selected
// server.
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/numdlg.h>
#include <wx/xrc/xmlres.h>

#include "app/aux_dialogs.h"
#include "ui/bitmap_button.h"
#include "app/dialog_host.h"
#include "app/main_panel.h"
#include "ui/process_launch.h"
#include "ui/trace.h"
#include "ui/wait_dlg.h"
#include "net/ui/update_check_threads.h"
#include "protocol/engine.h"
#include "protocol/product.h"
#include "wol/ui/wol_dlg.h"

using px::app::kColAddress;
using px::app::kColMac;
using px::app::kColName;

// The support page that DoSupportWebSite hands to the URL opener.
const char CGeneralPelnixDlg::kSupportWebSite[] = "https://www.pelnix.net/support/";

// ---- selection and enabling -----------------------------------------------

long CGeneralPelnixDlg::GetSelectedRow() const {
    // Gives -1 while the list control does not exist, so each caller's `row < 0` check also covers
    // a panel whose list has not been created yet.
    return m_list ? m_list->GetSelectedRow() : -1;
}

// Fills only the out-parameters that are non-null, so callers pass nullptr for fields they do not
// need. The texts are the cells as the list shows them. With no selected row nothing is written
// and the result is false.
bool CGeneralPelnixDlg::SelectedServer(wxString* mac, wxString* name, wxString* address) const {
    long row = GetSelectedRow();
    if (row < 0)
        return false;
    if (mac)
        *mac = m_list->GetItemText(row, kColMac);
    if (name)
        *name = m_list->GetItemText(row, kColName);
    if (address)
        *address = m_list->GetItemText(row, kColAddress);
    return true;
}

// No row gives 0. An offline row gets only kActDetails. A row the engine answers for gets the
// engine's capability mask. Anything else falls back to kDefaultActionMask: no engine, a row past
// the end, or a capability query that fails.
int CGeneralPelnixDlg::ActionMaskOf(long row) const {
    if (row < 0)
        return 0;
    // An offline server keeps only the details of its last reply.
    if (IsRowOffline(row))
        return px::app::kActDetails;
    int mask = 0;
    // The bounds check comes before GetItemText, so a stale row index never reads past the list.
    if (m_engine && row < m_list->GetItemCount() &&
        m_engine->GetServerCapabilities(m_list->GetItemText(row, kColMac).utf8_str(), &mask) ==
            px::RC_OK)
        return mask;
    return px::app::kDefaultActionMask;
}

// The menu is matched by its translated title, so menuTitle must be the untranslated source text.
// A missing menu bar or menu gives null, and callers then skip that item.
wxMenuItem* CGeneralPelnixDlg::FindMenuItem(const char* menuTitle, const char* name) const {
    if (!m_menuBar)
        return nullptr;
    int menu = m_menuBar->FindMenu(wxGetTranslation(menuTitle));
    if (menu == wxNOT_FOUND)
        return nullptr;
    return m_menuBar->GetMenu(menu)->FindChildItem(XRCID(name));
}

// While a search runs, any selection is undone at once and the actions are left as they are.
void CGeneralPelnixDlg::OnSelectionChange(wxDataViewEvent&) {
    if (IsSearching()) {
        // Rows cannot be picked while the search runs.
        m_list->UnselectAll();
        return;
    }
    // While the Cancel button is disabled, selection changes do not touch the action controls.
    wxWindow* cancel = FindWindow(wxID_CANCEL);
    if (cancel && !cancel->IsEnabled())
        return;
    UpdateActions(GetSelectedRow());
}

// Works out the row's mask and makes that row the only selected one. Each ControlState from
// ActionStates(mask) then enables or disables a button (no menu) or a menu item. Controls or items
// that cannot be found are skipped. Last, the offline tool tips follow the row.
void CGeneralPelnixDlg::UpdateActions(long row) {
    int mask = ActionMaskOf(row);
    // This selection step is why EnableControls passing row 0 also selects the first row when
    // nothing was selected. A row of -1 or out of range leaves the selection unchanged.
    if (row >= 0 && row < m_list->GetItemCount() && GetSelectedRow() != row)
        m_list->SelectOnly(row);
    for (const px::app::ControlState& s : px::app::ActionStates(mask)) {
        if (!s.menu) {
            if (wxWindow* w = FindControl(s.name.c_str()))
                w->Enable(s.enabled);
        } else if (wxMenuItem* item = FindMenuItem(s.menu, s.name.c_str())) {
            item->Enable(s.enabled);
        }
    }
    UpdateOfflineTips(row);
}

// Buttons in kAlwaysSwitchedButtons and menu items in kAlwaysSwitchedMenuItems simply follow
// `enable`. The per-row actions are greyed only when disabling. When enabling, they are rebuilt
// from the selection: an empty list disables the action buttons, otherwise the selected row (or
// row 0) goes through UpdateActions.
void CGeneralPelnixDlg::EnableControls(bool enable) {
    for (const char* name : px::app::kAlwaysSwitchedButtons) {
        if (wxWindow* w = FindControl(name))
            w->Enable(enable);
    }
    if (m_menuBar) {
        // Enabling does not switch the action targets on here, because only UpdateActions knows
        // which of them the row's mask allows.
        if (!enable) {
            for (int i = 0; i < px::app::kActionTargetCount; ++i) {
                const px::app::ActionTarget& t = px::app::kActionTargets[i];
                if (!t.menu)
                    continue;
                if (wxMenuItem* item = FindMenuItem(t.menu, t.name))
                    item->Enable(false);
            }
        }
        for (const px::app::MenuRef& ref : px::app::kAlwaysSwitchedMenuItems) {
            if (wxMenuItem* item = FindMenuItem(ref.menu, ref.name))
                item->Enable(enable);
        }
    }
    if (enable) {
        if (m_list->GetItemCount() == 0) {
            for (const char* name : px::app::kActionButtons) {
                if (wxWindow* w = FindControl(name))
                    w->Enable(false);
            }
        } else {
            long row = GetSelectedRow();
            UpdateActions(row >= 0 ? row : 0);
        }
    }
    // Recorded last, so ControlsEnabled reports the state the controls were just put in.
    m_controlsEnabled = enable;
}

// ---- input -------------------------------------------------------------------

void CGeneralPelnixDlg::OnListActivated(wxDataViewEvent& event) {
    // A double click or Return on a row connects to its server.
    if (event.GetItem().IsOk() && m_list->ItemToRow(event.GetItem()) >= 0)
        CallAfter([this]() { DoConnect(); });
}

// Handles Alt+key mnemonics for five buttons. Keys without Alt and key codes above 254 are passed
// on untouched. The buttons are tried in the order listed, and disabled or missing ones are
// skipped. If two labels share a mnemonic, the earlier button in the list wins.
void CGeneralPelnixDlg::OnKeyDown(wxKeyEvent& event) {
    int key = event.GetKeyCode();
    if (!event.AltDown() || key > 254) {
        event.Skip();
        return;
    }
    for (const char* name : {"IDC_BTN_CONNECT", "IDC_BTN_CONFIG", "IDC_BTN_DETAIL",
                             "IDC_BTN_REFRESH", "wxID_CANCEL"}) {
        wxWindow* button = FindControl(name);
        if (!button || !button->IsEnabled())
            continue;
        if (px::app::MnemonicMatches(std::string(button->GetLabel().utf8_str()), key)) {
            wxCommandEvent click(wxEVT_BUTTON, button->GetId());
            click.SetEventObject(button);
            // The click is queued rather than handled here, so OnButton runs after this key
            // handler has returned.
            wxPostEvent(this, click);
            return;
        }
    }
    // Keys that match no enabled button are skipped on so other handlers still receive them.
    event.Skip();
}

// The dynamic_cast makes ids of windows that are not VumoBitmapButton do nothing.
void CGeneralPelnixDlg::ResetButtonPicture(int id) {
    if (auto* button = dynamic_cast<VumoBitmapButton*>(FindWindow(id)))
        button->SetState(0);
}

// Cancel goes straight to DoExit without resetting any picture. Every other id first returns its
// button to state 0; ids not listed below stop after that reset.
void CGeneralPelnixDlg::OnButton(wxCommandEvent& event) {
    int id = event.GetId();
    if (id == wxID_CANCEL) {
        DoExit();
        return;
    }
    ResetButtonPicture(id);
    if (id == XRCID("IDC_BTN_CONNECT"))
        DoConnect();
    else if (id == XRCID("IDC_BTN_SHAREFOLDER"))
        DoOpenFileManager();
    else if (id == XRCID("IDC_BTN_CONFIG"))
        DoConfigure();
    else if (id == XRCID("IDC_BTN_DETAIL"))
        DoDetails();
    else if (id == XRCID("IDC_BTN_REFRESH"))
        RefreshServers();
}

// Maps menu ids to the same actions the buttons and other commands use. Both the browser and the
// admin-web ids connect. Unknown ids are ignored.
void CGeneralPelnixDlg::OnFrameCommand(int id) {
    if (id == XRCID("IDM_OPEN_VIA_BROWSER") || id == XRCID("IDM_OPEN_ADMIN_WEB"))
        DoConnect();
    else if (id == XRCID("IDM_OPEN_VIA_EXPLORER"))
        DoOpenFileManager();
    else if (id == XRCID("IDM_OPEN_VIA_FTP"))
        DoOpenFtp();
    else if (id == XRCID("IDM_DEVICE_DETAILS"))
        DoDetails();
    else if (id == XRCID("IDM_CONFIGURE_SETTINGS"))
        DoConfigure();
    else if (id == XRCID("IDM_RUN_TORMELIN")) {
        // The wizard command needs the selected row's MAC, so with no selection nothing happens.
        wxString mac;
        if (SelectedServer(&mac, nullptr, nullptr))
            DoSetupWizard(mac);
    } else if (id == XRCID("IDM_RESTART_DEVICE"))
        DoRestart();
    else if (id == XRCID("IDM_SHUTDOWN_DEVICE"))
        DoShutdown();
    else if (id == XRCID("IDM_MAP_NETWORK_DRIVE"))
        DoMapNetworkDrive();
    else if (id == XRCID("IDM_UPDATE_FIRMWARE"))
        DoFirmwareUpdate();
    else if (id == XRCID("IDM_REFRESH"))
        RefreshServers();
    else if (id == XRCID("IDM_SEARCH_OTHER_NETWORKS"))
        DoSearchOtherNetworks();
    else if (id == XRCID("IDM_EXPORT_LIST"))
        DoExportList();
    else if (id == XRCID("IDM_LIVE_LIST") || id == XRCID("IDM_NOTIFICATIONS")) {
        // Both toggles copy the current settings, flip one flag and apply them with save set, so
        // every other field keeps its value.
        px::LiveListSettings s = GetLiveSettings();
        if (id == XRCID("IDM_LIVE_LIST"))
            s.enabled = !s.enabled;
        else
            s.notifications = !s.notifications;
        ApplyLiveSettings(s, true);
    } else if (id == XRCID("IDM_LIVE_INTERVAL")) {
        px::LiveListSettings s = GetLiveSettings();
        // wxGetNumberFromUser returns -1 when the user cancels or the entry is outside the bounds,
        // which the `value > 0` check below treats as "leave the interval as it is".
        long value = wxGetNumberFromUser(
            _("Seconds from one background search of the list to the next (10 to 600):"),
            _("Seconds:"), _("Keep the List Up to Date"), s.intervalS,
            px::LiveListSettings::kMinIntervalS, px::LiveListSettings::kMaxIntervalS, this);
        if (value > 0) {
            s.intervalS = static_cast<int>(value);
            ApplyLiveSettings(s, true);
        }
    }
    else if (id == XRCID("IDM_WOL_DEVICE"))
        DoWakeOnLan();
    else if (id == XRCID("IDM_CHECK_SOFTWARE_UPDATE"))
        DoCheckForUpdate();
    else if (id == XRCID("IDM_OPEN_SUPPORT_WEB_SITE"))
        DoSupportWebSite();
    else if (id == wxID_ABOUT)
        DoAbout();
}

// ---- actions -----------------------------------------------------------------

void CGeneralPelnixDlg::ShowResultMessage(int code, const wxString& serverName) {
    // Only RC_UNSUPPORTED and RC_TIMEOUT produce a box. Every other code, RC_OK included, returns
    // silently, so callers may pass any result.
    wxString text;
    if (code == px::RC_UNSUPPORTED)
        text = _("The operation is not supported.");
    else if (code == px::RC_TIMEOUT)
        text = _("Failed to get response from the server.");
    else
        return;
    wxMessageBox(text, serverName, wxOK | wxICON_INFORMATION, this);
}

// Returns RC_UNKNOWN when nothing is selected. Returns RC_UNSUPPORTED when the needed dialog is
// absent or there is no engine; neither case shows a message. With `what` null the result is
// returned without a trace or message, which is how DoOpenFtp and DoMapNetworkDrive stay quiet.
int CGeneralPelnixDlg::RunOnSelected(const ServerCall& call) {
    wxString mac, name;
    if (!SelectedServer(&mac, &name, nullptr))
        return px::RC_UNKNOWN;
    // Refreshes and reselects before running, so the controls match the row the command acts on.
    UpdateActions(GetSelectedRow());
    if (call.needs >= 0 &&
        !m_dialogHost->HasDialog(static_cast<CPelnixDialogHost::Dialog>(call.needs)))
        return px::RC_UNSUPPORTED;
    // A named string keeps the UTF-8 bytes alive for the whole engine call that receives the
    // pointer.
    const std::string key(mac.utf8_str());
    int rc = m_engine ? call.run(*m_engine, key.c_str()) : px::RC_UNSUPPORTED;
    if (!call.what)
        return rc;
    wxLogTrace(px::app::kTraceRequests, "%s of %s: %d", call.what, mac, rc);
    // For example, a restart returning RC_OK shows its okText, and one returning RC_TIMEOUT shows
    // the no-response box. Details returning RC_OK has no okText, so it reaches ShowResultMessage,
    // which shows nothing.
    if (rc == px::RC_OK && !call.okText.empty())
        wxMessageBox(call.okText, name, wxOK | wxICON_INFORMATION, this);
    else
        ShowResultMessage(rc, name);
    return rc;
}

// m_noAskAgain is overwritten from the dialog's check box whatever the answer, even when the user
// cancels. Once it is set, DoConnect stops asking.
bool CGeneralPelnixDlg::AskSetupNow(long row) {
    CAskInitSetupDlg ask(this, px::kProductTitle);
    ask.SetServerName(m_list->GetItemText(row, kColName));
    ask.SetServerAddress(m_list->GetItemText(row, kColAddress));
    const int answer = ask.ShowModal();
    m_noAskAgain = ask.GetNoAskAgain();
    return answer == wxID_OK;
}

// If there is no engine or the initialised flag cannot be read, setup goes ahead without a
// question. A nonzero flag asks whether to set up again. A zero flag shows the welcome dialog.
bool CGeneralPelnixDlg::ConfirmSetup(const wxString& mac, const wxString& name) {
    int flag = 0;
    if (!m_engine || m_engine->GetInitializedFlag(mac.utf8_str(), &flag) != px::RC_OK)
        return true;
    if (flag != 0)
        return wxMessageBox(_("The server has been configured already. Do you want to set it "
                              "up again?"),
                            name, wxYES_NO | wxICON_QUESTION, this) == wxYES;
    CWelcomeInitDlg welcome;
    return welcome.ShowModal() == wxID_OK;
}

// A server whose flag reads 0, while "do not ask again" is off, gets the set-up question instead
// of a connection. Otherwise the engine opens its web admin. If that fails, or there is no engine,
// the address is opened as a plain URL.
void CGeneralPelnixDlg::DoConnect() {
    wxString mac, name, address;
    if (!SelectedServer(&mac, &name, &address))
        return;
    wxLogTrace(px::app::kTraceRequests, "connect %s", mac);
    if (m_engine) {
        int flag = 0;
        if (m_engine->GetInitializedFlag(mac.utf8_str(), &flag) == px::RC_OK && flag == 0 &&
            !m_noAskAgain) {
            // Both dialogs must be accepted before the wizard runs. ConfirmSetup reads the flag
            // again and, since it is 0 here, shows the welcome notice.
            if (AskSetupNow(GetSelectedRow()) && ConfirmSetup(mac, name)) {
                UpdateActions(GetSelectedRow());
                int rc = m_engine->RunSetupWizard(mac.utf8_str(), nullptr, false);
                wxLogTrace(px::app::kTraceRequests, "setup of %s: %d", mac, rc);
            }
            // Returns even when the user declines, so declining the set-up never opens the web
            // page.
            return;
        }
        if (m_engine->OpenWebAdmin(mac.utf8_str()) == px::RC_OK)
            return;
    }
    m_urlOpener->OpenUrl("http://" + std::string(address.utf8_str()));
}

void CGeneralPelnixDlg::DoOpenFileManager() {
    wxString address;
    if (!SelectedServer(nullptr, nullptr, &address))
        return;
    UpdateActions(GetSelectedRow());
    // The file manager when it is installed, else whatever the desktop opens
    // smb:// addresses with. Failures are not reported.
    bool haveNautilus = !px::app::FindProgram("nautilus").empty();
    // With nautilus installed the whole command is spawned detached. Otherwise only its last
    // element is handed to the URL opener. An empty command starts nothing.
    std::vector<std::string> cmd =
        px::app::FileManagerCommand(std::string(address.utf8_str()), haveNautilus);
    bool started = false;
    if (!cmd.empty())
        started = haveNautilus ? px::app::SpawnDetached(cmd) : m_urlOpener->OpenUrl(cmd.back());
    wxLogTrace(px::app::kTraceRequests, "file manager for %s: %s", address,
               started ? "started" : "not started");
}

void CGeneralPelnixDlg::DoOpenFtp() {
    // The engine's FTP call has no result here; OK is always returned. With `what` null there is
    // no trace or message either way.
    RunOnSelected({nullptr, kNoDialog, [](px::Vide_VID_Dll& e, const char* mac) {
                       e.OpenFtp(mac);
                       return static_cast<int>(px::RC_OK);
                   }});
}

void CGeneralPelnixDlg::DoDetails() {
    // For an offline row the engine shows the details kept from its last reply, the only action
    // ActionMaskOf leaves such a row.
    if (IsRowOffline(GetSelectedRow())) {
        RunOnSelected({"last details", kNoDialog, [](px::Vide_VID_Dll& e, const char* mac) {
                           return e.ShowLastServerDetails(mac);
                       }});
        return;
    }
    RunOnSelected({"details", kNoDialog, [](px::Vide_VID_Dll& e, const char* mac) {
                       return e.ShowServerDetails(mac);
                   }});
}

// Without kConfigDialog in the dialog host, RunOnSelected returns RC_UNSUPPORTED before the engine
// is called.
void CGeneralPelnixDlg::DoConfigure() {
    RunOnSelected({"configuration", CPelnixDialogHost::kConfigDialog,
                   [](px::Vide_VID_Dll& e, const char* mac) { return e.OpenConfigDialog(mac); }});
}

// The row is found by exact MAC text. A MAC not in the list does nothing. When FindServer fails,
// the model check is skipped and the wizard goes on to the confirmation.
void CGeneralPelnixDlg::DoSetupWizard(const wxString& mac) {
    long row = -1;
    for (long i = 0; i < m_list->GetItemCount(); ++i) {
        if (m_list->GetItemText(i, kColMac) == mac) {
            row = i;
            break;
        }
    }
    if (row < 0)
        return;
    wxString name = m_list->GetItemText(row, kColName);
    // node is only read when FindServer returns a value of 0 or more.
    px::SERVER_NODE node;
    if (m_engine && m_engine->FindServer(mac.utf8_str(), &node) >= 0 &&
        !m_dialogHost->CanRunSetupWizard(node.InternalModel))
        return;  // like Configure: nothing to show until the wizard is there
    if (!ConfirmSetup(mac, name))
        return;
    int rc =
        m_engine ? m_engine->RunSetupWizard(mac.utf8_str(), nullptr, true) : px::RC_UNSUPPORTED;
    wxLogTrace(px::app::kTraceRequests, "setup wizard of %s: %d", mac, rc);
    ShowResultMessage(rc, name);
}

// The okText is shown only when the engine returns RC_OK; other codes go through
// ShowResultMessage.
void CGeneralPelnixDlg::DoRestart() {
    RunOnSelected({"restart", kNoDialog,
                   [](px::Vide_VID_Dll& e, const char* mac) { return e.RestartFromList(mac); },
                   _("The system is rebooting, please wait for a while.")});
}

void CGeneralPelnixDlg::DoShutdown() {
    RunOnSelected({"shutdown", kNoDialog,
                   [](px::Vide_VID_Dll& e, const char* mac) { return e.ShutdownFromList(mac); },
                   _("The system is shutting down, please wait for a while.")});
}

void CGeneralPelnixDlg::DoMapNetworkDrive() {
    // Needs kMapShareDialog. The engine's mapping result is discarded and OK returned.
    RunOnSelected({nullptr, CPelnixDialogHost::kMapShareDialog,
                   [](px::Vide_VID_Dll& e, const char* mac) {
                       e.MapServerShare(mac);
                       return static_cast<int>(px::RC_OK);
                   }});
}

void CGeneralPelnixDlg::DoFirmwareUpdate() {
    RunOnSelected({"firmware update", CPelnixDialogHost::kFirmwareDialog,
                   [](px::Vide_VID_Dll& e, const char* mac) {
                       return e.OpenFirmwareUpdateDialog(mac);
                   }});
}

void CGeneralPelnixDlg::DoWakeOnLan() {
    // Wake-on-LAN works from the device store and the engine; no row needs to be selected.
    ShowWakeOnLanDialog(this, m_devices, m_engine);
}

void CGeneralPelnixDlg::DoCheckForUpdate() {
    // Only the start code is traced here. The check is given this panel and wxEVT_PELNIX_NOTIFY.
    int rc = StartPelnixUpdateCheck(this, wxEVT_PELNIX_NOTIFY);
    wxLogTrace(px::app::kTraceRequests, "update check started: %d", rc);
}

void CGeneralPelnixDlg::DoSupportWebSite() {
    m_urlOpener->OpenUrl(kSupportWebSite);
}

void CGeneralPelnixDlg::DoAbout() {
    // The values 100 and kProductTitle are passed to the dialog as they stand.
    CAboutDlg dlg(this, 100, px::kProductTitle);
    dlg.ShowModal();
}

void CGeneralPelnixDlg::DoExit() {
    // The exit command is queued to the parent frame, so it runs after this handler. The panel is
    // closed either way, even without a parent.
    if (wxWindow* frame = GetParent()) {
        wxCommandEvent exit(wxEVT_MENU, wxID_EXIT);
        wxPostEvent(frame, exit);
    }
    Close();
}
