/*
 * Builds and runs the quick setup wizard frame for one server. The constructor resets the plan,
 * copies the server's identity into it, reads the prefill and creates one page per entry of
 * BuildWizardSequence, chaining the pages and registering their step texts. It then initialises
 * every page and sizes the page area. Run widens the buttons and starts at the first page. The
 * event handlers let the page being left react, let a page answer Cancel, and record a finish.
 * RunQuickSetupWizard wraps one run: it restores the engine's parent window afterwards and turns
 * the result code and the plan into 1, 0 or -1.
 */
#include "wizard/wizard_dlg.h"

#include <wx/button.h>
#include <wx/log.h>
#include <wx/panel.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>

#include <utility>

#include "protocol/engine.h"
#include "ui/trace.h"
#include "wizard/wizard_pages.h"

namespace {

// The function recurses into panels, so their children are listed in place of the panel itself. A
// window is skipped, together with its whole subtree when it is a panel, if it is hidden,
// top-level, or has zero or negative width or height.
void AddShownControls(wxWindow* parent, std::vector<wxWindow*>* out) {
    for (wxWindow* child : parent->GetChildren()) {
        const wxSize size = child->GetSize();
        if (!child->IsShown() || child->IsTopLevel() || size.x <= 0 || size.y <= 0)
            continue;
        if (dynamic_cast<wxPanel*>(child))
            AddShownControls(child, out);
        else
            out->push_back(child);
    }
}

// For example, "page" with the rectangle (10, 20, 300, 200) gives " page=10,20,300,200".
wxString RectText(const wxString& name, const wxRect& r) {
    return wxString::Format(" %s=%d,%d,%d,%d", name, r.x, r.y, r.width, r.height);
}

}  // namespace

std::vector<wxWindow*> ShownControls(wxWindow* page) {
    std::vector<wxWindow*> controls;
    if (page)
        AddShownControls(page, &controls);
    return controls;
}

