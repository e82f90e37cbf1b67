// The welcome, shared-settings, disk and firmware pages.
#include "wizard/wizard_pages.h"

#include <algorithm>
#include <utility>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/dataview.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/stdpaths.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "firmware/firmware_image.h"
#include "protocol/engine.h"
#include "ui/accessible_name.h"
#include "ui/dialog_page.h"
#include "wizard/model/disk_choice.h"
#include "wizard/wizard_dlg.h"

namespace {

// Passed through _() where it is shown, so it is translated at display time.
const char kOperationFailed[] =
    "Operation failed. Please check the correctness of settings, network connection stability, "
    "and make sure the disk drive is installed and initialized on the server.";
// The fixed buffer size for a details reply. Longer reported lengths are treated as no reply.
constexpr int kDetailsBytes = 4096;

wxString FromUtf8(const std::string& s) { return wxString::FromUTF8(s.c_str()); }

// The details reply (command 5) of the server, or the engine's result.
int ReadDetails(px::Vide_VID_Dll& engine, const char* mac, std::vector<uint8_t>* reply) {
    reply->assign(kDetailsBytes, 0);
    int length = 0;
    const int rc = engine.GetServerDetails(mac, reply->data(), kDetailsBytes, &length, nullptr);
    reply->resize(rc == px::RC_OK && length > 0 && length <= kDetailsBytes ? length : 0);
    return rc;
}

// The directory of the running executable, used as the default place to look for firmware.
wxString ProgramDirectory() {
    return wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetPath();
}

}  // namespace

// ---- base -------------------------------------------------------------------

CWizardStep::CWizardStep(CWizard* wizard, int pageId, const char* layout)
    : CWizardPageBase(wizard), m_wizard(wizard), m_pageId(pageId) {
    // A layout is loaded only when one is named. Shared steps pass null and get their panel from
    // the factory.
    if (layout)
        m_panel = LoadPageLayout(this, layout);
}

// The title is the translated text of the first step entry carrying this page's id. Pages without
// a numbered step, such as welcome and confirm, get an empty title.
wxString CWizardStep::GetPageTitle() const {
    const px::WizardStepList& steps = m_wizard->Steps();
    for (int i = 0; i < px::WizardStepList::kEntries; ++i)
        if (steps.At(i).pageId == m_pageId && !steps.At(i).text.empty())
            return wxGetTranslation(FromUtf8(steps.At(i).text));
    return wxString();
}

void CWizardStep::FillControls() {
    // Next is enabled on every show, before PageShown. A page that wants Next disabled, as the
    // disk page does, does so in its own PageShown.
    m_wizard->EnableButton(wxID_FORWARD, true);
    PageShown();
}

// The engine's parent window becomes the loaded panel, or the page itself when there is none.
void CWizardStep::PageShown() { SetEngineParent(m_panel ? m_panel : this); }

bool CWizardStep::CancelWizard() { return m_wizard->AskQuit(); }

// wxRESERVE_SPACE_EVEN_IF_HIDDEN makes the sizer keep the window's space when it is hidden, so
// showing or hiding it does not change the page's size. Nothing happens when the window is null or
// not in a sizer.
void CWizardStep::KeepRoomWhenHidden(wxWindow* window) {
    wxSizer* sizer = window ? window->GetContainingSizer() : nullptr;
    if (wxSizerItem* item = sizer ? sizer->GetItem(window) : nullptr)
        item->SetFlag(item->GetFlag() | wxRESERVE_SPACE_EVEN_IF_HIDDEN);
}

void CWizardStep::SetEngineParent(wxWindow* window) {
    m_wizard->Services().engine.SetParentWindow(window);
}

// ---- shared settings pages ----------------------------------------------------

