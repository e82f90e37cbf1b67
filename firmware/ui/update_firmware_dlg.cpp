/*
 * Firmware update dialog for one server and the rows FillUpdateList gives for it. In manual mode
 * Start goes straight to UploadPhase with the chosen file. In automatic mode it builds jobs and
 * downloads the catalogue image, polled each second under kDownloadTimerId, then unpacks it and
 * enters UploadPhase. UploadPhase checks the image, builds jobs, logs each server in, starts the
 * uploads and switches the timer to kUploadTimerId until no job runs, then reports. m_rows mirrors
 * the list row by row, and jobs refer to rows by that index. Cancel, Escape and window close all
 * pass through RequestClose or LeaveByCancel.
 */
#include "firmware/ui/update_firmware_dlg.h"

#include <atomic>

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcmemory.h>
#include <wx/filedlg.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/dataview.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/progdlg.h>
#include <wx/radiobut.h>
#include <wx/renderer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include <ctime>

#include "ui/accessible_name.h"
#include "ui/dialog_layout.h"
#include "ui/services.h"
#include "firmware/firmware_image.h"
#include "firmware/ui/downgrade_dlg.h"
#include "net/update_servers.h"
#include "protocol/engine.h"
#include "protocol/paths.h"
#include "protocol/result_text.h"

namespace {

// Trace mask of the update dialogs (WXTRACE=updates).
constexpr const char kTraceUpdates[] = "updates";
// The table's columns: the check mark, then the list's six columns.
enum FirmwareColumn : unsigned {
    // The model's column indices are 0 for the check mark and 1 to 6 for the titles in order, so
    // progress is 5 and status 6.
    kColCheck = 0,
    kColName,
    kColModel,
    kColVersion,
    kColMac,
    kColProgress,
    kColStatus,
};
constexpr int kColumnCount = 6;
const char* const kColumnTitles[kColumnCount] = {N_("Server Name"), N_("Model Name"),
                                                 N_("Version"),     N_("MAC Address"),
                                                 N_("Progress"),    N_("Status")};
// These design widths add up to 1160 and are scaled to the list's width in BuildColumns.
constexpr int kColumnWidths[kColumnCount] = {180, 160, 120, 200, 120, 380};
constexpr int kCheckColumnWidth = 30;

// A job's progress as the bar writes it and screen readers read it.
wxString ProgressText(long percent) {
    // For example, 42 gives "42%".
    return wxString::Format("%ld%%", percent);
}

// A job's progress: a bar with its percentage written on it.
class ProgressRenderer : public wxDataViewCustomRenderer {
public:
    ProgressRenderer() : wxDataViewCustomRenderer("long", wxDATAVIEW_CELL_INERT) {}

    bool SetValue(const wxVariant& value) override {
        m_value = static_cast<int>(value.GetLong());
        return true;
    }
    bool GetValue(wxVariant& value) const override {
        value = static_cast<long>(m_value);
        return true;
    }
    wxSize GetSize() const override { return wxSize(60, GetTextExtent("100%").y + 4); }

    bool Render(wxRect cell, wxDC* dc, int state) override {
        // The gauge needs the control that owns the column; without one only the text is drawn.
        wxWindow* owner = GetOwner() ? GetOwner()->GetOwner() : nullptr;
        if (owner)
            wxRendererNative::Get().DrawGauge(owner, *dc, cell.Deflate(1), m_value, 100);
        const wxString text = ProgressText(m_value);
        // The text is centred: a 120-pixel cell with 30-pixel text starts it at 45.
        RenderText(text, (cell.GetWidth() - GetTextExtent(text).x) / 2, cell, dc, state);
        return true;
    }

private:
    int m_value = 0;
};

wxString CheckMessage(int code) {
    return wxGetTranslation(wxString::FromUTF8(px::ImageCheckMessage(code)));
}

// What a login that could not be completed tells the user, by the engine's
// result code.
wxString LoginFailureText(int code) {
    return wxGetTranslation(wxString::FromUTF8(px::ResultCodeMessage(code)));
}

wxString WritingText() {
    return _("The servers are writing the new firmware now, which must not be interrupted. "
             "The update will finish by itself; please wait until it has finished.");
}

}  // namespace

