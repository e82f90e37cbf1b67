// The quick setup wizard with a real engine against a simulated server that
// awaits its set-up: the pages driven as a user would, then the server's
// state compared with the plan.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dataview.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/dialog_host.h"
#include "app/wizard_panels.h"
#include "config/language_time_panels.h"
#include "config/model/clock.h"
#include "fake_wait_ui.h"
#include "gui_frames.h"
#include "gui_test.h"
#include "peer_process.h"
#include "protocol/engine.h"
#include "test_support.h"
#include "ui/services.h"
#include "wizard/wizard_dlg.h"
#include "wizard/wizard_pages.h"
#include "wol/wol_store.h"

using namespace px::guitest;
using nlohmann::json;

namespace {

constexpr const char* kNew = "00-1B-2C-00-0E-01";

// Builds a one-server fleet for the peer process. The server reports itself as not set up
// (initialized 0) and has DHCP on its single interface, two disk bays, and short simulated
// durations for disk setup, upload and restart, so a whole configuring run fits in the test
// timeouts. Only the model, the drive list and the DNS list come from the caller, which lets the
// fixture's virtual hooks vary them.
json Fleet(const char* model, const json& drives, const json& dns) {
    json server = {
        {"mac", kNew}, {"ip", "10.41.3.1"}, {"agent", 1061},
        {"credentials", {{"user", "admin"}, {"password", "admin"}}},
        {"discovery",
         {{"name", "NAS-Fresh"}, {"model", model}, {"internal_model", "NX-238"},
          {"version_hex", "4203"}, {"initialized", 0}, {"protocol_version", 50331648},
          {"nic_count", 1}}},
        {"network",
         {{"layout", "classic"},
          {"dns_mode", 0},
          {"dns", dns},
          {"interfaces",
           {{{"mac", kNew}, {"dhcp", 1}, {"ip", nullptr}, {"mask", "255.255.0.0"},
             {"gateway", "10.41.0.1"}}}}}},
        {"disks",
         {{"bays", 2},
          {"volume", false},
          {"setup_delay_s", 0},
          {"setup_seconds", 2},
          {"finish_seconds", 1},
          {"drives", drives}}},
        {"upload", {{"write_seconds", 2}}},
        {"behaviour", {{"restart_seconds", 2}}}};
    // The peer takes a list of servers; this fleet holds exactly one.
    return {{"servers", {server}}};
}

// A URL opener that reports success without opening anything, so no browser starts while a wizard
// runs.
class NoUrls : public px::IUrlOpener {
public:
    // Returns true for every address and ignores it.
    bool OpenUrl(const std::string&) override { return true; }
};

// Yields the id of the page on screen, or 0 when that page is not a CWizardStep or there is no
// page. The disk-page loop below relies on the 0 to stop.
int CurrentId(CWizard& wizard) {
    auto* page = dynamic_cast<CWizardStep*>(wizard.GetCurrentPage());
    return page ? page->PageId() : 0;
}

// Searches the current page only. It returns null when the control is missing or of another type,
// so callers that dereference it assume the expected page is shown.
template <typename T>
T* Field(CWizard& wizard, const char* name) {
    // By id: a table loaded from a layout keeps its id, not its name.
    return dynamic_cast<T*>(wizard.GetCurrentPage()->FindWindow(XRCID(name)));
}

// The virtual Model, Drives and Dns hooks are read in SetUp, so each subclass changes the
// simulated server before the peer starts.
class WizardRunTest : public ::testing::Test, protected GuiFleetFixture {
protected:
    void SetUp() override {
        // Ends the test early, before any peer starts, when the test network is not available.
        PX_SKIP_UNLESS_TESTNET();
        // The fleet is built from the virtual hooks here, so an override takes effect for the
        // whole test.
        ASSERT_NO_FATAL_FAILURE(
            StartGuiFleet(Fleet(Model(), Drives(), Dns()), 1, &m_wait, {kNew}, true, 300));
        // The services bundle refers to the fixture's engine, WOL store, dialog host and URL
        // opener, so those members must outlive it.
        m_services = std::make_unique<PelnixServices>(
            PelnixServices{*m_engine, m_wol, m_host, m_urls});
        // The host keeps only a raw pointer; m_services owns the bundle until TearDown.
        m_host.SetServices(m_services.get());
    }
    // The server's model name: NX-238 gets no firmware page.
    virtual const char* Model() const { return "NX-238"; }
    // Two identical 2000 GB drives, which is what makes the disk page preselect RAID-1, as
    // FillPages checks.
    virtual json Drives() const { return TwoDrives(); }
    // Static so that the no-disk test can patch these drives in after the wizard opens.
    static json TwoDrives() {
        json drive = {{"model", "WD20EFRX"}, {"capacity", "2000 GB"}};
        return json::array({drive, drive});
    }
    // The first entry equals the gateway of the interface entry; WizardUnreachableDnsTest replaces
    // the list with addresses nobody answers.
    virtual json Dns() const { return json::array({"10.41.0.1", "0.0.0.0"}); }
    void TearDown() override {
        // Dropped before the fleet ends, the reverse of the order in SetUp.
        m_services.reset();
        EndGuiFleet();
    }