CWizardSharedStep::CWizardSharedStep(CWizard* wizard, int pageId,
                                     const WizardPanelFactory& factory)
    : CWizardStep(wizard, pageId, nullptr) {
    // Without a factory there is no shared page. m_panel then stays null and no sizer is set.
    if (factory)
        m_shared = factory(pageId, this, &wizard->Services().engine, wizard->Plan(),
                           wizard->Prefill());
    m_panel = m_shared.page ? m_shared.page->GetPageWindow() : nullptr;
    // The factory's panel fills the whole page.
    if (m_panel) {
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(m_panel, 1, wxEXPAND);
        SetSizer(sizer);
    }
}

void CWizardSharedStep::InitStep() {
    // Filled once: going back and forth keeps what was typed.
    if (m_shared.page)
        m_shared.page->FillControls();
}

bool CWizardSharedStep::ValidatePage(bool) {
    // With no store function, the page is accepted. Otherwise the function writes into the plan,
    // and its result decides whether the page may be left.
    return !m_shared.store || m_shared.store(&m_wizard->Plan());
}

// ---- welcome ------------------------------------------------------------------

CWizardWelcome::CWizardWelcome(CWizard* wizard)
    : CWizardStep(wizard, px::kPageWelcome, "IDD_WIZARD_WELCOME") {}

void CWizardWelcome::InitStep() {
    // Only labels IDC_DESC_STEP1..8 exist here, so steps 9 and up are not printed. Free entries
    // hide their label. For example, entry 0 with the server name text reads "1. Enter the server
    // name." in the user's language.
    for (int n = 1; n <= 8; ++n) {
        auto* label = Find<wxStaticText>(("IDC_DESC_STEP" + std::to_string(n)).c_str());
        if (!label)
            continue;
        const auto& entry = m_wizard->Steps().At(n - 1);
        if (entry.pageId == 0 || entry.text.empty()) {
            label->SetLabel(wxString());
            label->Hide();
        } else {
            label->SetLabel(wxString::Format("%d. %s", n, wxGetTranslation(FromUtf8(entry.text))));
        }
    }
    // Layout runs again because hiding labels changes what the sizers must place.
    Layout();
}

bool CWizardWelcome::ValidatePage(bool) {
    wxBusyCursor busy;
    px::Vide_VID_Dll& engine = m_wizard->Services().engine;
    const char* mac = m_wizard->Node().MacText;
    // Each round tries the details request up to three times and stops early on success or
    // cancellation. After a failed round, Yes retries and No keeps the user on the page. Having
    // any disk lets the page be left. Having none shows an error naming the server by its prefill
    // name, or by the node's name when there is none.
    for (;;) {
        std::vector<uint8_t> reply;
        int rc = px::RC_UNKNOWN;
        for (int i = 0; i < 3; ++i) {
            rc = ReadDetails(engine, mac, &reply);
            if (rc == px::RC_OK || rc == px::RC_CANCELLED)
                break;
        }
        if (rc == px::RC_CANCELLED)
            return false;
        if (rc == px::RC_OK) {
            std::vector<std::string> models, capacities;
            px::ReadDiskTexts(reply.data(), reply.size(), 16, &models, &capacities);
            // All 16 slots are checked, whatever disk page follows.
            if (px::CountInstalledDisks(models, 16) > 0)
                return true;
            const std::string name = m_wizard->Prefill().serverName.value_or(
                m_wizard->Node().ServerName);
            wxMessageBox(wxString::Format(_("The server '%s' (%s) can not detect any hard disk, "
                                            "please install the hard disk first or check the "
                                            "internal disk cable connection."),
                                          FromUtf8(name), wxString(mac)),
                         _("Error"), wxOK | wxICON_ERROR, this);
            return false;
        }
        if (wxMessageBox(_(kOperationFailed), _("Error"), wxYES_NO | wxICON_ERROR, this) == wxNO)
            return false;
    }
}

void CWizardWelcome::PageLeaving() { SetEngineParent(nullptr); }

// ---- disks --------------------------------------------------------------------