CUpdateFirmwareDlg::CUpdateFirmwareDlg(wxWindow* parent, px::Vide_VID_Dll* engine,
                                       const std::string& serverKey)
    : m_engine(engine),
      m_serverKey(serverKey),
      m_batch(std::make_unique<px::FirmwareBatch>(engine)),
      m_timer(this) {
    // With wxHELP, the box's help button becomes Save Report. It returns wxHELP for that button
    // and wxOK for any other way of leaving.
    messageBox = [this](const wxString& text, const wxString& caption, long style) {
        if (!(style & wxHELP))
            return ShowMessageBox(text, caption, style, this);
        // The summary's second button saves the batch's record.
        wxMessageDialog box(this, text, caption, style);
        box.SetOKLabel(_("OK"));
        box.SetHelpLabel(_("Save Report..."));
        return box.ShowModal() == wxID_HELP ? static_cast<int>(wxHELP) : static_cast<int>(wxOK);
    };
    reportFolder = px::UpdateReportFolder(px::InstallationFolder());
    // messageBox is set before this point, so Run can still warn through Ask when the layout or
    // its controls are missing.
    if (!LoadLayout(parent, "IDD_DLG_UPDATE_FIRMWARE"))
        return;
    m_auto = Control<wxRadioButton>("IDC_AUTO_FIRMWARE_UPDATE");
    m_manual = Control<wxRadioButton>("IDC_MANUALLY_FIRMWARE_UPDATE");
    m_autoInfo = Control<wxStaticText>("IDC_AUTO_FIRMWARE_UPDATE_INFO");
    m_manualInfo = Control<wxStaticText>("IDC_MANUALLY_FIRMWARE_UPDATE_INFO");
    m_path = Control<wxTextCtrl>("IDC_UPDATE_PATH");
    m_browse = Control<wxWindow>("IDC_BROWSE");
    m_groupBox = Control<wxCheckBox>("IDC_GROUP_UPDATE");
    m_list = Control<wxDataViewListCtrl>("IDC_LIST_DETAIL");
    m_start = Control<wxWindow>("IDC_START");
    m_cancel = FindWindow(wxID_CANCEL);
    // When any control is missing, nothing is bound and Initialise never runs, so m_found is not
    // set here.
    if (!m_auto || !m_manual || !m_autoInfo || !m_manualInfo || !m_path || !m_browse ||
        !m_groupBox || !m_list || !m_start || !m_cancel) {
        ShowMissingLayoutMessage();
        return;
    }
    Bind(wxEVT_RADIOBUTTON, &CUpdateFirmwareDlg::OnAutomatic, this, m_auto->GetId());
    Bind(wxEVT_RADIOBUTTON, &CUpdateFirmwareDlg::OnManual, this, m_manual->GetId());
    Bind(wxEVT_TEXT_ENTER, &CUpdateFirmwareDlg::OnPathEnter, this, m_path->GetId());
    Bind(wxEVT_BUTTON, &CUpdateFirmwareDlg::OnBrowse, this, m_browse->GetId());
    Bind(wxEVT_CHECKBOX, &CUpdateFirmwareDlg::OnGroup, this, m_groupBox->GetId());
    Bind(wxEVT_BUTTON, &CUpdateFirmwareDlg::OnStart, this, m_start->GetId());
    Bind(wxEVT_BUTTON, &CUpdateFirmwareDlg::OnCancel, this, wxID_CANCEL);
    // One handler serves both timer ids; Tick tells them apart.
    Bind(wxEVT_TIMER, &CUpdateFirmwareDlg::OnTimer, this);
    Bind(wxEVT_CLOSE_WINDOW, &CUpdateFirmwareDlg::OnClose, this);
    Bind(wxEVT_CHAR_HOOK, &CUpdateFirmwareDlg::OnCharHook, this);
    // The guard is removed in the destructor.
    RegisterCloseGuard(this);
    m_list->Bind(wxEVT_DATAVIEW_ITEM_VALUE_CHANGED, &CUpdateFirmwareDlg::OnCheckChanged, this);
    m_list->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, &CUpdateFirmwareDlg::OnRowActivated, this);
    // Names for screen readers: the path field is the manual choice's.
    SetAccessibleName(m_list, _("Servers"));
    EnableTypeAhead(m_list, kColName);
    NameByLabel(m_path, m_manual);
    // When false, Run shows only a warning instead of the dialog.
    m_found = Initialise();
    CentreOnParent();
}

CUpdateFirmwareDlg::~CUpdateFirmwareDlg() {
    UnregisterCloseGuard(this);
    // The timer stops first, so no Tick reaches the batch while it is torn down.
    m_timer.Stop();
    // The batch stops the download and every job and waits for their threads.
    m_batch.reset();
}

bool CUpdateFirmwareDlg::Initialise() {
    // Start stays off until EnterPath reads a valid image or the automatic mode finds a catalogue
    // entry.
    m_start->Disable();
    m_autoInfo->Hide();
    // Columns are built before the server lookup, so even a failed dialog has them.
    BuildColumns();
    px::SERVER_NODE node;
    if (!m_engine || m_engine->FindServer(m_serverKey.c_str(), &node) < 0)
        return false;
    m_noBrand = m_engine->Settings().brandMode;
    m_model = node.ModelName;
    m_adminUser = node.AdminUser;
    m_adminPassword = node.AdminPassword;
    m_groupBox->SetValue(m_group);
    FillList();
    // The default path is a directory, which ReadImageInfo rejects as not a regular file, so Start
    // stays disabled.
    wxString dir = wxGetCwd() + "/Firmware/";
    m_path->ChangeValue(wxDirExists(dir) ? dir : wxGetCwd());
    EnterPath(m_path->GetValue());
    m_list->Enable();
    if (m_auto->GetValue())
        SelectAutomatic();
    Layout();
    return true;
}