    // A wizard for the simulated server, its configuring page quickened.
    std::unique_ptr<CWizard> OpenWizard(px::WIZARD_SETUP_PLAN* plan) {
        // Filled by the engine from what its search found for kNew.
        px::SERVER_NODE node;
        // A miss is recorded as a failure, but the wizard is still built from the default node.
        EXPECT_GE(m_engine->FindServer(kNew, &node), 0);
        // The wizard writes the user's choices and the outcome into the caller's plan, which each
        // test reads after Run returns.
        auto wizard = std::make_unique<CWizard>(nullptr, *m_services, node, "Quick Setup Wizard",
                                                plan, MakeWizardPanelFactory(),
                                                MakeCodePageNamer());
        // Shorter waits for the configuring page, in milliseconds, so the simulated run ends well
        // inside the 90 s that Configure allows.
        px::ConfiguringLimits limits;
        limits.rowPauseMs = 50;
        limits.portSettleMs = 1000;
        limits.firmwarePollMs = 500;
        // The configuring page must exist for every model, since the cast result is used
        // unchecked.
        Configuring(*wizard)->SetLimits(limits);
        return wizard;
    }
    static CWizardConfiguring* Configuring(CWizard& wizard) {
        // Yields null when the page with that id is missing or of another class.
        return dynamic_cast<CWizardConfiguring*>(wizard.FindPage(px::kPageConfiguring));
    }
    // From the welcome page to the confirm page: a new name, the code page
    // 850, RAID-1; the password kept unless `password` is given; `image` on
    // the firmware page when the server has one.
    static void FillPages(CWizard& wizard, const char* password, const char* image = nullptr) {
        Press(&wizard, wxID_FORWARD);  // the disk check asks the server
        ASSERT_EQ(CurrentId(wizard), px::kPageServerName);
        // SetValue writes the text the page reads when Next is pressed.
        Field<wxTextCtrl>(wizard, "IDC_TRM_SVRNAME")->SetValue("NAS-New");
        Press(&wizard, wxID_FORWARD);
        ASSERT_EQ(CurrentId(wizard), px::kPagePassword);
        if (password) {
            // SetValue alone raises no event, so the checkbox event is sent by hand and the page
            // reacts as it would to a click.
            auto* keep = Field<wxCheckBox>(wizard, "IDC_TRM_PWD_ORIGINAL");
            keep->SetValue(false);
            wxCommandEvent toggled(wxEVT_CHECKBOX, keep->GetId());
            keep->ProcessWindowEvent(toggled);
            // The same value goes in both fields, so the page's match check passes.
            Field<wxTextCtrl>(wizard, "IDC_TRM_PWD_FIRST")->SetValue(password);
            Field<wxTextCtrl>(wizard, "IDC_TRM_PWD_SECOND")->SetValue(password);
        }
        Press(&wizard, wxID_FORWARD);
        ASSERT_EQ(CurrentId(wizard), px::kPageTime);
        // Returns to the password page without any page check being run.
        Press(&wizard, wxID_BACKWARD);  // Back never checks
        ASSERT_EQ(CurrentId(wizard), px::kPagePassword);
        // Password page to time page, then time page to language page.
        Press(&wizard, wxID_FORWARD);
        Press(&wizard, wxID_FORWARD);
        ASSERT_EQ(CurrentId(wizard), px::kPageLanguage);
        Field<wxChoice>(wizard, "IDC_CODEPAGE")->SetSelection(9);  // 850
        Press(&wizard, wxID_FORWARD);
        ASSERT_EQ(CurrentId(wizard), px::kPageNetwork);
        Press(&wizard, wxID_FORWARD);
        ASSERT_EQ(CurrentId(wizard), px::kPageRaid);
        // The disk page was filled when shown, from the two drives in the fleet.
        auto* disks = dynamic_cast<CWizardDisk*>(wizard.GetCurrentPage());
        EXPECT_EQ(disks->InstalledCount(), 2);
        EXPECT_EQ(disks->ChosenMode(), 2);  // two disks: RAID-1 preselected
        // Sets the page's confirmed flag in code instead of through its control, so Next is
        // accepted on the RAID choice.
        disks->SetConfirmed(true);
        Press(&wizard, wxID_FORWARD);
        if (image) {
            // Reached only for a model that has a firmware page; see WizardFirmwareTest.
            ASSERT_EQ(CurrentId(wizard), px::kPageFirmware);
            wxString refused;
            // The handler records the refusal text and closes the box with OK; the wizard then
            // stays on the firmware page.
            OnNextModal([&](wxDialog* box) {  // the initial text is a folder
                if (auto* message = dynamic_cast<wxMessageDialogBase*>(box))
                    refused = message->GetMessage();
                EndModalDialog(box, wxID_OK);
            });
            Press(&wizard, wxID_FORWARD);
            EXPECT_EQ(refused, "Failed to open the selected firmware file, please check again.");
            ASSERT_EQ(CurrentId(wizard), px::kPageFirmware);
            // With a real image the label shows the model and version read from the image's
            // trailer, as built by FirmwareImage.
            Field<wxTextCtrl>(wizard, "IDC_UPDATE_PATH")->SetValue(image);
            EXPECT_EQ(Field<wxStaticText>(wizard, "IDC_FIRMWARE_INFO")->GetLabel(),
                      "Firmware Model: NX-246, Version: 4.2.3.");
            Press(&wizard, wxID_FORWARD);
        }
        // Every path through FillPages ends on the confirm page.
        ASSERT_EQ(CurrentId(wizard), px::kPageConfirm);
    }
    // Runs the configuring page to its end; yields its last step.
    static int Configure(CWizard& wizard) {
        // Next on the confirm page starts the configuring run.
        Press(&wizard, wxID_FORWARD);
        EXPECT_EQ(CurrentId(wizard), px::kPageConfiguring);
        CWizardConfiguring* page = Configuring(wizard);
        // The end of the run, and its display (Next enabled with the outcome).
        wxWindow* next = wizard.FindWindow(wxID_FORWARD);
        // Waits up to 90 s for both the final step and an enabled Next, so the return happens only
        // once the outcome is on screen, not merely when the step changes.
        EXPECT_TRUE(PumpUntil([&] { return (page->CurrentStep() == px::kStepShown ||
                                            page->CurrentStep() == px::kStepAborted) &&
                                           next->IsEnabled(); },
                              90000));
        // Lets events still queued after the last step settle before the step is read.
        Pump(100);
        // Either kStepShown for a completed run or kStepAborted when it was cancelled.
        return page->CurrentStep();
    }