namespace {
// kPageRaidAbove4Bays, and any id other than the two named ones, get the four-bays-and-above
// layout.
const char* DiskLayout(int pageId) {
    switch (pageId) {
    case px::kPageDisk: return "IDD_WIZARD_STEP_DISK";
    case px::kPageRaid: return "IDD_WIZARD_STEP_RAID";
    default: return "IDD_WIZARD_STEP_RAID_4BAY_ABOVE";
    }
}

// The radio button of a mode, by page.
const char* ModeControl(int pageId, int mode) {
    // On the single-disk page, mode 0 means no initialisation and any other mode means initialise.
    // On the RAID pages, 0 is none and 1 is single. On the larger page every mode from 2 up maps
    // to the one "select RAID" button, whose kind comes from the combo. On the two-bay page, 2 is
    // RAID1, 3 is RAID0 and anything else is JBOD.
    if (pageId == px::kPageDisk)
        return mode == 0 ? "IDC_NO_INIT_DISK" : "IDC_DO_INIT_DISK";
    switch (mode) {
    case 0: return "IDC_TRM_DISKINIT_NONE";
    case 1: return "IDC_TRM_DISKINIT_SINGLE";
    default:
        if (pageId == px::kPageRaidAbove4Bays)
            return "IDC_TRM_DISKINIT_SELECT_RAID";
        return mode == 2 ? "IDC_TRM_DISKINIT_RAID1"
                         : mode == 3 ? "IDC_TRM_DISKINIT_RAID0" : "IDC_TRM_DISKINIT_JBOD";
    }
}
}  // namespace

CWizardDisk::CWizardDisk(CWizard* wizard, int pageId)
    : CWizardStep(wizard, pageId, DiskLayout(pageId)) {
    const px::WizardPrefill& p = wizard->Prefill();
    // The single-disk page has 1 bay and the two-bay page 2. The larger page uses the prefill's
    // bay count, which is 4 by default and at most kMaxBays.
    m_bays = pageId == px::kPageDisk ? 1 : pageId == px::kPageRaid ? 2 : p.baysAbove4;
    m_models.assign(static_cast<size_t>(m_bays), std::string());
    m_capacities = m_models;
    // The single-disk page takes min(1, 2) = 1 slot. On the larger page, bays past the prefill's
    // fifth slot start with empty texts.
    const int slots = std::min(m_bays, px::PrefillDiskSlots(pageId, p));
    for (int i = 0; i < slots; ++i) {
        m_models[i] = p.disks[i].model.value_or("");
        m_capacities[i] = p.disks[i].capacity.value_or("");
    }
    if (auto* b = Find<wxButton>("IDC_BUTTON_RESCAN"))
        b->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Scan(); });
    for (const char* name : {"IDC_TRM_DISKINIT_NONE", "IDC_TRM_DISKINIT_SINGLE",
                             "IDC_TRM_DISKINIT_SELECT_RAID"})
        if (auto* r = Find<wxRadioButton>(name))
            r->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { UpdateRaidControls(); });
}

void CWizardDisk::InitStep() {
    if (auto* list = Find<wxDataViewListCtrl>("IDC_DISKS_LIST")) {
        // Each column at least as wide as its translated heading.
        const std::pair<wxString, int> columns[] = {
            {_("Drive"), 50}, {_("Model"), 210}, {_("Capacity"), 100}};
        // Each column's width is the larger of its default and its heading's text width plus 16
        // pixels.
        for (const auto& [title, width] : columns)
            list->AppendTextColumn(title, wxDATAVIEW_CELL_INERT,
                                   std::max(width, list->GetTextExtent(title).x + 16));
        SetAccessibleName(list, _("Disk Drives"));
    }
    // The prefill's disks until the page is shown, which reads them afresh.
    Refresh();
}

