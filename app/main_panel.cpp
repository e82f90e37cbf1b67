// Main panel: construction, the server list and the search.
#include "ui/dialog_layout.h"
#include "app/main_panel.h"
#include "app/main_panel_live.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <strings.h>
#include <unistd.h>

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/filefn.h>
#include <wx/gauge.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/settings.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include "app/aux_dialogs.h"
#include "ui/accessible_name.h"
#include "ui/bitmap_button.h"
#include "app/dialog_host.h"
#include "app/format_text.h"
#include "app/search_thread.h"
#include "ui/trace.h"
#include "app/app_services.h"
#include "firmware/firmware_image.h"
#include "ui/wait_dlg.h"
#include "net/release_catalogue.h"
#include "net/ui/update_check_threads.h"
#include "net/ui/update_pelnix_dlg.h"
#include "net/update_checks.h"
#include "protocol/engine.h"
#include "protocol/product.h"
#include "wol/ui/wol_dlg.h"
#include "wol/wol_store.h"

using px::app::ServerRowRecord;

// Sets up and runs the main panel and its search for servers. The constructor loads the panel
// layout, swaps the list placeholder for a server table and binds the handlers. A queued
// initialisation event then starts the firmware catalogue check, creates the columns, opens the
// engine's sockets and starts a search. The search thread's engine callback turns each found
// server into a report, and the report sink queues it onto the panel, so UpdateRow runs from the
// panel's event queue and nothing new is queued after Detach. A progress dialog and a 200 ms timer
// follow the search until the elapsed or cancelled notification ends it. Each row keeps a record
// keyed by its primary MAC, which sorting and the firmware status read.
wxDEFINE_EVENT(wxEVT_PELNIX_NOTIFY, wxCommandEvent);

namespace {

// Every firmware status evaluation of the program runs under this lock.
std::mutex g_statusMutex;

// The table receives these in this order through SetStatusIcons, so a row's status image selects
// one of these four.
const char* const kStatusIconFiles[4] = {"res/img/unknown.ico", "res/img/latest.ico",
                                         "res/img/failed.ico", "res/img/reminder.ico"};
// OnPaint loads this once, on the first paint, and draws it at the panel's top-left corner.
const char kBannerFile[] = "res/4.0/banner.png";

// Always returns a 16x16 bitmap. A missing or unreadable file gives a fully transparent square,
// and an image of any other size is rescaled.
wxBitmap LoadStatusIcon(const char* path) {
    wxImage image;
    if (wxFileExists(path)) {
        // While it lives, it keeps the toolkit from logging or showing an error for a damaged
        // file.
        wxLogNull quiet;
        image.LoadFile(path, wxBITMAP_TYPE_ANY);
    }
    if (!image.IsOk()) {
        // A missing icon leaves its place empty.
        image.Create(16, 16);
        // InitAlpha starts every pixel opaque, so the loop below is what makes the square
        // invisible.
        image.InitAlpha();
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) image.SetAlpha(x, y, 0);
    } else if (image.GetWidth() != 16 || image.GetHeight() != 16) {
        image.Rescale(16, 16, wxIMAGE_QUALITY_HIGH);
    }
    return wxBitmap(image);
}

// Called by the engine on its receive thread.
void OnServerFound(const px::SERVER_NODE* node, const char* address, const char* version,
                   const char* model, const char* macText, const char* cloudName, void* userData,
                   const char*) {
    // userData is the panel's report sink passed at thread creation. Reports with no node or no
    // sink are dropped.
    auto* sink = static_cast<ServerReportSink*>(userData);
    if (!sink || !node)
        return;
    // The engine's strings are copied into the report, so they need not outlive this call. Null
    // pointers become empty strings, because a std::string cannot be built from null.
    ServerReport report;
    report.name = node->ServerName;
    report.address = address ? address : "";
    report.version = version ? version : "";
    report.model = model ? model : "";
    report.mac = macText ? macText : "";
    report.cloudName = cloudName ? cloudName : "";
    sink->Post(std::move(report));
}

}  // namespace

// ---- report sink -----------------------------------------------------------

void ServerReportSink::Attach(CGeneralPelnixDlg* panel) {
    // The same mutex as Post, so changing the panel pointer waits for a Post already in progress.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_panel = panel;
}

