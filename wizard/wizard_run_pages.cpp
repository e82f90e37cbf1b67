// The confirm, configuring and finish pages.
#include <wx/checkbox.h>
#include <wx/gauge.h>
#include <wx/dataview.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include "config/model/clock.h"
#include "protocol/engine.h"
#include "ui/accessible_name.h"
#include "wizard/model/disk_choice.h"
#include "wizard/wizard_dlg.h"
#include "wizard/wizard_pages.h"

namespace {

wxString FromUtf8(const std::string& s) { return wxString::FromUTF8(s.c_str()); }
// Turns the whole seconds of px::LocalNow into milliseconds, the unit that BuildSummary and
// AdjustedDateTimeText take.
int64_t NowMs() { return static_cast<int64_t>(px::LocalNow()) * 1000; }

constexpr int kConfirmTimerId = 100;
constexpr int kDisplayTimerId = 100;

}  // namespace

// ---- confirm ------------------------------------------------------------------

CWizardConfirm::CWizardConfirm(CWizard* wizard)
    : CWizardStep(wizard, px::kPageConfirm, "IDD_WIZARD_STEP_FINAL_CONFIRM"),
      m_timer(this, kConfirmTimerId) {
    // Find yields null when the panel did not load or the control is not a list view, so every use
    // of m_list checks it first.
    m_list = Find<wxDataViewListCtrl>("IDC_TRM_REPORT");
    Bind(wxEVT_TIMER, &CWizardConfirm::OnTimer, this);
}

// Stops the ticks so OnTimer is not called on a page being destroyed.
CWizardConfirm::~CWizardConfirm() { m_timer.Stop(); }

void CWizardConfirm::InitStep() {
    if (m_list) {
        m_list->AppendTextColumn(_("Configuration"), wxDATAVIEW_CELL_INERT, 150);
        m_list->AppendTextColumn(_("Data"), wxDATAVIEW_CELL_INERT, 400);
        SetAccessibleName(m_list, _("Settings"));
    }
    Rebuild();
    // Ticks every second for the page's whole life, shown or not; OnTimer returns at once unless
    // the plan has ManualTime set.
    m_timer.Start(1000);
}

// Earlier pages may have changed the plan since the last visit, so the summary is rebuilt on every
// show. Back is shown again because the finish page hides it. The base call comes last and enables
// Next.
void CWizardConfirm::PageShown() {
    m_wizard->ShowButton(wxID_FORWARD, true);
    m_wizard->ShowButton(wxID_BACKWARD, true);
    Rebuild();
    CWizardStep::PageShown();
}

// Clears and refills the list from BuildSummary, which also records in m_dateRow the index of the
// row that OnTimer keeps current.
void CWizardConfirm::Rebuild() {
    if (!m_list)
        return;
    const px::WIZARD_SETUP_PLAN& plan = m_wizard->Plan();
    // An empty std::function would throw if called, so a missing namer gives an empty code page
    // name.
    const wxString cpName = m_wizard->CodePageName() ? m_wizard->CodePageName()(plan.CodePage)
                                                     : wxString();
    const auto rows = px::BuildSummary(plan, NowMs(), cpName.utf8_string(), &m_dateRow);
    m_list->DeleteAllItems();
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        wxString label = wxGetTranslation(FromUtf8(r.label));
        // A row with a number uses its translated label as a format string, and the number is
        // filled into it.
        if (r.number)
            label = wxString::Format(label, r.number);
        // The code page name comes translated already.
        const bool translate = r.translateValue && r.label != "Codepage";
        wxVector<wxVariant> cells;
        cells.push_back(label);
        cells.push_back(translate ? wxGetTranslation(FromUtf8(r.value)) : FromUtf8(r.value));
        m_list->AppendItem(cells);
    }
}

// Refreshes only column 1 of the date row in place. When m_dateRow does not name an existing row
// (-1, or past the end after the list changed), it rebuilds the whole summary instead.
void CWizardConfirm::OnTimer(wxTimerEvent&) {
    const px::WIZARD_SETUP_PLAN& plan = m_wizard->Plan();
    if (!plan.ManualTime || !m_list)
        return;
    if (m_dateRow < 0 || m_dateRow >= m_list->GetItemCount())
        Rebuild();
    else
        m_list->SetTextValue(FromUtf8(px::AdjustedDateTimeText(plan, NowMs())), m_dateRow, 1);
}

// ---- configuring --------------------------------------------------------------