    px::test::FakeWaitUi m_wait;
    // Stored in gtest's temporary directory, so a run leaves no file beside the user's own.
    px::CWOLDeviceInfoArray m_wol{::testing::TempDir() + "wizard_wol.ini"};
    CPelnixDialogHost m_host;
    NoUrls m_urls;
    std::unique_ptr<PelnixServices> m_services;
};

TEST_F(WizardRunTest, NewServerIsSetUpAsPlanned) {
    // The longest password the page takes; the time page's clock as read a
    // while ago (the user looked at the page for 100 s).
    const std::string password(64, 'k');
    // Filled in by the wizard; the checks after Run read from it.
    px::WIZARD_SETUP_PLAN plan;
    auto wizardPtr = OpenWizard(&plan);
    CWizard& wizard = *wizardPtr;
    auto* timePanel = dynamic_cast<CWizardTimePanel*>(wizard.FindPage(px::kPageTime)->Panel());
    ASSERT_NE(timePanel, nullptr);
    // A reading taken 100 s earlier; the test later requires the server clock to be near the
    // present, so the wizard must not send this stale value.
    const px::CivilSeconds lookedAt = px::LocalNow() - 100;
    timePanel->SetServerClock(lookedAt, lookedAt);
    // The page count includes pages after the confirm page.
    ASSERT_EQ(wizard.Pages().size(), 10u);  // seven pages before confirm; no firmware page
    EXPECT_EQ(wizard.Steps().Count(), 6);
    EXPECT_EQ(plan.FurtherAction, 1);       // the prefill succeeded

    // Any modal box left unanswered for 120 s fails the test instead of hanging it.
    ModalGuard guard(120000);
    std::vector<std::string> summary;
    int endStep = 0;
    // This handler fires when the next modal dialog opens, here the wizard shown by Run below. The
    // whole user session runs inside it, and Run returns once Finish is pressed.
    OnNextModal([&](wxDialog*) {
        auto* step1 = Field<wxStaticText>(wizard, "IDC_DESC_STEP1");
        auto* step7 = Field<wxStaticText>(wizard, "IDC_DESC_STEP7");
        ASSERT_TRUE(step1 && step7);
        EXPECT_EQ(step1->GetLabel(), "1. Enter the server name.");
        // The step list describes six steps, so the seventh line stays hidden.
        EXPECT_FALSE(step7->IsShown());
        FillPages(wizard, password.c_str());
        // The confirm page's summary table; each row becomes "label=value", as searched for after
        // Run.
        auto* report = Field<wxDataViewListCtrl>(wizard, "IDC_TRM_REPORT");
        for (int i = 0; report && i < report->GetItemCount(); ++i)
            summary.push_back((report->GetTextValue(i, 0) + "=" + report->GetTextValue(i, 1))
                                  .ToStdString());
        // Runs the configuring page to its end; the step it reached is checked once Run returns.
        endStep = Configure(wizard);
        Press(&wizard, wxID_FORWARD);
        ASSERT_EQ(CurrentId(wizard), px::kPageFinish);
        Press(&wizard, wxID_FORWARD);  // Finish
    });
    // Blocks until the handler above presses Finish.
    const int result = wizard.Run();
    EXPECT_EQ(endStep, px::kStepShown);
    EXPECT_EQ(result, px::kWizardResultOk);
    // 0 for a completed run; the refused runs below leave -1.
    EXPECT_EQ(plan.SetupResult, 0);
    EXPECT_STREQ(plan.NewServerName, "NAS-New");
    EXPECT_EQ(plan.DiskInitMode, 2);
    EXPECT_EQ(plan.CodePage, 850);
    EXPECT_NE(std::find(summary.begin(), summary.end(), "Server Name=NAS-New"), summary.end());
    EXPECT_NE(std::find(summary.begin(), summary.end(),
                        "Disk Volume Configuration=Initialize as RAID-1 mirroring disk volume"),
              summary.end());

    // The peer's record of the server after the run, compared with the plan field by field.
    json state = m_peer->State(kNew);
    EXPECT_EQ(state["discovery"]["name"], "NAS-New");
    EXPECT_EQ(state["codepage"], "850");
    // The whole 64-character password arrived, none of it cut off.
    EXPECT_EQ(state["credentials"]["password"], password);
    // The owner logs in with the whole password.
    m_engine->SetServerCredentials(kNew, "admin", password.c_str());
    EXPECT_EQ(m_engine->CheckLogin(kNew), px::RC_OK);
    // The server's clock was set to the workstation's time, not 100 s behind.
    px::CivilTime sent;
    // The date text is read as two digits of month, two of day and four of year, followed by two
    // digits each of hour, minute and second; all six fields must be read.
    const std::string date = state["time"]["date"], time = state["time"]["time"];
    ASSERT_EQ(std::sscanf((date + time).c_str(), "%2d%2d%4d%2d%2d%2d", &sent.month, &sent.day,
                          &sent.year, &sent.hour, &sent.minute, &sent.second),
              6);
    // Five seconds of slack covers the run itself yet is far below the 100 s offset of the stale
    // reading.
    EXPECT_LE(std::llabs(px::ToSeconds(sent) - px::LocalNow()), 5) << date << " " << time;
    EXPECT_EQ(state["runtime"]["disk_setup"]["option"], 2);
    // Exactly one restart was requested during the run.
    EXPECT_EQ(state["runtime"]["restarts"].size(), 1u);
    EXPECT_EQ(state["runtime"]["flag18"], 1);
    EXPECT_EQ(state["discovery"]["initialized"], 1);
    // The last request of command 21 carried the zone index the plan holds.
    EXPECT_EQ(state["runtime"]["last_request"]["21"]["zone_index"], plan.TimeZoneIndex);
    EXPECT_EQ(state["runtime"]["remote_commands"].size(), 4u);  // the kill, three services
    EXPECT_FALSE(state["runtime"]["host_name"].get<std::string>().empty());
}


TEST_F(WizardRunTest, RefusedDiskSetupCancelledSendsNothingAfterIt) {
    // The peer is patched so that its reply to command 24 sets item255 to -1; the wizard treats
    // this as a refused step.
    m_peer->Patch(kNew, {{"behaviour", {{"commands", {{"24", {{"item255", -1}}}}}}}});
    px::WIZARD_SETUP_PLAN plan;
    auto wizardPtr = OpenWizard(&plan);
    CWizard& wizard = *wizardPtr;
    ModalGuard guard(120000);
    wxString question, finishText;
    bool mapOffered = true;
    int endStep = 0;
    OnNextModal([&](wxDialog*) {
        FillPages(wizard, nullptr);
        // Commands sent while filling the pages are cleared, so Received counts only those of the
        // configuring run.
        m_peer->ClearLog();
        // Registered before Configure, so it catches the failure question that the run raises.
        OnNextModal([&](wxDialog* box) {
            if (auto* message = dynamic_cast<wxMessageDialogBase*>(box))
                question = message->GetMessage();
            EndModalDialog(box, wxID_CANCEL);  // closing the box aborts the run
        }, 60000);
        endStep = Configure(wizard);
        Press(&wizard, wxID_FORWARD);
        ASSERT_EQ(CurrentId(wizard), px::kPageFinish);
        finishText = Field<wxStaticText>(wizard, "IDC_STATIC_OK")->GetLabel();
        // The offer to map a share is read before Finish closes the page.
        mapOffered = Field<wxCheckBox>(wizard, "IDC_CHECK_FURTHER_ACTION")->IsShown();
        Press(&wizard, wxID_FORWARD);
    });
    wizard.Run();
    EXPECT_EQ(endStep, px::kStepAborted);
    EXPECT_EQ(plan.SetupResult, -1);
    // No share of a server whose set-up failed is offered.
    EXPECT_FALSE(mapOffered);
    EXPECT_EQ(plan.FurtherAction, 0);
    EXPECT_TRUE(question.StartsWith("Operation failed.")) << question;
    EXPECT_EQ(finishText, "The quick configuration of the server did not complete.");
    // After the cancel, none of these commands reached the server.
    for (int command : {19, 20, 21, 22, 23, 25})
        EXPECT_TRUE(m_peer->Received(command).empty()) << command;
    // Command 24 was sent once and never retried.
    EXPECT_EQ(m_peer->Received(24).size(), 1u);
}

// A refused step asks Retry / Skip / Cancel: Skip goes on with the next
// step, Cancel ends the run and nothing more is sent.
TEST_F(WizardRunTest, RefusedStepsSkipGoesOnCancelSendsNothingMore) {
    // Both command 24 and command 19 are refused.
    m_peer->Patch(kNew, {{"behaviour",
                          {{"commands", {{"24", {{"item255", -1}}}, {"19", {{"item255", -1}}}}}}}});
    px::WIZARD_SETUP_PLAN plan;
    auto wizardPtr = OpenWizard(&plan);
    CWizard& wizard = *wizardPtr;
    ModalGuard guard(120000);
    std::vector<wxString> buttons;
    int endStep = 0;
    OnNextModal([&](wxDialog*) {
        FillPages(wizard, nullptr);
        m_peer->ClearLog();
        // Each failure box must offer a Cancel; its Yes and No labels are recorded, then it is
        // closed with the given id.
        auto answer = [&buttons](wxDialog* box, int id) {
            auto* message = dynamic_cast<wxMessageDialogBase*>(box);
            ASSERT_NE(message, nullptr);
            EXPECT_TRUE(message->GetMessage().StartsWith("Operation failed."));
            EXPECT_TRUE(message->GetMessageDialogStyle() & wxCANCEL);
            buttons.push_back(message->GetYesLabel() + "|" + message->GetNoLabel());
            EndModalDialog(box, id);
        };
        OnNextModal([&](wxDialog* box) {  // the disk setup: Skip
            // The No button carries the Skip label, so wxID_NO takes Skip.
            answer(box, wxID_NO);
            // The name, once this box is gone.
            wxTheApp->CallAfter([&] {
                // Cancel on the second refused step ends the run.
                OnNextModal([&](wxDialog* box2) { answer(box2, wxID_CANCEL); }, 60000);
            });
        }, 60000);
        endStep = Configure(wizard);
        // Next leads to the finish page, then Finish closes the wizard.
        Press(&wizard, wxID_FORWARD);
        Press(&wizard, wxID_FORWARD);
    });
    wizard.Run();
    EXPECT_EQ(endStep, px::kStepAborted);
    EXPECT_EQ(plan.SetupResult, -1);
    // Exactly one box per refused step.
    ASSERT_EQ(buttons.size(), 2u);
    for (const wxString& b : buttons) EXPECT_EQ(b, "_Retry|_Skip");  // as GTK writes mnemonics
    EXPECT_EQ(m_peer->Received(24).size(), 1u);
    EXPECT_EQ(m_peer->Received(19).size(), 1u);  // the step after the skipped one
    for (int command : {18, 20, 21, 22, 23, 25})
        EXPECT_TRUE(m_peer->Received(command).empty()) << command;
}

TEST_F(WizardRunTest, CancelAsksAndNoKeepsThePage) {
    px::WIZARD_SETUP_PLAN plan;
    auto wizardPtr = OpenWizard(&plan);
    CWizard& wizard = *wizardPtr;
    ModalGuard guard(60000);
    std::vector<wxString> asked;
    int pageAfterNo = 0;
    wxString typed;
    OnNextModal([&](wxDialog*) {
        Press(&wizard, wxID_FORWARD);
        Field<wxTextCtrl>(wizard, "IDC_TRM_SVRNAME")->SetValue("Typed");
        // Each call registers a handler for the next question only, so the answer must be set
        // before each Cancel press.
        auto answer = [&](int id) {
            OnNextModal([&asked, id](wxDialog* box) {
                if (auto* message = dynamic_cast<wxMessageDialogBase*>(box))
                    asked.push_back(message->GetMessage());
                EndModalDialog(box, id);
            });
        };
        answer(wxID_NO);
        // No keeps the wizard open on the page where Cancel was pressed.
        Press(&wizard, wxID_CANCEL);
        pageAfterNo = CurrentId(wizard);
        // The typed name survives the declined cancel.
        typed = Field<wxTextCtrl>(wizard, "IDC_TRM_SVRNAME")->GetValue();
        answer(wxID_YES);
        // Yes ends the wizard with the cancel result.
        Press(&wizard, wxID_CANCEL);
    });
    EXPECT_EQ(wizard.Run(), px::kWizardResultCancel);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], "Are you sure that you want to quit Quick Setup Wizard?");
    EXPECT_EQ(pageAfterNo, px::kPageServerName);
    EXPECT_EQ(typed, "Typed");
    // The wizard never reached the configuring run.
    EXPECT_TRUE(m_peer->Received(19).empty());
}
class WizardFirmwareTest : public WizardRunTest {
protected:
    // A model that gets a firmware page, unlike NX-238.
    const char* Model() const override { return "NX-246"; }
    // A small image whose trailer names the server's model.
    static std::string FirmwareImage(px::test::TempDir& dir) {
        // Truncates or pads with NUL bytes to exactly n, so each trailer field has a fixed width.
        auto field = [](const std::string& s, size_t n) {
            std::string f = s.substr(0, n);
            f.resize(n, '\0');
            return f;
        };
        // Filler bytes, then fields of 10, 16, 16, 16 and 6 bytes, then 10 closing bytes. The
        // model and version fields are the ones the firmware page shows.
        return dir.Write("fw.img", std::string(200000, 'i') + field("zemnas", 10) +
                                       field("NX-246", 16) + field("4.2.3", 16) +
                                       field("20160301", 16) + field("XYZ123", 6) +
                                       std::string(10, '\x7f'));
    }
};