void CWizardDisk::Scan() {
    px::Vide_VID_Dll& engine = m_wizard->Services().engine;
    const char* mac = m_wizard->Node().MacText;
    std::vector<uint8_t> reply;
    // The loop repeats until the request succeeds. A cancelled request, or Cancel in the error
    // box, returns without touching the disk texts, the volume flag or the controls.
    for (;;) {
        const int rc = ReadDetails(engine, mac, &reply);
        if (rc == px::RC_OK)
            break;
        if (rc == px::RC_CANCELLED ||
            wxMessageBox(_(kOperationFailed), _("Error"), wxOK | wxCANCEL | wxICON_ERROR, this) !=
                wxOK)
            return;
    }
    std::vector<std::string> models, capacities;
    // At most 16 slots are read. ReadDiskTexts fills missing ones with empty texts, and bays past
    // 16 keep their earlier texts.
    px::ReadDiskTexts(reply.data(), reply.size(), std::min(m_bays, 16), &models, &capacities);
    for (int i = 0; i < m_bays && i < 16; ++i) {
        m_models[i] = models[i];
        m_capacities[i] = capacities[i];
    }
    int32_t status[8];
    int percent = 0;
    // The volume counts as present when any of the eight status entries is 0. A failed GetDiskInfo
    // leaves it false.
    m_volumePresent = false;
    if (engine.GetDiskInfo(mac, status, sizeof status, &percent, nullptr) == px::RC_OK)
        for (int32_t v : status) m_volumePresent = m_volumePresent || v == 0;
    Refresh();
}

void CWizardDisk::Refresh() {
    if (auto* list = Find<wxDataViewListCtrl>("IDC_DISKS_LIST")) {
        list->DeleteAllItems();
        for (int i = 0; i < m_bays; ++i) {
            wxVector<wxVariant> cells;
            cells.push_back(wxString::Format("%d", i + 1));
            cells.push_back(FromUtf8(m_models[i]));
            cells.push_back(FromUtf8(m_capacities[i]));
            list->AppendItem(cells);
        }
    }
    if (auto* t = Find<wxStaticText>("IDC_DISK_MODEL_NAME"))
        t->SetLabel(FromUtf8(m_models[0]));
    if (auto* t = Find<wxStaticText>("IDC_DISK_CAPACITY"))
        t->SetLabel(FromUtf8(m_capacities[0]));
    m_installed = px::CountInstalledDisks(m_models, m_bays);
    // Keeping the disks as they are is allowed when a disk is installed and a volume was found, or
    // whenever the engine's settings allow skipping the format.
    const bool keep = (m_installed > 0 && m_volumePresent) ||
                      m_wizard->Services().engine.Settings().allowSkipFormatDisk;
    const int id = PageId();
    if (auto* w = Find<wxWindow>(ModeControl(id, 0)))
        w->Enable(keep);
    // A single disk needs one installed disk, and every RAID control needs at least two.
    if (auto* w = Find<wxWindow>(ModeControl(id, 1)))
        w->Enable(m_installed > 0);
    for (const char* name : {"IDC_TRM_DISKINIT_RAID0", "IDC_TRM_DISKINIT_RAID1",
                             "IDC_TRM_DISKINIT_JBOD", "IDC_TRM_DISKINIT_SELECT_RAID",
                             "IDC_STATIC_RAID_CONFIG", "IDC_COMBO_RAID_CONFIGURATION"})
        if (auto* w = Find<wxWindow>(name))
            w->Enable(m_installed > 1);
    // The combo is rebuilt for the current disk count. m_raidModes stays parallel to its items, so
    // the index of an item gives its mode.
    if (auto* combo = Find<wxChoice>("IDC_COMBO_RAID_CONFIGURATION")) {
        combo->Clear();
        m_raidModes.clear();
        for (const auto& e : px::RaidEntries(m_installed)) {
            combo->Append(wxGetTranslation(FromUtf8(e.first)));
            m_raidModes.push_back(e.second);
        }
        if (!m_raidModes.empty())
            combo->SetSelection(0);
    }
    // Every refresh, and so every rescan, selects the default mode again and replaces the user's
    // earlier choice.
    Choose(px::DefaultDiskMode(id, m_installed));
    // Next is touched only while this page is current. It is enabled when at least one disk is
    // installed.
    if (m_wizard->GetCurrentPage() == this)
        m_wizard->EnableButton(wxID_FORWARD, m_installed != 0);
}

