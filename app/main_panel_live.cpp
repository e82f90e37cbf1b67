// Main panel: searching other networks, exporting the list, and the live list
// (a quiet background search that marks servers offline and back, told by
// desktop notifications when the user looks elsewhere).
#include "app/main_panel_live.h"

#include <cctype>

#include <wx/datetime.h>
#include <wx/filedlg.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/numdlg.h>
#include <wx/xrc/xmlres.h>

#include "app/other_networks_dlg.h"
#include "protocol/engine.h"
#include "protocol/list_export.h"
#include "protocol/paths.h"
#include "protocol/settings.h"
#include "ui/message_box.h"
#include "ui/trace.h"

using px::app::kColMac;
using px::app::kColName;
using px::app::kColStatus;

namespace {

// Timer ids of the live list (the panel's other notifications use 9995-9999).
constexpr int kLiveRoundTimerId = 9980;
// The first request goes out at 0 ms; the step timer then fires at 200 and 600 ms for the next two
// requests, and 2400 ms later it ends the round at 3000 ms.
constexpr int kLiveStepTimerId = 9981;
// A round: requests at 0, 200 and 600 ms like a search, answers until 3 s.
constexpr int kStepDelaysMs[] = {200, 400, 2400};

// Goes through unsigned char so bytes above 127 never reach toupper as negative values; every live
// map keys MAC texts this way, so letter case cannot split one server into two entries.
std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string WritableSettingsPath() {
    return px::DataFileForWriting(px::InstallationFolder(), "Pelnix.ini");
}

// Hours and minutes only, in local time, so a time from an earlier day shows just its clock time.
wxString ClockText(std::time_t t) {
    return wxDateTime(static_cast<time_t>(t)).Format("%H:%M");
}

// What a row shows of a report, to tell an unchanged reply.
std::string Shown(const ServerReport& r) {
    // Joined with newlines, so a change in any of these five fields changes the text; changes in
    // other report fields go unnoticed.
    return r.name + '\n' + r.address + '\n' + r.version + '\n' + r.model + '\n' + r.cloudName;
}

}  // namespace

// Must run first, because the getters below dereference m_live without a check. The round timer
// starts only when the live list is enabled, firing every intervalS seconds (60 gives 60000 ms).
void CGeneralPelnixDlg::InitLive() {
    m_live = std::make_unique<LiveState>();
    const std::string path = px::SettingsFilePath();
    m_live->settings = px::LoadLiveListSettings(path);
    m_live->notifier.SetEnabled(m_live->settings.notifications);
    if (m_engine) {
        m_engine->SetEventNotifier(&m_live->notifier);
        m_engine->SetSearchNetworks(px::LoadSearchNetworks(path));
    }
    m_live->roundTimer.SetOwner(this, kLiveRoundTimerId);
    m_live->stepTimer.SetOwner(this, kLiveStepTimerId);
    Bind(wxEVT_TIMER, &CGeneralPelnixDlg::OnLiveTimer, this, kLiveRoundTimerId);
    Bind(wxEVT_TIMER, &CGeneralPelnixDlg::OnLiveStep, this, kLiveStepTimerId);
    if (m_live->settings.enabled)
        m_live->roundTimer.Start(m_live->settings.intervalS * 1000);
    UpdateLiveMenu();
}

// Returns at once if InitLive never ran; the engine's notifier is cleared only while it is still
// this one.
void CGeneralPelnixDlg::EndLive() {
    if (!m_live)
        return;
    m_live->roundTimer.Stop();
    m_live->stepTimer.Stop();
    if (m_engine && m_engine->GetEventNotifier() == &m_live->notifier)
        m_engine->SetEventNotifier(nullptr);
}

CDesktopNotifier& CGeneralPelnixDlg::GetNotifier() {
    return m_live->notifier;
}

const px::LiveListSettings& CGeneralPelnixDlg::GetLiveSettings() const {
    return m_live->settings;
}