void ServerReportSink::Detach() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_panel = nullptr;
}

// Runs on the engine's receive thread. After Detach it drops every report.
void ServerReportSink::Post(ServerReport report) {
    // Holding the lock keeps the panel alive until the call is queued; a
    // queued call dies with the panel's event queue.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_panel)
        return;
    CGeneralPelnixDlg* panel = m_panel;
    // The lambda holds its own copy of the report, and UpdateRow runs later on the thread that
    // dispatches the panel's events.
    panel->CallAfter([panel, report]() { panel->UpdateRow(report); });
}

// ---- construction ----------------------------------------------------------

CGeneralPelnixDlg::CGeneralPelnixDlg(wxWindow* parent, wxMenuBar* menuBar, CAppServices& services,
                                     wxWindowID id)
    : m_menuBar(menuBar),
      m_services(services),
      m_engine(&services.Engine()),
      m_devices(&services.DeviceStore()),
      m_urlOpener(&services.UrlOpener()),
      m_dialogHost(&services.DialogHost()) {
    // Devices forgotten in the wake-on-LAN dialog leave the store and the file.
    BindWolStoreEvents(this, m_devices);

    // Without the layout the panel cannot work. After the message, all stdio output is flushed,
    // because _exit ends the process without running destructors or flushing streams.
    if (!wxXmlResource::Get()->LoadPanel(this, parent, "IDD_GENERALPELNIX_DIALOG")) {
        ShowMissingLayoutMessage();
        fflush(nullptr);
        _exit(0);
    }
    SetId(id);
    SetName("panel");
    NameControlsByLabels(this);

    m_engine->SetMainWindow(wxGetTopLevelParent(this));
    m_engine->SetParentWindow(wxGetTopLevelParent(this));
    // Attached before any search can start, so the first callback already finds the panel.
    m_sink.Attach(this);

    CreateServerList();

    // The captions under the skinned buttons: the desktop's interface font at
    // 9 points (a decorative family has no face here and falls back to serif).
    wxFont captionFont = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    // Only the size is changed; the face stays the desktop's.
    captionFont.SetPointSize(9);
    for (const char* name : {"IDC_TEXT_CONNECT", "IDC_TEXT_SHAREFOLDER", "IDC_TEXT_CONFIG",
                             "IDC_TEXT_DETAIL", "IDC_TEXT_REFRESH"}) {
        if (wxWindow* w = FindControl(name))
            w->SetFont(captionFont);
    }

    Bind(wxEVT_INIT_DIALOG, &CGeneralPelnixDlg::OnInitialisation, this);
    Bind(wxEVT_PAINT, &CGeneralPelnixDlg::OnPaint, this);
    Bind(wxEVT_KEY_DOWN, &CGeneralPelnixDlg::OnKeyDown, this);
    for (const char* name : {"IDC_BTN_CONNECT", "IDC_BTN_SHAREFOLDER", "IDC_BTN_CONFIG",
                             "IDC_BTN_DETAIL", "IDC_BTN_REFRESH"})
        Bind(wxEVT_BUTTON, &CGeneralPelnixDlg::OnButton, this, XRCID(name));
    // Cancel from the layout takes the same route as the five skinned buttons.
    Bind(wxEVT_BUTTON, &CGeneralPelnixDlg::OnButton, this, wxID_CANCEL);
    Bind(wxEVT_WAIT_PROGRESS_NOTIFY, &CGeneralPelnixDlg::OnNotifyEvent, this);
    Bind(wxEVT_PELNIX_NOTIFY, &CGeneralPelnixDlg::OnNotifyEvent, this);
    // With the panel as owner, the ticks arrive here as wxEVT_TIMER with the timer's own id.
    m_searchTimer.SetOwner(this);
    Bind(wxEVT_TIMER, &CGeneralPelnixDlg::OnSearchTick, this, m_searchTimer.GetId());
    InitLive();
}

// The order matters. Detach stops new row updates from being queued, and StopSearchThread waits
// for the worker to end before ResetList frees the records the table points at.
CGeneralPelnixDlg::~CGeneralPelnixDlg() {
    // No engine callback may reach this panel from here on.
    m_sink.Detach();
    EndLive();
    m_searchTimer.Stop();
    StopSearchThread();
    ResetList();
    if (m_progress) {
        // Nothing is enabled any more: the controls go with the panel.
        m_progress->Destroy();
        m_progress = nullptr;
    }
}