// Both paths return RC_CANCELLED; the modal result is not used.
int CUpdateFirmwareDlg::Run() {
    if (!m_found) {
        Ask(_("Operation failed. Please check the correctness of settings, network connection "
              "stability, and make sure the disk drive is installed and initialized on the "
              "server."),
            _("Warning"), wxOK | wxICON_WARNING);
        return px::RC_CANCELLED;
    }
    ShowModal();
    return px::RC_CANCELLED;
}

int CUpdateFirmwareDlg::Ask(const wxString& text, const wxString& caption, long style) {
    // With no box, wxID_CANCEL is returned, which no caller takes as Yes or as Save Report.
    return messageBox ? messageBox(text, caption, style) : wxID_CANCEL;
}

void CUpdateFirmwareDlg::BuildColumns() {
    m_list->ClearColumns();
    // The check mark is the toolkit's (Space toggles it from the keyboard).
    m_list->AppendToggleColumn(wxString(), wxDATAVIEW_CELL_ACTIVATABLE, kCheckColumnWidth);
    // The check column and a 30-pixel margin are left out. A 1220-pixel list gives 1160, so widths
    // stay as designed; at 640 pixels it gives 580 and each width halves, 180 to 90. At zero or
    // less the design widths are used.
    int width = m_list->GetSize().GetWidth() - 30 - kCheckColumnWidth;
    for (int i = 0; i < kColumnCount; ++i) {
        int w = kColumnWidths[i];
        if (width > 0)
            w = w * width / 1160;
        const wxString title = wxGetTranslation(kColumnTitles[i]);
        // The loop index runs one behind the model column, so the progress renderer goes in at i =
        // 4.
        if (static_cast<unsigned>(i) + 1 == kColProgress)
            m_list->AppendColumn(new wxDataViewColumn(title, new ProgressRenderer(), kColProgress,
                                                      w, wxALIGN_LEFT, wxDATAVIEW_COL_RESIZABLE),
                                 "long");
        else
            m_list->AppendTextColumn(title, wxDATAVIEW_CELL_INERT, w, wxALIGN_LEFT,
                                     wxDATAVIEW_COL_RESIZABLE);
    }
}

void CUpdateFirmwareDlg::ShowRow(long index, const px::UpdateRow& row) {
    wxVector<wxVariant> cells;
    // The cell order must match BuildColumns: the check flag, four texts, progress as a long, then
    // an empty status.
    cells.push_back(wxVariant(row.checked));
    cells.push_back(wxVariant(FromEngineText(row.serverName)));
    cells.push_back(wxVariant(FromEngineText(row.model)));
    cells.push_back(wxVariant(FromEngineText(row.version)));
    cells.push_back(wxVariant(FromEngineText(row.mac)));
    cells.push_back(wxVariant(0L));
    cells.push_back(wxVariant(wxString()));
    m_list->InsertItem(static_cast<unsigned>(index), cells);
    // The toolkit sees no text in the drawn bar: the cell is named after it.
    NameCell(m_list, static_cast<unsigned>(index), kColProgress, ProgressText(0));
}

void CUpdateFirmwareDlg::FillList() {
    m_list->DeleteAllItems();
    // The rows are replaced whole, ticks included. Without an engine the list is empty.
    m_rows = m_engine ? px::FillUpdateList(*m_engine, m_serverKey, m_group, m_noBrand)
                      : std::vector<px::UpdateRow>();
    for (size_t i = 0; i < m_rows.size(); ++i)
        ShowRow(static_cast<long>(i), m_rows[i]);
}

void CUpdateFirmwareDlg::SetRowChecked(size_t row, bool checked) {
    if (row >= m_rows.size())
        return;
    m_rows[row].checked = checked;
    // The list's toggle is written only when it differs and only for a row it actually shows.
    if (row < static_cast<size_t>(m_list->GetItemCount()) &&
        m_list->GetToggleValue(static_cast<unsigned>(row), kColCheck) != checked)
        m_list->SetToggleValue(checked, static_cast<unsigned>(row), kColCheck);
}

// Returns nothing when the server, the catalogue or the model is missing, or the model has no
// firmware. Callers can therefore use firmware.front() without a check.
std::optional<px::ModelEntry> CUpdateFirmwareDlg::CatalogueEntry() const {
    px::SERVER_NODE node;
    if (!m_engine || m_engine->FindServer(m_serverKey.c_str(), &node) < 0)
        return std::nullopt;
    auto& catalogue = px::GetFirmwareCatalogue();
    if (!catalogue.IsLoaded())
        return std::nullopt;
    auto entry = catalogue.FindModel(px::CatalogueModel(m_model), px::CatalogueSourceFlag(node));
    if (!entry || entry->firmware.empty())
        return std::nullopt;
    return entry;
}