int CGeneralPelnixDlg::GetLiveRounds() const {
    return m_live->rounds;
}

// step is 0 from StartLiveRound and counts to 2 while requests go out; it is -1 again after
// FinishLiveRound or when the live list is turned off.
bool CGeneralPelnixDlg::IsLiveRoundRunning() const {
    return m_live->step >= 0;
}

void CGeneralPelnixDlg::UpdateLiveMenu() {
    if (!m_menuBar)
        return;
    if (wxMenuItem* item = m_menuBar->FindItem(XRCID("IDM_LIVE_LIST")))
        if (item->IsCheckable())
            item->Check(m_live->settings.enabled);
    if (wxMenuItem* item = m_menuBar->FindItem(XRCID("IDM_NOTIFICATIONS")))
        if (item->IsCheckable())
            item->Check(m_live->settings.notifications);
}

// ---- other networks ----------------------------------------------------------

bool CGeneralPelnixDlg::ApplySearchNetworks(const std::vector<px::SearchNetwork>& networks,
                                            bool save) {
    // The engine takes the list even if saving fails; false means only that a requested save did
    // not succeed.
    if (m_engine)
        m_engine->SetSearchNetworks(networks);
    return !save || px::SaveSearchNetworks(WritableSettingsPath(), networks);
}

void CGeneralPelnixDlg::DoSearchOtherNetworks() {
    // On OK the list applies even when saving fails, in which case an error box names the path;
    // the servers are refreshed either way.
    if (IsSearching() || !m_engine)
        return;
    COtherNetworksDlg dlg(this, m_engine->GetSearchNetworks());
    if (dlg.ShowModal() != wxID_OK)
        return;
    if (!ApplySearchNetworks(dlg.GetNetworks(), true))
        ShowMessageBox(wxString::Format(_("The list of networks could not be saved in %s."),
                                        wxString::FromUTF8(WritableSettingsPath())),
                       _("Error"), wxOK | wxICON_ERROR, this);
    RefreshServers();
}

// ---- export --------------------------------------------------------------------

bool CGeneralPelnixDlg::ExportListTo(const wxString& path) {
    // The file name picks the format: JSON names get the engine's records for the listed MACs, and
    // any other name gets a CSV of the cells as displayed, in list order.
    const std::string file(path.utf8_str());
    std::string text;
    if (px::IsJsonFileName(file)) {
        std::vector<px::SERVER_NODE> nodes;
        for (long row = 0; row < m_list->GetItemCount(); ++row) {
            const std::string mac(m_list->GetItemText(row, kColMac).utf8_str());
            // Zeroed, so a row the engine no longer holds, or every row when there is no engine,
            // exports only its MAC and name.
            px::SERVER_NODE node{};
            if (!m_engine || m_engine->FindServer(mac.c_str(), &node) < 0) {
                // A row the engine no longer holds: what the row shows.
                px::CopyText(node.MacText, sizeof node.MacText, mac.c_str());
                px::CopyText(node.ServerName, sizeof node.ServerName,
                             m_list->GetItemText(row, kColName).utf8_str());
            }
            nodes.push_back(node);
        }
        text = px::WriteServersJson(nodes);
    } else {
        std::vector<std::string> header;
        // Headers are translated, while the cells, the status column included, are the texts as
        // displayed.
        for (int col = 0; col < px::app::kColumnCount; ++col)
            header.push_back(
                std::string(wxGetTranslation(px::app::kColumnHeaders[col]).utf8_str()));
        std::vector<std::vector<std::string>> rows;
        for (long row = 0; row < m_list->GetItemCount(); ++row) {
            std::vector<std::string> cells;
            for (int col = 0; col < px::app::kColumnCount; ++col)
                cells.push_back(std::string(m_list->GetItemText(row, col).utf8_str()));
            rows.push_back(std::move(cells));
        }
        text = px::WriteCsv(header, rows);
    }
    bool ok = px::WriteTextFile(file, text);
    wxLogTrace(px::app::kTraceDiscovery, "export of %d row(s) to %s: %s", m_list->GetItemCount(),
               path, ok ? "written" : "failed");
    return ok;
}