CWizard::CWizard(wxWindow* parent, PelnixServices& services, const px::SERVER_NODE& node,
                 const wxString& title, px::WIZARD_SETUP_PLAN* plan,
                 const WizardPanelFactory& panels, const CodePageNamer& codePageName)
    : wxWizard(parent, wxID_ANY, title),
      m_services(services),
      m_node(node),
      m_plan(plan),
      m_codePageName(codePageName) {
    *m_plan = px::WIZARD_SETUP_PLAN();
    // The step list is emptied before the loop adds to it, so numbering starts at 1 in page order.
    m_steps.Clear();
    px::SetPlanText(m_plan->MacText, m_node.MacText);
    px::SetPlanText(m_plan->ModelName, m_node.ModelName);
    px::SetPlanText(m_plan->InternalModel, m_node.InternalModel);
    px::SetPlanText(m_plan->DisplayModel, m_node.DisplayModel);
    // The pages are built with the prefill at hand, so it is read first; its
    // outcome is not checked (the pages keep their defaults).
    const bool prefilled = ReadPrefill();
    // Each new page is chained after the previous one, so Next and Back follow the order of the
    // sequence.
    CWizardStep* last = nullptr;
    for (const auto& entry : px::BuildWizardSequence(m_node.InternalModel, m_node.ModelName)) {
        // Entries without step text are skipped by Add. With the server name page first among the
        // numbered ones, it becomes step 1.
        m_steps.Add(entry.id, entry.stepText);
        CWizardStep* page = nullptr;
        switch (entry.id) {
        case px::kPageWelcome: page = new CWizardWelcome(this); break;
        case px::kPageDisk:
        case px::kPageRaid:
        case px::kPageRaidAbove4Bays: page = new CWizardDisk(this, entry.id); break;
        case px::kPageFirmware: page = new CWizardUpdate(this); break;
        case px::kPageConfirm: page = new CWizardConfirm(this); break;
        case px::kPageConfiguring: page = new CWizardConfiguring(this); break;
        case px::kPageFinish: page = new CWizardFinish(this); break;
        // Page ids without a class of their own (server name, password, time, language, network)
        // become shared steps built by the panel factory.
        default: page = new CWizardSharedStep(this, entry.id, panels); break;
        }
        if (last)
            wxWizardPageSimple::Chain(last, page);
        last = page;
        m_pages.push_back(page);
    }
    // FurtherAction is set to 1 only when the prefill was read. RunQuickSetupWizard offers the
    // share only when FurtherAction is still 1 after the run.
    if (prefilled)
        m_plan->FurtherAction = 1;
    Bind(wxEVT_WIZARD_PAGE_CHANGING, &CWizard::OnChanging, this);
    Bind(wxEVT_WIZARD_PAGE_CHANGED, &CWizard::OnChanged, this);
    Bind(wxEVT_WIZARD_CANCEL, &CWizard::OnCancel, this);
    Bind(wxEVT_WIZARD_FINISHED, &CWizard::OnFinished, this);
    // InitStep runs only after every page exists and is chained, and after m_prefill has been
    // filled.
    for (CWizardStep* page : m_pages) page->InitStep();
    // The page area takes the size of the largest page (each page keeps room
    // for the rows it shows later), so that no page reaches under the buttons.
    for (CWizardStep* page : m_pages) GetPageAreaSizer()->Add(page);
    // Tab goes from the page to Back, Next (Finish) and Cancel as they are
    // shown; the toolkit makes them before the pages, Next first.
    wxWindow* previous = m_pages.empty() ? nullptr : m_pages.back();
    // Back goes after the last page in tab order, Next after Back, and Cancel after Next. A button
    // that is not found is skipped, and the next one goes after the last button that was found.
    for (int id : {wxID_BACKWARD, wxID_FORWARD, wxID_CANCEL}) {
        wxWindow* button = FindWindow(id);
        if (button && previous)
            button->MoveAfterInTabOrder(previous);
        previous = button ? button : previous;
    }
}

// The pages' windows go away with the wizard, so the engine's parent window is cleared here.
CWizard::~CWizard() { m_services.engine.SetParentWindow(nullptr); }

bool CWizard::ReadPrefill() {
    // When the fetch fails, m_prefill keeps its defaults and the plan keeps the models copied from
    // the node.
    if (px::FetchWizardPrefill(&m_services.engine, m_node.MacText, &m_prefill) != px::RC_OK)
        return false;
    px::ApplyPrefillToPlan(m_prefill, m_plan);
    return true;
}

int CWizard::Run() {
    // The Cancel label is set before the widths below are measured, so the widening uses the
    // translated text.
    if (wxButton* cancel = dynamic_cast<wxButton*>(FindWindow(wxID_CANCEL)))
        cancel->SetLabel(_("Cancel"));
    // Room for translated labels on the three buttons.
    for (const auto& widen : {std::make_pair(wxID_CANCEL, 20), std::make_pair(wxID_FORWARD, 10),
                              std::make_pair(wxID_BACKWARD, 10)}) {
        if (wxWindow* button = FindWindow(widen.first)) {
            wxSize size = button->GetBestSize();
            size.x += widen.second;
            button->SetMinSize(size);
        }
    }
    // BuildWizardSequence always yields the welcome page first, so front() exists. m_result stays
    // Cancel unless OnFinished runs.
    RunWizard(m_pages.front());
    return m_result;
}

CWizardStep* CWizard::FindPage(int pageId) const {
    for (CWizardStep* p : m_pages)
        if (p->PageId() == pageId)
            return p;
    return nullptr;
}

bool CWizard::AskQuit() {
    const int answer = wxMessageBox(_("Are you sure that you want to quit Quick Setup Wizard?"),
                                    _("Warning"), wxYES_NO | wxICON_QUESTION, this);
    if (answer != wxYES)
        return false;
    // The engine's parent window is cleared only when the user answers Yes, because the wizard is
    // about to close. A No keeps the current page's window as parent.
    m_services.engine.SetParentWindow(nullptr);
    return true;
}