// The table takes the placeholder's parent, position and size. Its height grows by 5 pixels unless
// /etc/debian_version exists. Without a placeholder it goes into the panel with the default
// position and size.
void CGeneralPelnixDlg::CreateServerList() {
    m_placeholder = FindControl("IDC_LIST_SERVER");
    wxWindow* parent = m_placeholder ? m_placeholder->GetParent() : this;
    wxPoint pos = m_placeholder ? m_placeholder->GetPosition() : wxDefaultPosition;
    wxSize size = m_placeholder ? m_placeholder->GetSize() : wxDefaultSize;
    if (m_placeholder && !wxFileExists("/etc/debian_version"))
        size.y += 5;
    m_list = new CServerTable(parent, kServerListId, pos, size);
    // Done while the placeholder still exists, because it is the reference point in the tab order.
    if (m_placeholder)
        m_list->MoveAfterInTabOrder(m_placeholder);  // Tab reaches it where it is shown
    std::vector<wxBitmap> icons;
    for (const char* file : kStatusIconFiles) icons.push_back(LoadStatusIcon(file));
    m_list->SetStatusIcons(std::move(icons));
    // Read by screen readers as the list's name (the window has no label for it).
    SetAccessibleName(m_list, _("Servers"));
    // Typing a name's first letters moves to the matching row in the name column.
    EnableTypeAhead(m_list, px::app::kColName);
    // Somewhat smaller than the desktop's text, so that the longest cells
    // (version with region and build) fit the fixed column widths.
    wxFont listFont = m_list->GetFont();
    // Only caps the size: a 10-point font becomes 8.5 and an 8-point font stays 8.
    if (listFont.GetFractionalPointSize() > 8.5)
        listFont.SetFractionalPointSize(8.5);
    m_list->SetFont(listFont);
    if (m_placeholder) {
        // The list takes the placeholder's place in the layout as well; the
        // placeholder goes, so that nothing unnamed can take the focus.
        if (wxSizer* sizer = m_placeholder->GetContainingSizer()) {
            // The minimum height gets the same 5-pixel rule, but only when the placeholder had a
            // positive minimum height.
            wxSize min = m_placeholder->GetMinSize();
            if (min.y > 0 && !wxFileExists("/etc/debian_version"))
                min.y += 5;
            // The sizer keeps the table's place, then the placeholder is destroyed and the parent
            // is laid out again.
            sizer->Replace(m_placeholder, m_list);
            m_list->SetMinSize(min);
        }
        m_placeholder->Destroy();
        m_placeholder = nullptr;
        parent->Layout();
    }
    // A right-click updates the selection the same way a selection change does.
    m_list->Bind(wxEVT_DATAVIEW_SELECTION_CHANGED, &CGeneralPelnixDlg::OnSelectionChange, this);
    m_list->Bind(wxEVT_DATAVIEW_ITEM_CONTEXT_MENU, &CGeneralPelnixDlg::OnSelectionChange, this);
    m_list->Bind(wxEVT_DATAVIEW_COLUMN_HEADER_CLICK, &CGeneralPelnixDlg::OnColumnClick, this);
}

// Names unknown to the resource get a fresh id that no window has, so callers must check for null.
wxWindow* CGeneralPelnixDlg::FindControl(const char* name) const {
    // Stock names such as "wxID_CANCEL" give the stock ids.
    return FindWindow(XRCID(name));
}

void CGeneralPelnixDlg::PostInitialisation() {
    // Queued rather than handled at once. It runs from the event loop after CreatePanel's size
    // event, so CreateColumns reads the table's final width.
    wxQueueEvent(this, new wxInitDialogEvent(GetId()));
}

void CGeneralPelnixDlg::OnInitialisation(wxInitDialogEvent&) {
    // Any later initialisation event does nothing, so the search starts once per panel.
    if (m_initialised)
        return;
    m_initialised = true;
    StartFirmwareInfoCheck();
    CreateColumns();
    ConnectListEvents();
    OpenEndpoints();
    StartSearch();
}

