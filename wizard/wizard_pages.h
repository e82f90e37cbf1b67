// The pages of the quick setup wizard, on the page contract of the wizard
// page base (ui/wizard_page.h). Each holds one panel loaded from its layout:
// initialised once, filled each time it is shown (PageShown), checked and
// stored into the plan when left forward (ValidatePage), told when left,
// asked on Cancel.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <wx/timer.h>
#include <wx/wizard.h>
#include <wx/xrc/xmlres.h>

#include "ui/wizard_page.h"
#include "wizard/model/configuring_run.h"
#include "wizard/wizard_panels.h"

class CWizard;
class wxChoice;
class wxDataViewListCtrl;
class wxRadioButton;
class wxTextCtrl;

class CWizardStep : public CWizardPageBase {
public:
    CWizardStep(CWizard* wizard, int pageId, const char* layout);
    int PageId() const { return m_pageId; }
    wxWindow* Panel() const { return m_panel; }
    wxString GetPageTitle() const override;
    virtual void InitStep() {}
    // Each page starts with Next enabled (a page that must hold the user
    // disables it when shown), then PageShown().
    void FillControls() override;
    // The pages read their controls in their check.
    void ReadControls() override {}
    // Checks the inputs (showing the page's own messages) and writes the
    // plan; false keeps the page.
    bool ValidatePage(bool quiet) override { return true; }
    bool ShowsOwnMessages() const override { return true; }
    virtual void PageShown();
    virtual void PageLeaving() {}
    // Cancel pressed on this page; true lets the wizard close.
    virtual bool CancelWizard();

    template <typename T>
    T* Find(const char* name) const {
        return m_panel ? dynamic_cast<T*>(m_panel->FindWindow(XRCID(name))) : nullptr;
    }

protected:
    void SetEngineParent(wxWindow* window);
    // `window` keeps its room in the page's layout while hidden.
    static void KeepRoomWhenHidden(wxWindow* window);
    CWizard* m_wizard;
    wxWindow* m_panel = nullptr;

private:
    int m_pageId;
};

// A page holding one of the pages shared with the configuration dialog.
class CWizardSharedStep : public CWizardStep {
public:
    CWizardSharedStep(CWizard* wizard, int pageId, const WizardPanelFactory& factory);
    void InitStep() override;
    bool ValidatePage(bool quiet) override;

private:
    WizardSharedPanel m_shared;
};

class CWizardWelcome : public CWizardStep {
public:
    explicit CWizardWelcome(CWizard* wizard);
    void InitStep() override;
    bool ValidatePage(bool quiet) override;
    void PageLeaving() override;
};

// The single-disk, two-bay and four-bays-and-above pages.
class CWizardDisk : public CWizardStep {
public:
    CWizardDisk(CWizard* wizard, int pageId);
    void InitStep() override;
    void PageShown() override;
    bool ValidatePage(bool quiet) override;
    void Scan();
    int InstalledCount() const { return m_installed; }
    // Selects the choice of a mode (0 keep).
    void Choose(int mode);
    int ChosenMode() const;
    // Skips the confirmation box (tests).
    void SetConfirmed(bool confirmed) { m_confirmed = confirmed; }

private:
    void Refresh();
    void UpdateRaidControls();
    int m_bays;
    int m_installed = 0;
    bool m_volumePresent = false;
    bool m_confirmed = false;
    std::vector<std::string> m_models, m_capacities;
    std::vector<int> m_raidModes;
};

class CWizardUpdate : public CWizardStep {
public:
    explicit CWizardUpdate(CWizard* wizard);
    void InitStep() override;
    void PageShown() override;
    bool ValidatePage(bool quiet) override;

private:
    void RefreshInfo();
    void Browse();
    wxTextCtrl* m_path = nullptr;
};

class CWizardConfirm : public CWizardStep {
public:
    explicit CWizardConfirm(CWizard* wizard);
    ~CWizardConfirm() override;
    void InitStep() override;
    void PageShown() override;
    void Rebuild();

private:
    void OnTimer(wxTimerEvent&);
    wxDataViewListCtrl* m_list = nullptr;
    int m_dateRow = -1;
    wxTimer m_timer;
};

class CWizardConfiguring : public CWizardStep, private px::IConfiguringDisplay {
public:
    explicit CWizardConfiguring(CWizard* wizard);
    ~CWizardConfiguring() override;
    void InitStep() override;
    void PageShown() override;
    void PageLeaving() override;
    bool CancelWizard() override;
    // Tests shorten the run's pauses and answer its questions.
    void SetLimits(const px::ConfiguringLimits& limits) { m_limits = limits; }
    int CurrentStep() const;

private:
    void OnTimer(wxTimerEvent&);
    void StopWorker();
    void ShowStep(int step, int progress) override;
    int Login() override;
    int AskUser(const px::ConfiguringQuestion& q) override;
    void EnableNext() override;

    px::ConfiguringLimits m_limits;
    std::unique_ptr<px::EngineConfiguring> m_engine;
    std::unique_ptr<px::ConfiguringRun> m_run;
    wxTimer m_timer;
};

class CWizardFinish : public CWizardStep {
public:
    explicit CWizardFinish(CWizard* wizard);
    void InitStep() override;
    void PageShown() override;
    bool ValidatePage(bool quiet) override;
};