void CUpdateFirmwareDlg::SelectManual() {
    m_manual->SetValue(true);
    m_browse->Enable();
    m_path->Enable();
    m_path->SetFocus();
    m_autoInfo->Hide();
    m_manualInfo->Enable();
    // Start is usable exactly when the path names a valid image.
    EnterPath(m_path->GetValue());
}

// When the server is gone this does nothing, and the radio buttons are left as they were.
void CUpdateFirmwareDlg::SelectAutomatic() {
    px::SERVER_NODE node;
    if (!m_engine || m_engine->FindServer(m_serverKey.c_str(), &node) < 0)
        return;
    m_auto->SetValue(true);
    m_browse->Disable();
    m_path->Disable();
    m_manualInfo->Hide();
    std::optional<px::ModelEntry> entry = CatalogueEntry();
    // Without a catalogue entry it warns and falls back to manual mode.
    if (!entry) {
        Ask(_("Failed to find the firmware"), _("Warning"), wxOK | wxICON_WARNING);
        SelectManual();
        Layout();
        return;
    }
    const px::FirmwareEntry& fw = entry->firmware.front();
    m_autoInfo->SetLabel(wxString::Format(_("Firmware Model: %s, Version: %s (%s)."),
                                          FromEngineText(m_model), FromEngineText(fw.version),
                                          FromEngineText(fw.buildNumber)));
    m_autoInfo->Show();
    // Start is enabled here whatever the path field holds.
    m_start->Enable();
    Layout();
    // Only ticked rows whose server is found are asked about. Any answer but Yes unticks the row,
    // and rows that are skipped stay ticked.
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (!m_rows[i].checked)
            continue;
        px::SERVER_NODE server;
        if (m_engine->FindServer(m_rows[i].mac.c_str(), &server) < 0)
            continue;
        // A result of 2 means the catalogue build is newer, so no question is needed.
        if (px::CompareWithCatalogue(m_rows[i].version, &server, fw) == 2)
            continue;  // the catalogue is newer
        int answer = Ask(wxString::Format(_("The server(%s) is running the latest firmware "
                                            "version. Are you sure you want to update the "
                                            "firmware?"),
                                          FromEngineText(m_rows[i].serverName)),
                         _("Warning"), wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION);
        if (answer != wxYES)
            SetRowChecked(i, false);
    }
}

// An unreadable path clears all three image fields and hides the info. The model comes through the
// No Brand display rule.
void CUpdateFirmwareDlg::EnterPath(const wxString& path) {
    m_path->ChangeValue(path);
    m_imagePath = ToEngineText(path);
    px::ImageInfo info;
    bool ok = px::ReadImageInfo(m_imagePath, &info, m_noBrand);
    m_imageModel = ok ? info.model : std::string();
    m_imageVersion = ok ? info.version : std::string();
    m_imageBuild = ok ? info.build : std::string();
    if (ok) {
        m_manualInfo->SetLabel(wxString::Format(_("Firmware Model: %s, Version: %s."),
                                                FromEngineText(info.model),
                                                FromEngineText(info.version)));
    }
    m_manualInfo->Show(ok);
    m_start->Enable(ok);
    Layout();
}

void CUpdateFirmwareDlg::Start() {
    bool any = false;
    for (const auto& row : m_rows)
        any = any || row.checked;
    if (!any || !m_engine)
        return;
    // It starts at 1, so a failed query never asks the question.
    int initialised = 1;
    if (m_engine->GetInitializedFlag(m_serverKey.c_str(), &initialised) == px::RC_OK &&
        initialised == 0) {
        int answer = Ask(_("Some of the system settings have not been initialized. To avoid "
                           "update failure, you are recommended to initialize the system first. "
                           "Click \"Yes\" to continue to update the system."),
                         _("Warning"), wxYES_NO | wxNO_DEFAULT | wxICON_WARNING);
        if (answer != wxYES)
            return;
    }
    px::SERVER_NODE node;
    if (m_engine->FindServer(m_serverKey.c_str(), &node) < 0)
        return;
    // Both radio buttons are disabled before the branch; a rejected image re-enables them in
    // UploadPhase.
    m_auto->Disable();
    m_manual->Disable();
    if (!m_auto->GetValue()) {
        // The path is read again from the field, not taken from m_imagePath.
        UploadPhase(ToEngineText(m_path->GetValue()), m_model);
        return;
    }
    if (m_batch->DownloadRunning()) {
        Ask(_("Downloading firmware."), _("Result"), wxOK | wxICON_WARNING);
        return;
    }
    m_start->Disable();
    m_browse->Disable();
    m_groupBox->Disable();
    // The catalogue image is checked against the servers once it is here.
    if (m_batch->BuildJobs(m_rows, std::string(), std::string(), this, m_retries) <= 0) {
        if (m_list->GetItemCount() > 0)
            m_list->SelectRow(0);
        m_list->SetFocus();
        return;
    }
    // The report starts before the download, so it covers that phase too.
    BeginReport();
    std::optional<px::ModelEntry> entry = CatalogueEntry();
    std::vector<std::string> addresses;
    if (entry) {
        // Every address of the newest release, in catalogue order (mirrors of
        // one image); never an older release.
        const px::FirmwareEntry& first = entry->firmware.front();
        // Entries 5.0 (100) at a, 5.0 (100) at b and 4.9 (90) at c give the addresses a and b.
        for (const auto& fw : entry->firmware) {
            if (fw.version == first.version && fw.buildNumber == first.buildNumber)
                addresses.push_back(fw.downloadURL);
        }
    }
    // Certificates trusted for the update servers, as the settings name them.
    m_batch->Downloader().UseSettings(px::ReadUpdateServers());
    m_batch->StartDownload(addresses);
    // The timer id tells Tick which phase is running.
    m_timer.SetOwner(this, kDownloadTimerId);
    m_timer.Start(1000);
}