void CGeneralPelnixDlg::CreateColumns() {
    // Widths come from the table's current width, so the layout must be done before this call.
    m_list->CreateColumns(px::app::ColumnWidths(m_list->GetSize().GetWidth()));
}

void CGeneralPelnixDlg::ConnectListEvents() {
    // Unbinding first lets RefreshServers call this again without each handler running twice.
    m_list->Unbind(wxEVT_DATAVIEW_ITEM_ACTIVATED, &CGeneralPelnixDlg::OnListActivated, this);
    m_list->Unbind(wxEVT_KEY_DOWN, &CGeneralPelnixDlg::OnKeyDown, this);
    m_list->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, &CGeneralPelnixDlg::OnListActivated, this);
    m_list->Bind(wxEVT_KEY_DOWN, &CGeneralPelnixDlg::OnKeyDown, this);
}

void CGeneralPelnixDlg::OpenEndpoints() {
    // A failure is only reported; the search still starts, and it then finds no servers.
    if (!m_engine || !m_engine->OpenSockets(true)) {
        ShowMessageBox(_("Failed to open network communication port, please close all "
                         "applications that use the same network port. If the Tormelin or "
                         "Dunmoor Player software is running, please close it and try again."),
                       _("Message"), wxOK | wxCENTRE, this);
    }
}

void CGeneralPelnixDlg::StartFirmwareInfoCheck() {
    // Once the catalogue is loaded, the check is skipped and m_checkUsable keeps its last value.
    // Otherwise the thread reports back through wxEVT_PELNIX_NOTIFY with the obtained or failed
    // id.
    if (px::GetFirmwareCatalogue().IsLoaded())
        return;
    StartFirmwareInfoThread(this, kIdFirmwareInfoObtained, kIdFirmwareInfoFailed,
                            wxEVT_PELNIX_NOTIFY);
    m_checkUsable = true;
}

void CGeneralPelnixDlg::ResetList() {
    if (!m_list)
        return;
    // The records are cleared only after the table is reset, since the table's rows hold raw
    // pointers into m_records.
    m_list->Reset();
    m_records.clear();
    m_rowCount = 0;
}

// ---- search ------------------------------------------------------------------

void CGeneralPelnixDlg::DestroyProgressDialog() {
    if (!m_progress)
        return;
    // The member is cleared before Destroy, so code reached during the teardown sees no dialog.
    CWaitProgressDlg* dlg = m_progress;
    m_progress = nullptr;
    dlg->Hide();
    dlg->Destroy();
    EnableControls(true);
}

// Each call makes a new progress dialog. If a worker thread still exists, it keeps running and
// only the dialog, the gauge and the controls start over.
void CGeneralPelnixDlg::StartSearch() {
    DestroyProgressDialog();
    m_progress =
        new CWaitProgressDlg(this, kSearchDurationMs, true, kIdSearchElapsed, kIdSearchCancelled);
    m_progress->SetTitle(px::kProductTitle);
    m_progress->Show();
    EnableControls(false);
    ShowSearchState(true);
    if (m_searchThread)
        return;
    m_stopSearch = false;
    m_searchThread = new wxFunThread(m_engine, &OnServerFound, &m_sink, &m_stopSearch);
    // If the thread cannot start, there is no worker, but the progress dialog still runs until it
    // elapses or is cancelled.
    if (m_searchThread->Run() != wxTHREAD_NO_ERROR) {
        delete m_searchThread;
        m_searchThread = nullptr;
    }
    wxLogTrace(px::app::kTraceDiscovery, "search started");
}

// The stop flag is set even when there is no thread. With a thread, the worker must see the flag
// and return before Wait does, and a busy cursor shows during the wait.
void CGeneralPelnixDlg::StopSearchThread() {
    if (!m_searchThread) {
        m_stopSearch = true;
        return;
    }
    wxBusyCursor busy;
    m_stopSearch = true;
    m_searchThread->Wait();
    delete m_searchThread;
    m_searchThread = nullptr;
}

bool CGeneralPelnixDlg::IsSearching() const {
    // True only while a visible progress dialog has not ended. After HandleNotify clears
    // m_progress, the result is false.
    return m_progress && m_progress->IsShown() && !m_progress->HasEnded();
}