TEST_F(WizardFirmwareTest, FirmwareImageIsCheckedSentAndInstalled) {
    px::test::TempDir dir;
    const std::string image = FirmwareImage(dir);
    px::WIZARD_SETUP_PLAN plan;
    auto wizardPtr = OpenWizard(&plan);
    CWizard& wizard = *wizardPtr;
    // Checks that this model's wizard has the firmware page before any pages are filled.
    ASSERT_NE(wizard.FindPage(px::kPageFirmware), nullptr);
    ModalGuard guard(120000);
    int endStep = 0;
    OnNextModal([&](wxDialog*) {
        FillPages(wizard, nullptr, image.c_str());
        endStep = Configure(wizard);
        Press(&wizard, wxID_FORWARD);
        Press(&wizard, wxID_FORWARD);
    });
    EXPECT_EQ(wizard.Run(), px::kWizardResultOk);
    EXPECT_EQ(endStep, px::kStepShown);
    // The plan records the install and the exact path chosen.
    EXPECT_EQ(plan.InstallFirmware, 1);
    EXPECT_EQ(std::string(plan.FirmwarePath), image);
    json state = m_peer->State(kNew);
    const json& uploads = state["runtime"]["uploads"];
    ASSERT_EQ(uploads.size(), 1u);
    // The peer took the whole image.
    EXPECT_EQ(uploads[0]["state"], "complete");
    EXPECT_EQ(state["runtime"]["upload_port"], nullptr);  // closed again
    EXPECT_EQ(state["runtime"]["restarts"].size(), 1u);
}