void CUpdateFirmwareDlg::UploadPhase(const std::string& imagePath, const std::string& model) {
    m_imagePath = imagePath;
    // A second entry while updating only records the path.
    if (m_updating)
        return;
    // Every job is checked against this dialog's own model, not each row's.
    int check = px::CheckImage(imagePath, model.c_str());
    if (check != px::kImageAccepted) {
        Ask(CheckMessage(check), _("Error"), wxOK | wxICON_ERROR);
        // The whole path text is selected so it can be retyped.
        m_path->SetSelection(-1, -1);
        m_auto->Enable();
        m_manual->Enable();
        return;
    }
    // The downgrade test and the verified result both use the image that is
    // going to be installed.
    px::ImageInfo info;
    // The default noBrand of 0 applies, and only the version and build are used. The result is not
    // checked because CheckImage has just accepted the file.
    px::ReadImageInfo(imagePath, &info);
    if (m_batch->BuildJobs(m_rows, info.version, info.build, this, m_retries) <= 0) {
        if (m_list->GetItemCount() > 0)
            m_list->SelectRow(0);
        m_list->SetFocus();
        m_auto->Enable();
        m_manual->Enable();
        return;
    }
    BeginReport();
    m_start->Disable();
    m_browse->Disable();
    m_groupBox->Disable();
    m_path->Disable();
    m_list->Disable();
    // The flag makes a second UploadPhase a no-op and makes Cancel ask before aborting.
    m_updating = true;
    LoginJobs();
    m_batch->StartUploads(imagePath, info.version, info.build);
    m_timer.SetOwner(this, kUploadTimerId);
    m_timer.Start(1000);
}

// For each job, the stored admin credentials are set and checked first. Only a failed check leads
// to Login. This always returns true.
bool CUpdateFirmwareDlg::LoginJobs() {
    const auto& jobs = m_batch->Jobs();
    for (size_t i = 0; i < jobs.size(); ++i) {
        const char* mac = jobs[i]->macText;
        m_engine->SetServerCredentials(mac, m_adminUser.c_str(), m_adminPassword.c_str());
        int rc = m_engine->CheckLogin(mac);
        if (rc == px::RC_OK)
            continue;
        // Only refused credentials ask again (the prompt paces it); any other
        // result ends this server's login, told with what the engine said.
        rc = m_engine->Login(mac);
        while (rc == px::RC_REFUSED) {
            // A refused login is retried after each warning, without limit.
            Ask(LoginFailureText(rc), _("Warning"), wxOK | wxICON_WARNING);
            rc = m_engine->Login(mac);
        }
        if (rc == px::RC_OK)
            continue;
        wxLogTrace(kTraceUpdates, "login to %s ended with %d", mac, rc);
        // A cancelled login ends its job without a message.
        if (rc != px::RC_CANCELLED) {
            size_t row = static_cast<size_t>(jobs[i]->row);
            // If the job's row lies beyond m_rows, the MAC names the server instead.
            wxString name = row < m_rows.size() ? FromEngineText(m_rows[row].serverName)
                                                : FromEngineText(mac);
            Ask(LoginFailureText(rc), name, wxOK | wxICON_ERROR);
        }
        m_batch->FinishJob(i, rc);
    }
    return true;
}