void CGeneralPelnixDlg::DoExportList() {
    wxFileDialog dlg(this, _("Export List"), wxEmptyString, "servers.csv",
                     _("CSV files (*.csv)|*.csv|JSON files (*.json)|*.json"),
                     wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dlg.ShowModal() != wxID_OK)
        return;
    wxString path = dlg.GetPath();
    // An extension is added only when the name ends in neither .csv nor .json, in any letter case,
    // and it follows the chosen filter (index 1 is JSON). So 'list' under JSON becomes
    // 'list.json', while 'list.csv' stays as typed, and ExportListTo takes the format from the
    // name.
    wxString lower = path.Lower();
    if (!lower.EndsWith(".csv") && !lower.EndsWith(".json"))
        path += dlg.GetFilterIndex() == 1 ? ".json" : ".csv";
    if (!ExportListTo(path))
        ShowMessageBox(wxString::Format(_("The list could not be written to %s."), path),
                       _("Error"), wxOK | wxICON_ERROR, this);
}

// ---- live list -------------------------------------------------------------------

void CGeneralPelnixDlg::ApplyLiveSettings(const px::LiveListSettings& wanted, bool save) {
    // Clamped before it is stored, used or saved, so a wanted interval below kMinIntervalS runs
    // and is saved as kMinIntervalS.
    px::LiveListSettings s = wanted;
    s.intervalS = std::clamp(s.intervalS, px::LiveListSettings::kMinIntervalS,
                             px::LiveListSettings::kMaxIntervalS);
    const bool wasOn = m_live->settings.enabled;
    // Stored before SeedLiveWatch runs, because that method returns at once while the stored
    // setting is off.
    m_live->settings = s;
    m_live->notifier.SetEnabled(s.notifications);
    // Restarted on every call, so a new interval applies at once and the next round is a full
    // interval away.
    m_live->roundTimer.Stop();
    if (s.enabled) {
        if (!wasOn)
            SeedLiveWatch();
        m_live->roundTimer.Start(s.intervalS * 1000);
    } else if (wasOn) {
        // Off again: the list looks as it always did.
        m_live->stepTimer.Stop();
        m_live->step = -1;
        // Rows are restored before the maps are emptied; a server that is no longer listed gives
        // row -1, which ShowRowOffline ignores.
        for (const auto& entry : m_live->offline)
            ShowRowOffline(FindRowByMac(entry.first), false, 0);
        m_live->offline.clear();
        m_live->watch.Clear();
        m_live->shown.clear();
        UpdateOfflineTips(GetSelectedRow());
    }
    UpdateLiveMenu();
    if (save && !px::SaveLiveListSettings(WritableSettingsPath(), s))
        wxLogTrace(px::app::kTraceApp, "live list settings not saved");
}

void CGeneralPelnixDlg::OnLiveTimer(wxTimerEvent&) {
    StartLiveRound();
}

bool CGeneralPelnixDlg::StartLiveRound() {
    // Never beside a search or an operation of the user; the round is skipped.
    if (!m_engine || m_live->step >= 0 || IsSearching() || m_searchThread || !m_controlsEnabled)
        return false;
    // Quietly: no message when the endpoints cannot be opened.
    if (!m_engine->OpenSockets(false))
        return false;
    // heard starts empty so that only this round's answers count; step 0 marks the round as
    // running.
    m_live->heard.clear();
    m_live->step = 0;
    m_engine->SendDiscovery();
    m_live->stepTimer.StartOnce(kStepDelaysMs[0]);
    return true;
}

