// The main panel: the server list, the search that fills it, the action
// buttons and the commands on the selected server. The engine, the device
// store and the dialog host belong to the application's services.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <wx/bitmap.h>
#include <wx/dataview.h>
#include <wx/panel.h>
#include <wx/stopwatch.h>
#include <wx/timer.h>

#include "list/server_list_model.h"
#include "app/server_table.h"
#include "protocol/search_networks.h"
#include "protocol/server_watch.h"

class CAppServices;
class CDesktopNotifier;
class CPelnixDialogHost;
class CWaitProgressDlg;
class wxFunThread;
class wxMenuBar;
class wxMenuItem;

namespace px {
class CWOLDeviceInfoArray;
class IUrlOpener;
class Vide_VID_Dll;
struct SERVER_NODE;
}  // namespace px

// Ids of the search and status notifications the panel handles.
enum PanelNotifyId : int {
    kIdSearchElapsed = 9999,
    kIdSearchCancelled = 9998,
    kIdSearchFinished = 9997,
    kIdFirmwareInfoObtained = 9996,
    kIdFirmwareInfoFailed = 9995,
};
// Notifications that background threads post to the main panel; the event's
// id is one of PanelNotifyId (the catalogue fetch uses kIdFirmwareInfoObtained
// and kIdFirmwareInfoFailed).
wxDECLARE_EVENT(wxEVT_PELNIX_NOTIFY, wxCommandEvent);

// Window id of the server list control.
constexpr int kServerListId = 1001;
// How long a search shows its progress.
constexpr int kSearchDurationMs = 8000;

using px::app::ServerReport;

// Hands engine callbacks (made on the engine's receive thread) to the panel's
// GUI thread; the panel detaches it before it goes away.
class ServerReportSink {
public:
    void Attach(class CGeneralPelnixDlg* panel);
    void Detach();
    void Post(ServerReport report);

private:
    std::mutex m_mutex;
    CGeneralPelnixDlg* m_panel = nullptr;
};

class CGeneralPelnixDlg : public wxPanel {
public:
    CGeneralPelnixDlg(wxWindow* parent, wxMenuBar* menuBar, CAppServices& services,
                      wxWindowID id = 102);
    ~CGeneralPelnixDlg() override;

    px::Vide_VID_Dll* GetEngine() const { return m_engine; }
    px::CWOLDeviceInfoArray* GetDeviceStore() const { return m_devices; }
    CServerTable* GetList() const { return m_list; }
    wxMenuBar* GetPanelMenuBar() const { return m_menuBar; }

    // Queues the initialisation event that starts the first search.
    void PostInitialisation();
    // Runs a command of the frame's menu bar (ids of IDR_TRM_MENU).
    void OnFrameCommand(int id);
    // Handles a search or status notification (PanelNotifyId).
    void HandleNotify(int id);

    // The search: progress dialog, disabled controls, search thread.
    void StartSearch();
    void StopSearchThread();
    bool IsSearching() const;
    // Refresh: reset the list, reopen the endpoints and search again.
    void RefreshServers();

    // Row update for one report of the engine (GUI thread).
    void UpdateRow(const ServerReport& report);
    // Re-evaluates the firmware status of every row.
    void ReevaluateFirmwareStatus();
    // The record of row `row` (null when out of range).
    const px::app::ServerRowRecord* GetRowRecord(long row) const;
    // Text of one cell.
    wxString GetCellText(long row, int column) const;
    // Status image of a row's version cell.
    int GetRowStatusImage(long row) const;

    // Sorting as a click on column `column` does it.
    void SortByColumn(int column);
    const px::app::SortState& GetSortState() const { return m_sort; }

    // Enable routine and action update of the main window.
    void EnableControls(bool enable);
    void UpdateActions(long row);
    bool ControlsEnabled() const { return m_controlsEnabled; }
    long GetSelectedRow() const;
    // Action mask of a row: 0 for -1, the engine's mask, else 0x016.
    int ActionMaskOf(long row) const;

    bool GetNoAskAgain() const { return m_noAskAgain; }
    void SetNoAskAgain(bool value) { m_noAskAgain = value; }
    void SetFirmwareCheckUsable(bool value) { m_checkUsable = value; }

    // ---- actions on the selected server --------------------------------
    void DoConnect();
    void DoOpenFileManager();
    void DoOpenFtp();
    void DoDetails();
    void DoConfigure();
    void DoSetupWizard(const wxString& mac);
    void DoRestart();
    void DoShutdown();
    void DoMapNetworkDrive();
    void DoFirmwareUpdate();
    void DoWakeOnLan();
    void DoCheckForUpdate();
    void DoSupportWebSite();
    void DoAbout();
    void DoExit();

    // Shows the result message of an engine result code under the server's name.
    void ShowResultMessage(int code, const wxString& serverName);