void CGeneralPelnixDlg::OnNotifyEvent(wxCommandEvent& event) {
    HandleNotify(event.GetId());
}

void CGeneralPelnixDlg::HandleNotify(int id) {
    switch (id) {
        case kIdSearchElapsed:
        case kIdSearchCancelled: {
            if (m_progress) {
                // Cleared before Hide and Destroy, so a second notification finds no dialog to
                // tear down.
                CWaitProgressDlg* dlg = m_progress;
                m_progress = nullptr;
                dlg->Hide();
                // The dialog may still be inside its own handler.
                dlg->Destroy();
            }
            EnableControls(true);
            // The controls are enabled and the dialog is gone before the wait for the worker
            // thread.
            StopSearchThread();
            ShowSearchState(false);
            wxLogTrace(px::app::kTraceDiscovery, "search %s with %d server(s)",
                       id == kIdSearchElapsed ? "ended" : "cancelled", m_list->GetItemCount());
            if (id == kIdSearchElapsed) {
                // Outside the progress dialog's handler: what follows may be modal.
                CallAfter([this]() { HandleNotify(kIdSearchFinished); });
            } else {
                // A cancelled search skips the finish steps and only clears the selection.
                m_list->UnselectAll();
            }
            break;
        }
        case kIdSearchFinished:
            OnSearchFinished();
            break;
        case kIdFirmwareInfoObtained:
            ReevaluateFirmwareStatus();
            break;
        case kIdFirmwareInfoFailed:
            // The check is marked unusable before the re-evaluation, so every row's status
            // reflects the failed check.
            m_checkUsable = false;
            ReevaluateFirmwareStatus();
            break;
        case px::kPelnixUpdateFetchedId:
        case px::kPelnixUpdateFailedId:
            ShowPelnixUpdateResult(this, id, m_urlOpener);
            break;
        default:
            break;
    }
}

void CGeneralPelnixDlg::OnSearchFinished() {
    // With no rows, the warning dialog opens with no parent window.
    SeedLiveWatch();
    if (m_list->GetItemCount() > 0) {
        m_list->UnselectAll();
    } else {
        CWarnNoServerDlg dlg(nullptr, px::kProductTitle);
        dlg.ShowModal();
    }
    // The controls stay disabled while the setup questions are asked, and only when the user has
    // not chosen to stop being asked.
    if (!m_noAskAgain) {
        EnableControls(false);
        AskInitialSetup();
        EnableControls(true);
    }
}

void CGeneralPelnixDlg::AskInitialSetup() {
    // Walks the rows from last to first and stops as soon as m_noAskAgain is set. A row is asked
    // about only when the engine answers for its MAC and its flag is zero.
    for (long row = m_list->GetItemCount() - 1; row >= 0 && !m_noAskAgain; --row) {
        wxString mac = m_list->GetItemText(row, px::app::kColMac);
        int flag = 0;
        if (!m_engine || m_engine->GetInitializedFlag(mac.utf8_str(), &flag) != px::RC_OK ||
            flag != 0)
            continue;
        // On yes the row becomes the only selection and the current item, and the actions are
        // updated before the wizard runs for that MAC.
        if (AskSetupNow(row)) {
            m_list->SelectOnly(row);
            m_list->SetCurrentItem(m_list->RowToItem(static_cast<int>(row)));
            UpdateActions(row);
            DoSetupWizard(mac);
        }
    }
}

// The same steps as the first initialisation, with the list emptied and the stored devices marked
// unseen before the new search.
void CGeneralPelnixDlg::RefreshServers() {
    ResetButtonPicture(XRCID("IDC_BTN_REFRESH"));
    StartFirmwareInfoCheck();
    ResetList();
    CreateColumns();
    ConnectListEvents();
    OpenEndpoints();
    m_devices->MarkAllUnseen();
    StartSearch();
}