// Server with DNS servers nobody answers: the wizard hides its DNS fields, so
// it never asks about them; Alt+N reaches Next from an address field.
class WizardUnreachableDnsTest : public WizardRunTest {
protected:
    // Addresses on a network nobody answers; any attempt to reach them would take time and raise a
    // question box.
    json Dns() const override { return json::array({"10.99.0.1", "10.99.0.2"}); }
};

TEST_F(WizardUnreachableDnsTest, NetworkPageNeitherPingsHiddenDnsNorSwallowsAltN) {
    px::WIZARD_SETUP_PLAN plan;
    auto wizardPtr = OpenWizard(&plan);
    CWizard& wizard = *wizardPtr;
    ModalGuard guard(60000);  // a DNS question would be a stray box: the guard fails it
    int afterAltN = 0, afterNext = 0;
    OnNextModal([&](wxDialog*) {
        // Next on each page leading up to the network page, checking that no page is skipped.
        for (int page : {px::kPageWelcome, px::kPageServerName, px::kPagePassword, px::kPageTime,
                         px::kPageLanguage}) {
            ASSERT_EQ(CurrentId(wizard), page);
            Press(&wizard, wxID_FORWARD);
        }
        ASSERT_EQ(CurrentId(wizard), px::kPageNetwork);
        // Choosing the fixed address shows the address fields; the event is sent by hand since
        // SetValue alone raises none.
        auto* fixed = Field<wxRadioButton>(wizard, "IDC_TRM_BY_FIXED_IP");
        fixed->SetValue(true);
        wxCommandEvent chosen(wxEVT_RADIOBUTTON, fixed->GetId());
        chosen.SetEventObject(fixed);
        fixed->ProcessWindowEvent(chosen);
        auto* address = Field<wxTextCtrl>(wizard, "IDC_TRM_IPADDRESS");
        // ChangeValue sets the text without a change event, leaving the field focused for the key
        // press that follows.
        address->ChangeValue("10.41.7.77");
        FocusForTyping(address);
        // Alt+N must reach the wizard's Next button, not be kept by the text field.
        PressKey('N', wxMOD_ALT);
        PumpUntil([&] { return CurrentId(wizard) != px::kPageNetwork; }, 5000);
        afterAltN = CurrentId(wizard);
        // Returns to the network page when Alt+N moved on, so the Next press that follows is
        // tested from the same place.
        if (afterAltN != px::kPageNetwork)
            Press(&wizard, wxID_BACKWARD);
        Press(&wizard, wxID_FORWARD);
        afterNext = CurrentId(wizard);
        EndModalDialog(&wizard, wxID_CANCEL);
    });
    wizard.Run();
    EXPECT_EQ(afterAltN, px::kPageRaid);
    EXPECT_EQ(afterNext, px::kPageRaid);
    EXPECT_EQ(plan.IpAddress[3], 77);
    // The fourth byte of the first reported DNS address, kept unchanged.
    EXPECT_EQ(plan.PrimaryDns[3], 1);  // as the server reported it
}