void CWizardDisk::Choose(int mode) {
    if (auto* r = Find<wxRadioButton>(ModeControl(PageId(), mode)))
        r->SetValue(true);
    // This selects the combo item whose mode matches. Modes 0 and 1, or modes not in the combo,
    // leave the selection as it was.
    if (auto* combo = Find<wxChoice>("IDC_COMBO_RAID_CONFIGURATION"))
        for (size_t i = 0; i < m_raidModes.size(); ++i)
            if (m_raidModes[i] == mode)
                combo->SetSelection(static_cast<int>(i));
    UpdateRaidControls();
}

int CWizardDisk::ChosenMode() const {
    const int id = PageId();
    // The first checked button gives the mode. On the larger page, modes 2 to 4 share the "select
    // RAID" button, so the mode comes from the combo, and a missing or out-of-range selection
    // yields 0. With no button checked, the result is 0 (keep).
    for (int mode : {0, 1, 2, 3, 4}) {
        auto* r = Find<wxRadioButton>(ModeControl(id, mode));
        if (!r || !r->GetValue())
            continue;
        if (id == px::kPageRaidAbove4Bays && mode >= 2) {
            auto* combo = Find<wxChoice>("IDC_COMBO_RAID_CONFIGURATION");
            const int sel = combo ? combo->GetSelection() : wxNOT_FOUND;
            return sel >= 0 && sel < static_cast<int>(m_raidModes.size()) ? m_raidModes[sel] : 0;
        }
        return mode;
    }
    return 0;
}

void CWizardDisk::UpdateRaidControls() {
    auto* raid = Find<wxRadioButton>("IDC_TRM_DISKINIT_SELECT_RAID");
    // The combo and its label are enabled only while "select RAID" is checked and at least two
    // disks are installed.
    const bool on = raid && raid->GetValue() && m_installed > 1;
    for (const char* name : {"IDC_STATIC_RAID_CONFIG", "IDC_COMBO_RAID_CONFIGURATION"})
        if (auto* w = Find<wxWindow>(name))
            w->Enable(on);
}

void CWizardDisk::PageShown() {
    CWizardStep::PageShown();
    // The disks as they are now (one may have been installed since the
    // wizard opened); the scan enables Next exactly when one is installed.
    Scan();
    m_wizard->EnableButton(wxID_FORWARD, m_installed != 0);
}

bool CWizardDisk::ValidatePage(bool) {
    const int mode = ChosenMode();
    // When the choice has not been confirmed, a warning that depends on the mode is shown. Any
    // answer other than OK keeps the user on the page and leaves the plan unchanged.
    if (!m_confirmed) {
        const wxString text =
            mode == 0 ? _("You selected not to initialize the hard drives. Please make sure the "
                          "hard drives have been initialized and the disk volume is ready for "
                          "use. Otherwise the server cannot operate properly after the quick "
                          "configuration.")
                      : _("All the data on the disk drives will be erased. Please confirm to "
                          "proceed the disk initialization.");
        if (wxMessageBox(text, _("Warning"), wxOK | wxCANCEL | wxICON_QUESTION, this) != wxOK)
            return false;
    }
    px::WIZARD_SETUP_PLAN& plan = m_wizard->Plan();
    // BayCount is capped at kMaxBays, so the loop below writes only within the plan's disk arrays
    // and never past this page's m_bays texts.
    plan.BayCount = std::min(m_bays, px::WIZARD_SETUP_PLAN::kMaxBays);
    plan.DiskInitMode = mode;
    for (int i = 0; i < plan.BayCount; ++i) {
        px::SetPlanText(plan.DiskModel[i], m_models[i]);
        px::SetPlanText(plan.DiskCapacity[i], m_capacities[i]);
    }
    return true;
}

// ---- firmware -----------------------------------------------------------------

CWizardUpdate::CWizardUpdate(CWizard* wizard)
    : CWizardStep(wizard, px::kPageFirmware, "IDD_WIZARD_STEP_UPDATE_OS") {
    // m_path is null when the layout lacks the control, and every use below checks for that.
    m_path = Find<wxTextCtrl>("IDC_UPDATE_PATH");
    if (m_path)
        m_path->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { RefreshInfo(); });
    if (auto* b = Find<wxButton>("IDC_BROWSE"))
        b->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Browse(); });
}