std::vector<px::JobSnapshot> CUpdateFirmwareDlg::RefreshRows() {
    const auto& jobs = m_batch->Jobs();
    // The snapshots are indexed like Jobs(), so snaps[i] belongs to jobs[i].
    std::vector<px::JobSnapshot> snaps = m_batch->Snapshots();
    for (size_t i = 0; i < jobs.size(); ++i) {
        long row = jobs[i]->row;
        // Jobs whose row the list no longer shows are skipped.
        if (row < 0 || row >= m_list->GetItemCount())
            continue;
        const unsigned r = static_cast<unsigned>(row);
        const wxString status = wxGetTranslation(wxString::FromUTF8(px::JobStateText(snaps[i])));
        // The comparison is made before the write, since the write would make them equal.
        bool textChanged = status != m_list->GetTextValue(r, kColStatus);
        m_list->SetTextValue(status, r, kColStatus);
        const long percent = static_cast<long>(snaps[i].progress);
        wxVariant shown;
        m_list->GetValue(shown, r, kColProgress);
        // The bar and its accessible name change only with the percentage.
        if (shown.GetLong() != percent) {
            m_list->SetValue(wxVariant(percent), r, kColProgress);
            NameCell(m_list, r, kColProgress, ProgressText(percent));
        }
        // Once done, the job's version texts are the worker's no more.
        if (snaps[i].done && !jobs[i]->newVersion.empty() &&
            jobs[i]->newVersion != jobs[i]->oldVersion) {
            const wxString version =
                FromEngineText(jobs[i]->oldVersion + " \u2192 " + jobs[i]->newVersion);
            textChanged = textChanged || version != m_list->GetTextValue(r, kColVersion);
            m_list->SetTextValue(version, r, kColVersion);
        }
        // A changed value only repaints its cell; the row's change also
        // renews what screen readers read from its cells.
        if (textChanged)
            m_list->GetModel()->ItemChanged(m_list->RowToItem(static_cast<int>(r)));
    }
    // CancelEnabled decides from the snapshots whether Cancel stays usable.
    m_cancel->Enable(px::CancelEnabled(snaps));
    return snaps;
}

void CUpdateFirmwareDlg::Tick(int timerId) {
    // Rows are refreshed on every tick of either phase.
    std::vector<px::JobSnapshot> snaps = RefreshRows();
    if (timerId == kDownloadTimerId) {
        if (m_batch->DownloadRunning())
            return;
        m_timer.Stop();
        // An empty path means the download failed, and the message comes from the downloader's
        // refusal.
        std::string downloaded = m_batch->TakeDownloadedPath();
        if (downloaded.empty()) {
            wxLogTrace(kTraceUpdates, "firmware download produced no file: %s",
                       m_batch->Downloader().LastError());
            EndWithoutImage(px::RC_FAILED, px::PrepareMessage(m_batch->Downloader().Refusal()));
            return;
        }
        wxLogTrace(kTraceUpdates, "firmware downloaded to %s", downloaded);
        px::UnpackResult unpacked = UnpackDownloaded(downloaded);
        if (unpacked.code != px::kPrepareOk) {
            wxLogTrace(kTraceUpdates, "downloaded firmware refused: %d", unpacked.code);
            m_batch->DiscardImage();
            // A cancelled unpack ends as RC_CANCELLED, which skips the summary.
            EndWithoutImage(unpacked.code == px::kPrepareCancelled ? px::RC_CANCELLED
                                                                   : px::RC_FAILED,
                            px::PrepareMessage(unpacked.code));
            return;
        }
        // This is the same path as a manual update, with the extracted image, or the download
        // itself when it was not a zip.
        UploadPhase(unpacked.image, m_model);
        return;
    }
    // The upload phase ends once no job is running. The close button is offered before the summary
    // box, so focus lands on it afterwards.
    if (timerId == kUploadTimerId && m_updating && px::CountJobs(snaps).running == 0) {
        m_updating = false;
        m_timer.Stop();
        m_batch->DiscardImage();
        OfferClose();
        ReportSummary();
    }
}

void CUpdateFirmwareDlg::OfferClose() {
    m_cancel->SetLabel(_("Close"));
    m_cancel->Enable();
    // The control that had the keyboard focus is disabled now; without a
    // focused control no key (Escape, Return) would reach the dialog.
    m_cancel->SetFocus();
}

px::UnpackResult CUpdateFirmwareDlg::UnpackDownloaded(const std::string& downloaded) {
    // Pulse returns false once Abort is pressed. The flag set then is seen on ExtractEntry's next
    // loop.
    wxProgressDialog progress(_("PelNix"), _("Waiting..."), 100, this,
                              wxPD_APP_MODAL | wxPD_AUTO_HIDE | wxPD_CAN_ABORT);
    std::atomic<int> cancel{0};
    px::UnpackOptions options;
    // The archive's limit is the downloader's own.
    options.maxBytes = m_batch->Downloader().maxBytes;
    // cancel and the callback capture locals, which is valid because both are used only inside
    // UnpackArchive.
    options.cancel = &cancel;
    options.onPoll = [&] {
        if (!progress.Pulse())
            cancel = 1;
    };
    px::UnpackResult result = px::UnpackArchive(downloaded, options);
    progress.Hide();
    return result;
}