class WizardNoDiskTest : public WizardRunTest {
protected:
    json Drives() const override {
        // One bay reports a placeholder drive of 0 GB and the other is empty, so no disk counts as
        // installed.
        return json::array({json{{"model", "--"}, {"capacity", "0 GB"}}, nullptr});
    }
};

// The disks are read when the disk page is shown (a disk installed after the
// wizard opened counts; Rescan reads them again), and Next, disabled on a disk
// page without a disk, is enabled again on the page Back leads to.
TEST_F(WizardNoDiskTest, DiskPageReadsTheDisksWhenShownAndBackEnablesNext) {
    px::WIZARD_SETUP_PLAN plan;
    auto wizardPtr = OpenWizard(&plan);
    CWizard& wizard = *wizardPtr;
    // Patched after the wizard opened but before the disk page is shown, which proves the page
    // reads the disks on showing.
    m_peer->Patch(kNew, {{"disks", {{"drives", TwoDrives()}}}});  // installed meanwhile
    ModalGuard guard(60000);
    int installedWhenShown = -1, installedAfterRescan = -1;
    std::vector<std::string> shown;  // the disk table's rows
    bool nextWhenShown = false, nextAfterRescan = true, nextAfterBack = false;
    OnNextModal([&](wxDialog*) {
        auto* next = wizard.FindWindow(wxID_FORWARD);
        // Stops on the RAID page, or when the page id becomes 0, so the loop cannot run past the
        // pages.
        while (CurrentId(wizard) != px::kPageRaid && CurrentId(wizard) != 0) {
            const int before = CurrentId(wizard);
            Press(&wizard, wxID_FORWARD);
            // Fails if a Next press leaves the page unchanged, instead of spinning in place.
            ASSERT_NE(CurrentId(wizard), before);
        }
        auto* disks = dynamic_cast<CWizardDisk*>(wizard.GetCurrentPage());
        installedWhenShown = disks->InstalledCount();
        // Each row is joined as "bay|model|capacity".
        if (auto* table = Field<wxDataViewListCtrl>(wizard, "IDC_DISKS_LIST"))
            for (int row = 0; row < table->GetItemCount(); ++row)
                shown.push_back((table->GetTextValue(row, 0) + "|" + table->GetTextValue(row, 1) +
                                 "|" + table->GetTextValue(row, 2))
                                    .utf8_string());
        nextWhenShown = next->IsEnabled();
        // Back to the override's list: no installed disk.
        m_peer->Patch(kNew, {{"disks", {{"drives", Drives()}}}});  // taken out again
        auto* rescan = Field<wxButton>(wizard, "IDC_BUTTON_RESCAN");
        wxCommandEvent click(wxEVT_BUTTON, rescan->GetId());
        click.SetEventObject(rescan);
        // The event is sent directly, so the rescan runs as part of this call.
        rescan->ProcessWindowEvent(click);
        installedAfterRescan = disks->InstalledCount();
        nextAfterRescan = next->IsEnabled();
        // Back from the disk page leads to the network page.
        Press(&wizard, wxID_BACKWARD);
        EXPECT_EQ(CurrentId(wizard), px::kPageNetwork);
        nextAfterBack = next->IsEnabled();
        EndModalDialog(&wizard, wxID_CANCEL);
    });
    wizard.Run();
    EXPECT_EQ(installedWhenShown, 2);
    EXPECT_EQ(shown, (std::vector<std::string>{"1|WD20EFRX|2000 GB", "2|WD20EFRX|2000 GB"}));
    EXPECT_TRUE(nextWhenShown);
    EXPECT_EQ(installedAfterRescan, 0);
    EXPECT_FALSE(nextAfterRescan);
    EXPECT_TRUE(nextAfterBack);
}