    // One command on the selected server: update the actions for its row;
    // stop when `needs` names a dialog the program does not have yet; run
    // the engine operation; then, when `what` is set, trace "<what> of <mac>:
    // <result>" and show `okText` on success or ShowResultMessage otherwise.
    static constexpr int kNoDialog = -1;
    struct ServerCall {
        const char* what;
        int needs;  // a CPelnixDialogHost::Dialog, or kNoDialog
        std::function<int(px::Vide_VID_Dll& engine, const char* mac)> run;
        wxString okText = wxString();
    };
    int RunOnSelected(const ServerCall& call);
    // The set-up question for `row` (its name and address); remembers "do
    // not ask again". True when answered with OK.
    bool AskSetupNow(long row);
    // Before the wizard runs for `mac`: the welcome notice for a server that
    // is not set up, the set-up-again question for one that is. True to go on.
    bool ConfirmSetup(const wxString& mac, const wxString& name);

    // Address of the maker's support web site.
    static const char kSupportWebSite[];

    // ---- other networks, export, live list (main_panel_live.cpp) ----------
    // Servers > Search Other Networks: the dialog, then a new search.
    void DoSearchOtherNetworks();
    // Gives the engine the other networks; `save` keeps them in Pelnix.ini.
    bool ApplySearchNetworks(const std::vector<px::SearchNetwork>& networks, bool save);
    // Servers > Export List: CSV or JSON by the file type chosen.
    void DoExportList();
    // Writes the list as shown (CSV: the visible columns; JSON: the records).
    bool ExportListTo(const wxString& path);
    // Settings > Keep the List Up to Date / Update Interval / Desktop Notifications.
    void ApplyLiveSettings(const px::LiveListSettings& settings, bool save);
    const px::LiveListSettings& GetLiveSettings() const;
    // One quiet background search (the live list's timer runs it); its end
    // marks servers offline or back. False when it could not start now.
    bool StartLiveRound();
    bool IsLiveRoundRunning() const;
    int GetLiveRounds() const;
    bool IsRowOffline(long row) const;
    CDesktopNotifier& GetNotifier();

private:
    friend class ServerReportSink;
    struct LiveState;
    void InitLive();
    void EndLive();
    void OnLiveTimer(wxTimerEvent& event);
    void OnLiveStep(wxTimerEvent& event);
    void FinishLiveRound();
    // The servers in the list count as answering (after a search).
    void SeedLiveWatch();
    void ApplyWatchEvents(const std::vector<px::WatchEvent>& events);
    void ShowRowOffline(long row, bool offline, long long since);
    // Notes a reply during a live round; true when the row shows it already.
    bool LiveReplyShown(const ServerReport& report);
    void NoteRowShown(const ServerReport& report);
    void UpdateOfflineTips(long row);
    void UpdateLiveMenu();
    long FindRowByMac(const std::string& mac) const;

    void OnInitialisation(wxInitDialogEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnSelectionChange(wxDataViewEvent& event);
    void OnColumnClick(wxDataViewEvent& event);
    void OnListActivated(wxDataViewEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnButton(wxCommandEvent& event);
    void OnNotifyEvent(wxCommandEvent& event);

    void CreateServerList();
    void CreateColumns();
    void ConnectListEvents();
    void ResetList();
    void OpenEndpoints();
    void StartFirmwareInfoCheck();
    void AskInitialSetup();
    void OnSearchFinished();
    void DestroyProgressDialog();
    // The search line under the list: gauge and "n servers found".
    void OnSearchTick(wxTimerEvent& event);
    void ShowSearchState(bool searching);
    long FindRowByPrimaryMac(const std::string& mac) const;
    void SetRowStatus(long row, px::app::ServerRowRecord* record);
    void ResetButtonPicture(int id);
    wxWindow* FindControl(const char* name) const;
    // A menu item of the menu bar, its menu found by the translated title.
    wxMenuItem* FindMenuItem(const char* menuTitle, const char* name) const;
    // The selected row's MAC, name and address; false when nothing is selected.
    bool SelectedServer(wxString* mac, wxString* name, wxString* address) const;

    wxMenuBar* m_menuBar = nullptr;
    bool m_checkUsable = true;
    // The application's services (never null while the panel exists).
    CAppServices& m_services;
    px::Vide_VID_Dll* m_engine = nullptr;
    px::CWOLDeviceInfoArray* m_devices = nullptr;
    px::IUrlOpener* m_urlOpener = nullptr;
    CPelnixDialogHost* m_dialogHost = nullptr;
    CWaitProgressDlg* m_progress = nullptr;
    std::atomic<bool> m_stopSearch{false};
    wxFunThread* m_searchThread = nullptr;
    CServerTable* m_list = nullptr;
    wxWindow* m_placeholder = nullptr;
    std::vector<std::unique_ptr<px::app::ServerRowRecord>> m_records;  // the rows' item data
    wxTimer m_searchTimer;
    wxStopWatch m_searchWatch;
    wxBitmap m_banner;
    bool m_bannerTried = false;
    px::app::SortState m_sort;
    int m_rowCount = 0;
    bool m_noAskAgain = false;
    bool m_controlsEnabled = true;
    bool m_initialised = false;
    std::unique_ptr<LiveState> m_live;
    ServerReportSink m_sink;
};