void CGeneralPelnixDlg::OnLiveStep(wxTimerEvent&) {
    if (m_live->step < 0)
        return;
    // At step 1 and 2 another request goes out with the next delay (400 ms, then 2400 ms); at 3
    // the round ends. A firing after the live list was turned off finds -1 and does nothing.
    ++m_live->step;
    if (m_live->step < 3) {
        m_engine->SendDiscovery();
        m_live->stepTimer.StartOnce(kStepDelaysMs[m_live->step]);
        return;
    }
    FinishLiveRound();
}

void CGeneralPelnixDlg::FinishLiveRound() {
    // Reset first so that later replies no longer go into heard. Only MACs the engine still finds
    // are given to the watch's round.
    m_live->step = -1;
    std::vector<px::SERVER_NODE> heard;
    for (const std::string& mac : m_live->heard) {
        px::SERVER_NODE node;
        if (m_engine->FindServer(mac.c_str(), &node) >= 0)
            heard.push_back(node);
    }
    ++m_live->rounds;
    ApplyWatchEvents(m_live->watch.Round(heard, std::time(nullptr)));
    wxLogTrace(px::app::kTraceDiscovery, "live round %d: %zu server(s) answered", m_live->rounds,
               heard.size());
}

void CGeneralPelnixDlg::SeedLiveWatch() {
    // The listed rows the engine finds form one round on a cleared watch, and that round's events
    // are dropped, so seeding changes no row and notifies nobody.
    if (!m_live || !m_live->settings.enabled)
        return;
    m_live->watch.Clear();
    m_live->offline.clear();
    std::vector<px::SERVER_NODE> nodes;
    for (long row = 0; row < m_list->GetItemCount(); ++row) {
        px::SERVER_NODE node;
        if (m_engine &&
            m_engine->FindServer(m_list->GetItemText(row, kColMac).utf8_str(), &node) >= 0)
            nodes.push_back(node);
    }
    m_live->watch.Round(nodes, std::time(nullptr));
}

long CGeneralPelnixDlg::FindRowByMac(const std::string& mac) const {
    // Compared without regard to case, so the upper-case map keys match however the list writes
    // the MAC; returns -1 when no row has it.
    for (long i = 0; i < m_list->GetItemCount(); ++i)
        if (strcasecmp(m_list->GetItemText(i, kColMac).utf8_str(), mac.c_str()) == 0)
            return i;
    return -1;
}

bool CGeneralPelnixDlg::IsRowOffline(long row) const {
    // False for a row out of range, such as -1 when nothing is selected.
    if (!m_live || m_live->offline.empty() || row < 0 || row >= m_list->GetItemCount())
        return false;
    return m_live->offline.count(
               Upper(std::string(m_list->GetItemText(row, kColMac).utf8_str()))) != 0;
}

void CGeneralPelnixDlg::ShowRowOffline(long row, bool offline, long long since) {
    if (row < 0)
        return;
    const wxString text =
        offline ? wxString::Format(_("offline since %s"), ClockText(static_cast<std::time_t>(since)))
                : wxString();
    m_list->SetCell(row, kColStatus, text);
    // The status column is a narrow spacer until a row says it is offline:
    // then it is made wide enough to show the whole text.
    if (wxDataViewColumn* column = m_list->GetColumn(kColStatus)) {
        const int needed = m_list->GetTextExtent(text).GetWidth() + FromDIP(16);
        // The column only grows: an emptied text never narrows it, and 16 DIPs pad the text's
        // width.
        if (!text.empty() && column->GetWidth() < needed)
            column->SetWidth(needed);
    }
    m_list->SetRowGrey(row, offline);
}