TEST_F(WizardNoDiskTest, WelcomeStaysWithoutAnInstalledDisk) {
    px::WIZARD_SETUP_PLAN plan;
    auto wizardPtr = OpenWizard(&plan);
    CWizard& wizard = *wizardPtr;
    ModalGuard guard(60000);
    wxString refused;
    int page = 0;
    OnNextModal([&](wxDialog*) {
        // Catches the refusal raised by the Next press on the welcome page.
        OnNextModal([&](wxDialog* box) {
            if (auto* message = dynamic_cast<wxMessageDialogBase*>(box))
                refused = message->GetMessage();
            EndModalDialog(box, wxID_OK);
        });
        Press(&wizard, wxID_FORWARD);
        page = CurrentId(wizard);
        // Answers Yes to the quit question.
        OnNextModal([](wxDialog* box) { EndModalDialog(box, wxID_YES); });
        Press(&wizard, wxID_CANCEL);
    });
    EXPECT_EQ(wizard.Run(), px::kWizardResultCancel);
    EXPECT_EQ(page, px::kPageWelcome);
    // The message names the server by the name it reported and by its MAC.
    EXPECT_EQ(refused, wxString("The server 'NAS-Fresh' (") + kNew +
                           ") can not detect any hard disk, please install the hard disk first "
                           "or check the internal disk cable connection.");
}

}  // namespace