void CGeneralPelnixDlg::ShowSearchState(bool searching) {
    auto* gauge = dynamic_cast<wxGauge*>(FindControl("IDC_PROGRESS"));
    auto* label = dynamic_cast<wxStaticText*>(FindControl("IDC_STATIC_SEARCH_STATE"));
    if (searching) {
        // The stopwatch and the 200 ms timer drive the gauge in OnSearchTick.
        m_searchWatch.Start();
        m_searchTimer.Start(200);
        if (gauge) {
            gauge->SetValue(0);
            gauge->Show();
        }
        if (label)
            label->SetLabel(_("Searching for servers..."));
        return;
    }
    m_searchTimer.Stop();
    if (gauge)
        gauge->Hide();
    // For example, n = 1 gives "1 server found" and n = 3 gives "3 servers found". The English
    // form is passed as the fallback when no translation applies.
    int n = m_list->GetItemCount();
    if (label)
        label->SetLabel(wxString::Format(
            px::app::TranslatedFormat(wxPLURAL("%d server found", "%d servers found", n),
                                      n == 1 ? "%d server found" : "%d servers found"),
            n));
}

void CGeneralPelnixDlg::OnSearchTick(wxTimerEvent&) {
    auto* gauge = dynamic_cast<wxGauge*>(FindControl("IDC_PROGRESS"));
    if (!gauge)
        return;
    long elapsed = m_searchWatch.Time();
    // Elapsed time as a percentage of the search duration, capped at 100. Half the duration shows
    // 50, and an overrun stays at 100.
    gauge->SetValue(static_cast<int>(std::min(100L, elapsed * 100 / kSearchDurationMs)));
}

// ---- rows --------------------------------------------------------------------

long CGeneralPelnixDlg::FindRowByPrimaryMac(const std::string& mac) const {
    // A linear scan comparing MACs without regard to case; returns -1 when no row matches.
    for (long i = 0; i < m_list->GetItemCount(); ++i) {
        const ServerRowRecord* rec = m_list->RowRecord(i);
        if (rec && strcasecmp(rec->primaryMac, mac.c_str()) == 0)
            return i;
    }
    return -1;
}

const ServerRowRecord* CGeneralPelnixDlg::GetRowRecord(long row) const {
    return m_list->RowRecord(row);
}

wxString CGeneralPelnixDlg::GetCellText(long row, int column) const {
    return m_list->GetItemText(row, column);
}

int CGeneralPelnixDlg::GetRowStatusImage(long row) const {
    return m_list->GetStatusImage(row);
}

// A row is found by the primary MAC that FormatServerRow derives, not by the report's own MAC.
// Each property is taken only when the engine returns 1 for it.
void CGeneralPelnixDlg::UpdateRow(const ServerReport& r) {
    if (LiveReplyShown(r))
        return;
    px::app::ServerProperties props;
    if (m_engine) {
        char buf[256];
        static const char* const kMacKeys[4] = {"MacAddress1", "MacAddress2", "MacAddress3",
                                                "MacAddress4"};
        for (int i = 0; i < 4; ++i) {
            if (m_engine->GetServerProperty(r.mac.c_str(), kMacKeys[i], buf, sizeof buf) == 1)
                props.macAddress[i] = buf;
        }
        if (m_engine->GetServerProperty(r.mac.c_str(), "InternalModel", buf, sizeof buf) == 1)
            props.internalModel = buf;
        if (m_engine->GetServerProperty(r.mac.c_str(), "ModelName", buf, sizeof buf) == 1) {
            props.hasModelName = true;
            props.modelName = buf;
        }
    }
    px::app::RowContent content =
        px::app::FormatServerRow(r, props, m_engine ? m_engine->Settings().brandMode : 0);
    const std::string& serverType = content.serverType;
    const std::string& primary = content.primaryMac;
    // Only servers whose internal model is known go into the device store.
    if (!props.internalModel.empty()) {
        m_devices->AddOrUpdate(r.name, r.address, r.version, props.internalModel, serverType,
                               content.macs, true, false);
    }

    long row = FindRowByPrimaryMac(primary);
    bool added = row < 0;
    if (added) {
        // Each record is owned by m_records, and the table keeps only its pointer. The unique_ptr
        // keeps that address stable when the vector grows.
        m_records.push_back(std::make_unique<ServerRowRecord>());
        ServerRowRecord* rec = m_records.back().get();
        *rec = ServerRowRecord{};
        px::app::SetRowText(rec->primaryMac, primary);
        row = m_list->AddRow(rec);
    }
    // An empty cloud name is shown as "--".
    wxString cloudShown =
        content.cloudName.empty() ? _("--") : wxString::FromUTF8(content.cloudName);
    m_list->SetCell(row, px::app::kColName, wxString::FromUTF8(r.name));
    m_list->SetCell(row, px::app::kColAddress, wxString::FromUTF8(r.address));
    m_list->SetCell(row, px::app::kColCloudName, cloudShown);
    m_list->SetCell(row, px::app::kColVersion, wxString::FromUTF8(r.version));
    m_list->SetCell(row, px::app::kColServerType, wxString::FromUTF8(serverType));
    m_list->SetCell(row, px::app::kColMac, wxString::FromUTF8(r.mac));

    ServerRowRecord* rec = m_list->RowRecord(row);
    // An existing row keeps its record, refreshed so that sorting sees what
    // the row shows (a details reply adds model and version later).
    px::app::SetRowText(rec->name, r.name);
    px::app::SetRowText(rec->address, r.address);
    // The record stores the shown text, "--" included, so that sorting matches what the cell
    // shows.
    px::app::SetRowText(rec->cloudName, std::string(cloudShown.utf8_str()));
    px::app::SetRowText(rec->version, r.version);
    px::app::SetRowText(rec->serverType, serverType);
    px::app::SetRowText(rec->mac, r.mac);
    px::app::SetRowText(rec->model, content.model);
    // The status is worked out again on every report, because the model or version may have
    // changed.
    SetRowStatus(row, rec);

    m_rowCount = m_list->GetItemCount();
    NoteRowShown(r);
    m_list->ShowRow(row);
    wxLogTrace(px::app::kTraceDiscovery, "%s row %ld: %s %s %s [%s]", added ? "new" : "update",
               row, r.mac, r.address, rec->statusText, wxString::FromUTF8(r.name));
}