void CUpdateFirmwareDlg::EndWithoutImage(int result, const char* message) {
    // An empty or null message shows no box.
    if (message && *message)
        Ask(wxGetTranslation(wxString::FromUTF8(message)), _("Error"), wxOK | wxICON_ERROR);
    // Nothing can be installed: every waiting job ends, and the user is told.
    for (size_t i = 0; i < m_batch->Jobs().size(); ++i) {
        if (!m_batch->Jobs()[i]->done.load())
            m_batch->FinishJob(i, result);
    }
    RefreshRows();
    OfferClose();
    // A cancel closes the dialog without a summary.
    if (result != px::RC_CANCELLED)
        ReportSummary();
}

void CUpdateFirmwareDlg::ReportSummary() {
    px::JobCounts counts = px::CountJobs(m_batch->Snapshots());
    px::SummaryKind kind = px::SummaryOf(counts);
    wxString text = wxGetTranslation(wxString::FromUTF8(px::SummaryFormat(kind)));
    // The mixed format takes the success count, then the failure count.
    if (kind == px::SummaryKind::Mixed)
        text = wxString::Format(text, counts.succeeded, counts.failed);
    // Each updated server with the version it had and the one it announces now.
    wxString changes;
    // Only jobs that ended RC_OK with a new version are listed, for example "Office: 4.1.2 →
    // 4.2.0".
    for (const auto& job : m_batch->Jobs()) {
        if (job->result.load() != px::RC_OK || job->newVersion.empty())
            continue;
        size_t row = static_cast<size_t>(job->row);
        wxString name = row < m_rows.size() ? FromEngineText(m_rows[row].serverName) : wxString();
        changes += "\n" + name + ": " + FromEngineText(job->oldVersion) + wxString(L" \u2192 ") +
                   FromEngineText(job->newVersion);
    }
    if (!changes.empty())
        text += "\n" + changes;
    wxString traced = text;
    traced.Replace("\n", " | ");
    wxLogTrace(kTraceUpdates, "firmware update summary: %s", traced);
    // The notifier gets the text before the report line is added.
    m_reportPath = WriteReport();
    if (px::IEventNotifier* notifier = m_engine ? m_engine->GetEventNotifier() : nullptr)
        notifier->NotifyEvent(std::string(_("Firmware update ended").utf8_str()),
                              std::string(text.utf8_str()), this);
    // Only a full success shows the information icon.
    long style = wxOK | (kind == px::SummaryKind::AllSucceeded ? wxICON_INFORMATION : wxICON_ERROR);
    if (!m_reportPath.empty()) {
        text += "\n\n" + wxString::Format(_("The report of this update was saved as %s."),
                                           wxString::FromUTF8(m_reportPath));
        style |= wxHELP;
    }
    // wxHELP comes only from the Save Report button, which exists only when a report was written.
    if (Ask(text, _("Result"), style) == wxHELP)
        SaveReportAs();
}

void CUpdateFirmwareDlg::BeginReport() {
    m_reportPath.clear();
    m_batch->BeginReport(m_rows);
}

std::string CUpdateFirmwareDlg::WriteReport() {
    std::string error;
    // An empty path means no report; the reason goes only to the trace.
    std::string path = m_batch->WriteReport(reportFolder, &error);
    if (path.empty())
        wxLogTrace(kTraceUpdates, "no update report: %s", error);
    else
        wxLogTrace(kTraceUpdates, "update report written to %s", path);
    return path;
}