CWizardConfiguring::CWizardConfiguring(CWizard* wizard)
    : CWizardStep(wizard, px::kPageConfiguring, "IDD_WIZARD_STEP_CONFIGURING"),
      m_timer(this, kDisplayTimerId) {
    Bind(wxEVT_TIMER, &CWizardConfiguring::OnTimer, this);
}

CWizardConfiguring::~CWizardConfiguring() { StopWorker(); }

// Reads the atomic step of the run's shared state, so it can be called while the run works; it is
// 0 before the first show creates the run.
int CWizardConfiguring::CurrentStep() const {
    return m_run ? m_run->Shared().step.load() : 0;
}

void CWizardConfiguring::InitStep() {
    // The rows appear one by one: their room is kept from the start, so that
    // the page never grows under the wizard's buttons.
    for (int n = 1; n <= 9; ++n) {
        for (const char* prefix : {"IDC_STATIC", "IDI_ICON_CHECK", "IDC_ANIMATE"})
            if (auto* w = Find<wxWindow>((prefix + std::to_string(n)).c_str())) {
                KeepRoomWhenHidden(w);
                w->Hide();
            }
    }
    if (auto* w = Find<wxWindow>("IDC_STATIC_CONF_COMPLETE"))
        KeepRoomWhenHidden(w);
    // The gauges start empty; the completion text is hidden only after its room has been kept.
    for (const char* name : {"IDC_PROGRESS_CONFIGURE", "IDC_PROGRESS_TOTAL"})
        if (auto* g = Find<wxGauge>(name))
            g->SetValue(0);
    if (auto* w = Find<wxWindow>("IDC_STATIC_CONF_COMPLETE"))
        w->Hide();
}

void CWizardConfiguring::PageShown() {
    // The engine and run are built on the first show only; later shows reuse them and call Start
    // again. The protocol version on the wizard's node is replaced by the one the engine reports
    // when it finds the server by MAC.
    if (!m_run) {
        px::SERVER_NODE node;
        int32_t version = m_wizard->Node().ProtocolVersion;
        if (m_wizard->Services().engine.FindServer(m_wizard->Node().MacText, &node) >= 0)
            version = node.ProtocolVersion;
        m_engine = std::make_unique<px::EngineConfiguring>(m_wizard->Services().engine,
                                                           m_wizard->Node().MacText);
        m_run = std::make_unique<px::ConfiguringRun>(*m_engine, m_wizard->Plan(), version,
                                                     m_limits);
    }
    // Both buttons stay disabled while the run works; the run calls EnableNext to give Next back.
    m_wizard->EnableButton(wxID_FORWARD, false);
    m_wizard->EnableButton(wxID_BACKWARD, false);
    // Falls back to the page itself when the layout panel could not be loaded.
    SetEngineParent(m_panel ? m_panel : this);
    m_run->Start();
    // First poll after 500 ms; OnTimer then schedules each later one.
    m_timer.StartOnce(500);
}

void CWizardConfiguring::PageLeaving() { StopWorker(); }

void CWizardConfiguring::StopWorker() {
    // The timer is stopped first, so no tick drives the run while it is being stopped.
    m_timer.Stop();
    if (m_run)
        m_run->Stop();
}

bool CWizardConfiguring::CancelWizard() {
    // The run is paused while the quit question is open and resumed whatever the answer, so
    // declining continues where it left off.
    if (m_run)
        m_run->Shared().SetPaused(true);
    const bool quit = m_wizard->AskQuit();
    if (m_run)
        m_run->Shared().SetPaused(false);
    if (!quit)
        return false;
    wxBusyCursor busy;
    StopWorker();
    return true;
}

void CWizardConfiguring::OnTimer(wxTimerEvent&) {
    if (!m_run)
        return;
    // ConfiguringTick returns the delay in ms until the next poll; 0 or less ends the polling.
    const int next = px::ConfiguringTick(m_run->Shared(), *this, &m_wizard->Plan());
    if (next > 0)
        m_timer.StartOnce(next);
}