// The engine lookup and the evaluation both run under g_statusMutex. The engine's node is passed
// only when FindServer finds the MAC, and the record stores the translated status text.
void CGeneralPelnixDlg::SetRowStatus(long row, ServerRowRecord* rec) {
    px::app::FirmwareStatus status;
    {
        std::lock_guard<std::mutex> lock(g_statusMutex);
        px::SERVER_NODE node;
        bool known = m_engine && m_engine->FindServer(rec->mac, &node) >= 0;
        status = px::app::EvaluateFirmwareStatus(px::GetFirmwareCatalogue(), m_checkUsable,
                                                 rec->model, rec->version, known ? &node : nullptr);
    }
    px::app::SetRowText(rec->statusText, std::string(wxGetTranslation(status.text).utf8_str()));
    m_list->SetStatusImage(row, status.image);
    wxLogTrace(px::app::kTraceDiscovery, "status of row %ld: %s", row, rec->statusText);
}

// Runs when the catalogue check ends either way, so rows already shown pick up the new outcome.
void CGeneralPelnixDlg::ReevaluateFirmwareStatus() {
    for (long i = 0; i < m_list->GetItemCount(); ++i) {
        if (ServerRowRecord* rec = m_list->RowRecord(i))
            SetRowStatus(i, rec);
    }
}

void CGeneralPelnixDlg::SortByColumn(int column) {
    // When Click returns false, the rows keep their order.
    if (!m_sort.Click(column))
        return;
    m_list->SortRows(m_sort);
}

void CGeneralPelnixDlg::OnColumnClick(wxDataViewEvent& event) {
    // Handled here: the table would otherwise sort by its own comparison.
    SortByColumn(event.GetColumn());
}

// ---- painting ------------------------------------------------------------------

void CGeneralPelnixDlg::OnPaint(wxPaintEvent&) {
    // A paint DC is created on every paint, whether or not anything is drawn. The banner is loaded
    // at most once; after a failed load, later paints draw nothing and never retry.
    wxPaintDC dc(this);
    if (!m_banner.IsOk() && !m_bannerTried) {
        m_bannerTried = true;
        if (wxFileExists(kBannerFile)) {
            wxLogNull quiet;
            m_banner.LoadFile(kBannerFile, wxBITMAP_TYPE_PNG);
        }
    }
    if (m_banner.IsOk())
        dc.DrawBitmap(m_banner, 0, 0, true);
}
