// The quick setup wizard: the frame over its pages. One run for one server;
// the pages fill the plan, the configuring page applies it.
#pragma once

#include <string>
#include <vector>

#include <wx/wizard.h>

#include "protocol/server_node.h"
#include "protocol/wizard_plan.h"
#include "ui/services.h"
#include "wizard/model/wizard_prefill.h"
#include "wizard/model/wizard_sequence.h"
#include "wizard/wizard_panels.h"

class CWizardStep;

class CWizard : public wxWizard {
public:
    CWizard(wxWindow* parent, PelnixServices& services, const px::SERVER_NODE& node,
            const wxString& title, px::WIZARD_SETUP_PLAN* plan, const WizardPanelFactory& panels,
            const CodePageNamer& codePageName);
    ~CWizard() override;

    // Runs the wizard from the welcome page; yields 5100 (finished) or 5101.
    int Run();

    px::WIZARD_SETUP_PLAN& Plan() { return *m_plan; }
    PelnixServices& Services() { return m_services; }
    const px::SERVER_NODE& Node() const { return m_node; }
    const px::WizardPrefill& Prefill() const { return m_prefill; }
    const px::WizardStepList& Steps() const { return m_steps; }
    const CodePageNamer& CodePageName() const { return m_codePageName; }
    // The pages in order (tests drive them).
    const std::vector<CWizardStep*>& Pages() const { return m_pages; }
    CWizardStep* FindPage(int pageId) const;
    // The quit question; true when the user chose to quit.
    bool AskQuit();
    // The Next, Back and Cancel buttons.
    void EnableButton(int id, bool enable);
    void ShowButton(int id, bool show);
    int ResultCode() const { return m_result; }
    // Writes the screen rectangles of the current page, its shown controls
    // and the shown buttons to the "layout" trace.
    void TraceLayout();

private:
    bool ReadPrefill();
    void OnChanging(wxWizardEvent& event);
    void OnChanged(wxWizardEvent& event);
    void OnCancel(wxWizardEvent& event);
    void OnFinished(wxWizardEvent& event);

    PelnixServices& m_services;
    px::SERVER_NODE m_node;
    px::WIZARD_SETUP_PLAN* m_plan;
    px::WizardPrefill m_prefill;
    px::WizardStepList m_steps;
    CodePageNamer m_codePageName;
    std::vector<CWizardStep*> m_pages;
    int m_result = px::kWizardResultCancel;
};

// The shown controls of a wizard page, its panels looked into (a control
// made of child windows, such as a list, counts as one).
std::vector<wxWindow*> ShownControls(wxWindow* page);

// Runs the wizard for `node` over `parent`. Yields 1 when finished, 0 when
// cancelled, -1 when left with Finish after a failed run; *mapShare tells whether the share dialog is to open afterwards.
int RunQuickSetupWizard(wxWindow* parent, PelnixServices& services, const px::SERVER_NODE& node,
                        const wxString& title, px::WIZARD_SETUP_PLAN* plan,
                        const WizardPanelFactory& panels, const CodePageNamer& codePageName,
                        bool* mapShare);
