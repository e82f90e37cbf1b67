// The firmware update dialog: one server, or every server of its model at
// once, from the release catalogue (automatic mode) or a local image file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/timer.h>

#include "firmware/update_batch.h"
#include "firmware/update_list.h"
#include "net/release_catalogue.h"
#include "firmware/update_report.h"
#include "protocol/server_node.h"
#include "ui/close_guard.h"
#include "ui/dialog_base.h"

class wxCheckBox;
class wxCloseEvent;
class wxKeyEvent;
class wxDataViewEvent;
class wxDataViewListCtrl;
class wxRadioButton;
class wxStaticText;
class wxTextCtrl;

namespace px {
class Vide_VID_Dll;
}
struct PelnixServices;

// Layout IDD_DLG_UPDATE_FIRMWARE. The rows, the jobs and their threads live in
// plain classes (update_list.h, update_batch.h); this class moves their
// contents into the controls, asks the user and runs the two phases on its
// timer: 556 while the catalogue image downloads, 101 while servers update.
// While a server writes its image no way out ends the dialog (ICloseGuard).
class CUpdateFirmwareDlg : public CPelnixDialog,
                           public ICloseGuard,
                           private px::IDowngradeQuestion {
public:
    static constexpr int kDownloadTimerId = 556;
    static constexpr int kUploadTimerId = 101;

    CUpdateFirmwareDlg(wxWindow* parent, px::Vide_VID_Dll* engine, const std::string& serverKey);
    ~CUpdateFirmwareDlg() override;

    // Shows the dialog modally; the opener gets -2 whatever happened.
    int Run();

    // Message boxes go through here (tests answer them). Same arguments and
    // results as wxMessageBox.
    std::function<int(const wxString& text, const wxString& caption, long style)> messageBox;

    // For tests: the batch, the rows and the handlers the controls call.
    px::FirmwareBatch& Batch() { return *m_batch; }
    const std::vector<px::UpdateRow>& Rows() const { return m_rows; }
    void SetRowChecked(size_t row, bool checked);
    void EnterPath(const wxString& path);
    void SelectAutomatic();
    void SelectManual();
    void Start();
    void Tick(int timerId);
    bool IsUpdating() const { return m_updating; }
    wxTimer& Timer() { return m_timer; }
    // The record of the last batch (empty until one has ended, or when it
    // could not be written).
    const std::string& ReportPath() const { return m_reportPath; }
    // Where the report folder is; tests point it elsewhere.
    std::string reportFolder;

    // ICloseGuard: the close box, Escape, the main window and signals.
    bool WouldCutWrite() const override;
    bool RequestClose(Source source) override;

private:
    bool Initialise();
    void BuildColumns();
    void FillList();
    void ShowRow(long index, const px::UpdateRow& row);
    void UploadPhase(const std::string& imagePath, const std::string& model);
    bool LoginJobs();
    // Unpacks the downloaded file in a progress box whose Cancel stops unzip.
    px::UnpackResult UnpackDownloaded(const std::string& downloaded);
    // No image to install: tells why (`message`, untranslated; none when
    // empty), ends every waiting job with `result` and offers Close.
    void EndWithoutImage(int result, const char* message);
    // The run has ended: Cancel becomes Close and takes the keyboard focus.
    void OfferClose();
    // Shows every job's state, progress and version change; returns the snapshots.
    std::vector<px::JobSnapshot> RefreshRows();
    void ReportSummary();
    // The "before" half of the batch's record, taken when its jobs are built.
    void BeginReport();
    // Completes and writes the record; its path or empty.
    std::string WriteReport();
    void SaveReportAs();
    // The Cancel path: the abort question (answered Yes by `answerYes`
    // without asking), then stopping everything. True when the dialog ended.
    bool LeaveByCancel(bool answerYes);
    std::optional<px::ModelEntry> CatalogueEntry() const;
    bool ConfirmDowngrade() override;
    int Ask(const wxString& text, const wxString& caption, long style);

    void OnAutomatic(wxCommandEvent& event);
    void OnManual(wxCommandEvent& event);
    void OnPathEnter(wxCommandEvent& event);
    void OnBrowse(wxCommandEvent& event);
    void OnGroup(wxCommandEvent& event);
    void OnStart(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnTimer(wxTimerEvent& event);
    // A check mark changed in the table, or a row activated (double click,
    // Return): the row's check mark follows.
    void OnCheckChanged(wxDataViewEvent& event);
    void OnRowActivated(wxDataViewEvent& event);

    px::Vide_VID_Dll* m_engine;
    std::string m_serverKey;
    bool m_found = false;
    int m_retries = 2;
    bool m_group = true;
    bool m_updating = false;
    int m_noBrand = 0;
    std::string m_model, m_adminUser, m_adminPassword;
    std::string m_imagePath;
    std::string m_imageModel, m_imageVersion, m_imageBuild;  // of the path field's image
    std::vector<px::UpdateRow> m_rows;
    std::unique_ptr<px::FirmwareBatch> m_batch;
    std::string m_reportPath;
    wxTimer m_timer;

    wxRadioButton* m_auto = nullptr;
    wxRadioButton* m_manual = nullptr;
    wxStaticText* m_autoInfo = nullptr;
    wxStaticText* m_manualInfo = nullptr;
    wxTextCtrl* m_path = nullptr;
    wxWindow* m_browse = nullptr;
    wxCheckBox* m_groupBox = nullptr;
    wxDataViewListCtrl* m_list = nullptr;
    wxWindow* m_start = nullptr;
    wxWindow* m_cancel = nullptr;
};

// Entry for the dialog host: the firmware update dialog for `node`, modal over
// `parent`. Yields the dialog's result (-2).
int ShowFirmwareUpdateDialog(wxWindow* parent, px::Vide_VID_Dll* engine,
                             const px::SERVER_NODE& node);
int ShowFirmwareUpdateDialog(wxWindow* parent, PelnixServices& services,
                             const px::SERVER_NODE& node);