void CWizard::EnableButton(int id, bool enable) {
    if (wxWindow* b = FindWindow(id))
        b->Enable(enable);
}

void CWizard::ShowButton(int id, bool show) {
    if (wxWindow* b = FindWindow(id))
        b->Show(show);
}

// The page checked itself before (ui/wizard_page.h): a change it vetoed does
// not get here.
void CWizard::OnChanging(wxWizardEvent& event) {
    // GetPage() is the page being left, so its PageLeaving runs before the next page fills itself.
    if (auto* page = dynamic_cast<CWizardStep*>(event.GetPage()))
        page->PageLeaving();
    event.Skip();
}

void CWizard::OnChanged(wxWizardEvent& event) {
    // The page filled itself before (CWizardStep::FillControls).
    if (wxLog::IsAllowedTraceMask(px::app::kTraceLayout))
        CallAfter(&CWizard::TraceLayout);
    event.Skip();
}

void CWizard::TraceLayout() {
    auto* page = dynamic_cast<CWizardStep*>(GetCurrentPage());
    if (!page || !wxLog::IsAllowedTraceMask(px::app::kTraceLayout))
        return;
    wxString text = RectText("page", page->GetScreenRect()) + " controls:";
    for (wxWindow* c : ShownControls(page)) text += RectText(c->GetName(), c->GetScreenRect());
    text += " buttons:";
    for (int id : {wxID_BACKWARD, wxID_FORWARD, wxID_CANCEL})
        if (wxWindow* b = FindWindow(id); b && b->IsShown())
            text += RectText(id == wxID_BACKWARD ? "back" : id == wxID_FORWARD ? "next" : "cancel",
                             b->GetScreenRect());
    wxLogTrace(px::app::kTraceLayout, "wizard page %d:%s", page->PageId(), text);
}

void CWizard::OnCancel(wxWizardEvent& event) {
    auto* page = dynamic_cast<CWizardStep*>(event.GetPage());
    // A page decides through its CancelWizard, which by default asks the quit question. Without a
    // page, the frame asks the question itself. Any answer other than quit vetoes the event, so
    // the wizard stays open.
    if (!(page ? page->CancelWizard() : AskQuit())) {
        event.Veto();
        return;
    }
    event.Skip();
}

void CWizard::OnFinished(wxWizardEvent& event) {
    // Only Finish sets the OK code. Every other way out leaves the default 5101.
    m_result = px::kWizardResultOk;
    event.Skip();
}

int RunQuickSetupWizard(wxWindow* parent, PelnixServices& services, const px::SERVER_NODE& node,
                        const wxString& title, px::WIZARD_SETUP_PLAN* plan,
                        const WizardPanelFactory& panels, const CodePageNamer& codePageName,
                        bool* mapShare) {
    px::WIZARD_SETUP_PLAN local;
    // A caller may pass a null plan. The local plan then receives the run, so the failure check
    // below still works.
    if (!plan)
        plan = &local;
    // The engine's parent window is saved before the wizard is built. It is restored only after
    // the inner scope has run the wizard's destructor, which clears it.
    void* previous = services.engine.GetParentWindow();
    int result;
    {
        CWizard wizard(parent, services, node, title, plan, panels, codePageName);
        result = wizard.Run();
    }
    services.engine.SetParentWindow(previous);
    // A run that ended on a failure still leaves through Finish: that is not
    // a set-up server, and no share of it is offered.
    const bool failed = result == px::kWizardResultOk && plan->SetupResult != 0;
    if (mapShare)
        *mapShare = result == px::kWizardResultOk && !failed && plan->FurtherAction == 1;
    if (failed)
        return -1;
    return result == px::kWizardResultOk ? 1 : 0;
}