// a is the current step and b its progress. For a = 3, rows 1 to 3 show their labels, rows 1 and 2
// show their check icons, and row 3 shows its animation and gets its text.
void CWizardConfiguring::ShowStep(int a, int b) {
    for (int n = 1; n <= 8; ++n) {
        const std::string k = std::to_string(n);
        auto* label = Find<wxStaticText>(("IDC_STATIC" + k).c_str());
        if (label && a == n)
            label->SetLabel(wxGetTranslation(px::ConfiguringRowText(n)));
        if (label)
            label->Show(n <= a);
        if (auto* w = Find<wxWindow>(("IDI_ICON_CHECK" + k).c_str()))
            w->Show(n < a);
        if (auto* w = Find<wxWindow>(("IDC_ANIMATE" + k).c_str()))
            w->Show(n == a);
    }
    if (auto* g = Find<wxGauge>("IDC_PROGRESS_CONFIGURE"))
        g->SetValue(a <= 8 ? std::max(0, std::min(b, 100)) : 100);
    if (auto* g = Find<wxGauge>("IDC_PROGRESS_TOTAL"))
        g->SetValue(std::min(a * 100 / 8, 100));
    auto* complete = Find<wxWindow>("IDC_STATIC_CONF_COMPLETE");
    const bool completeBefore = complete && complete->IsShown();
    if (complete)
        complete->Show(a >= 9);
    Layout();
    // Traced only the first time the completion text appears, and deferred with CallAfter so that
    // it runs after this Layout has taken effect.
    if (complete && a >= 9 && !completeBefore)
        CallAfter([this] { m_wizard->TraceLayout(); });  // the page at its fullest
}

int CWizardConfiguring::Login() {
    return m_wizard->Services().engine.Login(m_wizard->Node().MacText);
}

int CWizardConfiguring::AskUser(const px::ConfiguringQuestion& q) {
    using Q = px::ConfiguringQuestion;
    // An erase warning asks OK/Cancel; every other question asks Yes/No/Cancel with an error icon.
    const long style = q.kind == Q::EraseWarning ? (wxOK | wxCANCEL | wxICON_QUESTION)
                                                 : (wxYES_NO | wxCANCEL | wxICON_ERROR);
    wxMessageDialog box(this, wxGetTranslation(FromUtf8(q.text)),
                        wxGetTranslation(FromUtf8(q.caption)), style);
    // A failed step offers a real choice: try again, leave the step out, or
    // end the run.
    if (q.kind == Q::Failure)
        box.SetYesNoCancelLabels(_("&Retry"), _("&Skip"), _("Cancel"));
    // Each dialog result maps to the run's answer constants.
    switch (box.ShowModal()) {
    case wxID_YES: return px::kAnswerYes;
    case wxID_NO: return px::kAnswerNo;
    case wxID_OK: return px::kAnswerOk;
    default: return px::kAnswerCancel;  // Cancel, or the box closed
    }
}

void CWizardConfiguring::EnableNext() { m_wizard->EnableButton(wxID_FORWARD, true); }

// ---- finish -------------------------------------------------------------------

CWizardFinish::CWizardFinish(CWizard* wizard)
    : CWizardStep(wizard, px::kPageFinish, "IDD_WIZARD_FINISH") {}

void CWizardFinish::InitStep() {
    // The NG label is never shown; PageShown uses it only as the source of the failure text.
    if (auto* w = Find<wxWindow>("IDC_STATIC_NG"))
        w->Hide();
    if (auto* c = Find<wxCheckBox>("IDC_CHECK_FURTHER_ACTION"))
        c->SetValue(m_wizard->Plan().FurtherAction == 1);
}

void CWizardFinish::PageShown() {
    // Cancel and Back are hidden here; the base call then enables Next.
    m_wizard->ShowButton(wxID_CANCEL, false);
    m_wizard->ShowButton(wxID_BACKWARD, false);
    CWizardStep::PageShown();
    auto* ok = Find<wxStaticText>("IDC_STATIC_OK");
    auto* ng = Find<wxStaticText>("IDC_STATIC_NG");
    // A nonzero SetupResult makes the OK label show the NG text.
    if (m_wizard->Plan().SetupResult != 0) {
        if (ok && ng)
            ok->SetLabel(ng->GetLabel());
        // Nothing to map on a server whose set-up failed.
        if (auto* c = Find<wxCheckBox>("IDC_CHECK_FURTHER_ACTION"))
            c->Hide();
    }
    Layout();
}

bool CWizardFinish::ValidatePage(bool) {
    auto* c = Find<wxCheckBox>("IDC_CHECK_FURTHER_ACTION");
    // Stores 1 only when the box exists, is visible and is checked, so a failed set-up always
    // stores 0.
    m_wizard->Plan().FurtherAction = c && c->IsShown() && c->GetValue() ? 1 : 0;
    return true;
}