void CUpdateFirmwareDlg::SaveReportAs() {
    if (m_reportPath.empty())
        return;
    wxString name = wxFileName(wxString::FromUTF8(m_reportPath)).GetFullName();
    // The default name is the report's own file name, in the home folder, and overwriting asks
    // first.
    wxFileDialog chooser(this, _("Save Report"), wxGetHomeDir(), name,
                         _("Update reports (*.jsonl)|*.jsonl|All files (*.*)|*.*"),
                         wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (chooser.ShowModal() != wxID_OK)
        return;
    std::string error;
    if (!px::CopyUpdateReport(m_reportPath, std::string(chooser.GetPath().utf8_str()), &error))
        Ask(wxString::Format(_("The report could not be saved as %s."), chooser.GetPath()),
            _("Error"), wxOK | wxICON_ERROR);
}

bool CUpdateFirmwareDlg::ConfirmDowngrade() {
    CConfirmDowngradeDlg dialog(this);
    // Only the Start button returns wxID_OK; Cancel or closing gives false.
    return dialog.ShowModal() == wxID_OK;
}

void CUpdateFirmwareDlg::OnAutomatic(wxCommandEvent&) {
    SelectAutomatic();
}

void CUpdateFirmwareDlg::OnManual(wxCommandEvent&) {
    SelectManual();
}

void CUpdateFirmwareDlg::OnPathEnter(wxCommandEvent&) {
    EnterPath(m_path->GetValue());
}

void CUpdateFirmwareDlg::OnBrowse(wxCommandEvent&) {
    // An empty field falls back to Firmware under the working folder, and a non-directory, such as
    // a file path, to the working folder. A trailing slash is then added.
    wxString dir = m_path->GetValue();
    if (dir.empty())
        dir = wxGetCwd() + "/Firmware/";
    if (!wxDirExists(dir))
        dir = wxGetCwd();
    if (!dir.EndsWith("/"))
        dir += "/";
    wxFileDialog chooser(this, _("Select Firmware File"), dir, "*.img",
                         _("Firmware files (*.img)|*.img|All files (*.*)|*.*"),
                         wxFD_OPEN | wxFD_FILE_MUST_EXIST, wxDefaultPosition, wxDefaultSize,
                         "filedlg");
    if (chooser.ShowModal() == wxID_OK)
        EnterPath(chooser.GetPath());
}

void CUpdateFirmwareDlg::OnGroup(wxCommandEvent& event) {
    m_group = event.IsChecked();
    // The list is refilled, so ticks are reset to what FillUpdateList returns.
    FillList();
}

void CUpdateFirmwareDlg::OnStart(wxCommandEvent&) {
    Start();
}

void CUpdateFirmwareDlg::OnCancel(wxCommandEvent&) {
    LeaveByCancel(false);
}

bool CUpdateFirmwareDlg::LeaveByCancel(bool answerYes) {
    // With nothing running, the dialog ends at once. answerYes skips the question.
    if (m_updating || m_batch->DownloadRunning()) {
        int answer = answerYes ? wxYES
                               : Ask(_("Do you want to abort the operation in progress?"),
                                     _("Warning"), wxYES_NO | wxICON_QUESTION);
        if (answer != wxYES)
            return false;
        // The question was open a while: a write may have begun meanwhile.
        if (WouldCutWrite()) {
            if (!answerYes)
                Ask(WritingText(), _("Warning"), wxOK | wxICON_WARNING);
            return false;
        }
        wxBusyCursor busy;
        m_batch->StopDownload();
        m_batch->CancelAll();
        m_timer.Stop();
        // Only an upload writes a report here; a cancel shows no summary.
        if (m_updating) {
            m_updating = false;
            m_reportPath = WriteReport();
        }
    }
    if (m_auto)
        m_auto->Enable();
    if (m_manual)
        m_manual->Enable();
    EndWith(wxID_CANCEL);
    return true;
}

bool CUpdateFirmwareDlg::WouldCutWrite() const {
    // Only the upload phase can cut a write.
    return m_updating && px::WriteInProgress(m_batch->Snapshots());
}

bool CUpdateFirmwareDlg::RequestClose(Source source) {
    if (WouldCutWrite()) {
        wxLogTrace(kTraceUpdates, "close refused: the servers are writing");
        // A close that comes from a signal is refused without a box.
        if (source != Source::Signal)
            Ask(WritingText(), _("Warning"), wxOK | wxICON_WARNING);
        return false;
    }
    return LeaveByCancel(source == Source::Signal);
}

void CUpdateFirmwareDlg::OnClose(wxCloseEvent& event) {
    // Never the toolkit's default, which ends the dialog whatever runs.
    if (!RequestClose(Source::Dialog) && event.CanVeto())
        event.Veto();
}

void CUpdateFirmwareDlg::OnCharHook(wxKeyEvent& event) {
    // Escape goes through the same checks as closing; other keys pass on.
    if (event.GetKeyCode() == WXK_ESCAPE) {
        RequestClose(Source::Dialog);
        return;
    }
    event.Skip();
}

void CUpdateFirmwareDlg::OnTimer(wxTimerEvent& event) {
    Tick(event.GetId());
}

void CUpdateFirmwareDlg::OnCheckChanged(wxDataViewEvent& event) {
    const int row = m_list->ItemToRow(event.GetItem());
    // Only the check column counts, and only for rows that m_rows holds.
    if (event.GetColumn() != static_cast<int>(kColCheck) || row < 0 ||
        row >= static_cast<int>(m_rows.size()))
        return;
    m_rows[static_cast<size_t>(row)].checked =
        m_list->GetToggleValue(static_cast<unsigned>(row), kColCheck);
}

void CUpdateFirmwareDlg::OnRowActivated(wxDataViewEvent& event) {
    const int row = m_list->ItemToRow(event.GetItem());
    if (row >= 0 && row < static_cast<int>(m_rows.size()))
        SetRowChecked(static_cast<size_t>(row), !m_rows[static_cast<size_t>(row)].checked);
}

int ShowFirmwareUpdateDialog(wxWindow* parent, px::Vide_VID_Dll* engine,
                             const px::SERVER_NODE& node) {
    // The node's MAC text serves as the server key. The result is always Run's RC_CANCELLED.
    CUpdateFirmwareDlg dialog(parent, engine, node.MacText);
    return dialog.Run();
}

int ShowFirmwareUpdateDialog(wxWindow* parent, PelnixServices& services,
                             const px::SERVER_NODE& node) {
    return ShowFirmwareUpdateDialog(parent, &services.engine, node);
}