void CWizardUpdate::InitStep() {
    // Room is kept for the firmware info label, so showing or hiding it does not resize the page.
    KeepRoomWhenHidden(Find<wxWindow>("IDC_FIRMWARE_INFO"));
    // A nonzero brand mode hides the update tips.
    if (m_wizard->Services().engine.Settings().brandMode != 0)
        for (const char* name : {"IDC_STATIC_TIPS", "IDC_TIPS_FOR_UPDATE"})
            if (auto* w = Find<wxWindow>(name))
                w->Hide();
    if (m_path)
        m_path->ChangeValue(ProgramDirectory());
    RefreshInfo();
}

void CWizardUpdate::PageShown() {
    // Next and Back are shown explicitly, so they are visible on this page even when another page
    // has hidden them.
    m_wizard->ShowButton(wxID_FORWARD, true);
    m_wizard->ShowButton(wxID_BACKWARD, true);
    // An empty path is filled with the program directory again. ChangeValue does not refresh the
    // info label.
    if (m_path && m_path->GetValue().empty())
        m_path->ChangeValue(ProgramDirectory());
    CWizardStep::PageShown();
}

void CWizardUpdate::RefreshInfo() {
    auto* info = Find<wxStaticText>("IDC_FIRMWARE_INFO");
    // An empty path, or a missing control, leaves the label as it is.
    if (!m_path || !info || m_path->GetValue().empty())
        return;
    px::ImageInfo image;
    // The label shows the image's model and version when the file reads as an image. Otherwise the
    // label is hidden.
    if (px::ReadImageInfo(m_path->GetValue().utf8_string(), &image,
                          m_wizard->Services().engine.Settings().brandMode)) {
        info->SetLabel(wxString::Format(_("Firmware Model: %s, Version: %s."),
                                        FromUtf8(image.model), FromUtf8(image.version)));
        info->Show();
    } else {
        info->Hide();
    }
    Layout();
}

void CWizardUpdate::Browse() {
    wxString folder = m_path ? m_path->GetValue() : wxString();
    // The dialog starts in the typed path, or in the Firmware subfolder when the path is empty. It
    // falls back to the program directory when that is not an existing directory, for example when
    // the path names a file. A trailing slash is then ensured.
    if (folder.empty())
        folder = ProgramDirectory() + "/Firmware/";
    if (!wxDirExists(folder))
        folder = ProgramDirectory();
    if (!folder.EndsWith("/"))
        folder += "/";
    wxFileDialog dialog(this, _("Select Firmware File"), folder, wxString(),
                        _("Firmware files (*.img)|*.img|All files (*.*)|*.*"),
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    // SetValue, unlike ChangeValue, sends wxEVT_TEXT, so the info label updates for the chosen
    // file.
    if (dialog.ShowModal() == wxID_OK && m_path)
        m_path->SetValue(dialog.GetPath());
}

bool CWizardUpdate::ValidatePage(bool) {
    const std::string path = m_path ? m_path->GetValue().utf8_string() : std::string();
    // The image is checked against the plan's model name. Any result other than kImageAccepted
    // shows that result's message, focuses and selects the path, and keeps the user on the page.
    const int rc = px::CheckImage(path, m_wizard->Plan().ModelName);
    if (rc != px::kImageAccepted) {
        wxMessageBox(wxGetTranslation(px::ImageCheckMessage(rc)), _("Error"), wxOK | wxICON_ERROR,
                     this);
        if (m_path) {
            m_path->SetFocus();
            m_path->SelectAll();
        }
        return false;
    }
    // Only an accepted image marks the plan for a firmware install and stores its path.
    m_wizard->Plan().InstallFirmware = 1;
    px::SetPlanText(m_wizard->Plan().FirmwarePath, path);
    return true;
}