void CGeneralPelnixDlg::ApplyWatchEvents(const std::vector<px::WatchEvent>& events) {
    // Read once; if any event touches the selected row, its actions are updated once after the
    // loop, unless the controls are disabled.
    bool selectionChanged = false;
    const long selected = GetSelectedRow();
    for (const px::WatchEvent& ev : events) {
        if (ev.kind != px::WatchEventKind::kOffline && ev.kind != px::WatchEventKind::kBack)
            continue;
        const std::string mac = Upper(ev.node.MacText);
        // A server without a row still updates the maps and sends a notification; only the row
        // update is skipped.
        const long row = FindRowByMac(mac);
        const bool offline = ev.kind == px::WatchEventKind::kOffline;
        if (offline)
            m_live->offline[mac] = ev.offlineSince;
        else
            m_live->offline.erase(mac);
        // The row shows the reply again when the server is back.
        m_live->shown.erase(mac);
        ShowRowOffline(row, offline, ev.offlineSince);
        selectionChanged = selectionChanged || (row >= 0 && row == selected);
        const wxString name = wxString::FromUTF8(ev.node.ServerName);
        const wxString address = wxString::FromUTF8(px::FormatIp(ev.node.IpAddress));
        if (offline)
            m_live->notifier.Notify(
                wxString::Format(_("%s is offline"), name),
                wxString::Format(_("The server %s (%s) has not answered since %s."), name, address,
                                 ClockText(ev.offlineSince)),
                this);
        else
            m_live->notifier.Notify(
                wxString::Format(_("%s is back"), name),
                wxString::Format(_("The server %s (%s) answers again."), name, address), this);
        wxLogTrace(px::app::kTraceDiscovery, "%s %s", mac, offline ? "offline" : "back");
    }
    if (selectionChanged && m_controlsEnabled)
        UpdateActions(selected);
}

bool CGeneralPelnixDlg::LiveReplyShown(const ServerReport& r) {
    // True tells the caller to leave the row alone, and the result is always false with the live
    // list off. During a round the MAC joins heard, and a reply whose five fields equal what
    // NoteRowShown stored is skipped; if only its version differs, false lets the row redraw.
    // Outside a round, only offline rows are held back.
    if (!m_live || !m_live->settings.enabled)
        return false;
    const std::string mac = Upper(r.mac);
    if (m_live->step >= 0)
        m_live->heard.insert(mac);
    else if (m_live->offline.count(mac))
        return true;  // an offline row changes only at the end of a round
    // During a round an unchanged reply leaves its row alone: a thousand rows
    // answer three times a round.
    auto it = m_live->shown.find(mac);
    return m_live->step >= 0 && it != m_live->shown.end() && it->second == Shown(r);
}

void CGeneralPelnixDlg::NoteRowShown(const ServerReport& r) {
    // Records what the row shows for LiveReplyShown's next comparison; turning the live list off
    // empties this map.
    if (!m_live || !m_live->settings.enabled)
        return;
    m_live->shown[Upper(r.mac)] = Shown(r);
}

void CGeneralPelnixDlg::UpdateOfflineTips(long row) {
    // For each control that is not a menu item: on an offline row, a disabled control's own
    // tooltip is saved once and replaced by the offline reason. Otherwise a saved tooltip is
    // restored, or removed if it was empty, and then forgotten.
    if (!m_live)
        return;
    const bool offline = IsRowOffline(row);
    for (int i = 0; i < px::app::kActionTargetCount; ++i) {
        const px::app::ActionTarget& t = px::app::kActionTargets[i];
        if (t.menu)
            continue;
        wxWindow* w = FindControl(t.name);
        if (!w)
            continue;
        auto saved = m_live->savedTips.find(t.name);
        if (offline && !w->IsEnabled()) {
            if (saved == m_live->savedTips.end())
                m_live->savedTips[t.name] = w->GetToolTipText();
            const std::string mac(m_list->GetItemText(row, kColMac).utf8_str());
            w->SetToolTip(wxString::Format(
                _("The server does not answer (offline since %s): only its details and "
                  "Wake-on-LAN are available."),
                ClockText(m_live->offline[Upper(mac)])));
        } else if (saved != m_live->savedTips.end()) {
            if (saved->second.empty())
                w->UnsetToolTip();
            else
                w->SetToolTip(saved->second);
            m_live->savedTips.erase(saved);
        }
    }
}
