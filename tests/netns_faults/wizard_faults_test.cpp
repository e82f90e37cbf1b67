// The setup wizard's configuring run under a fault at every step: each
// request of the run loses its reply, is answered too late, refused, or
// answered with a broken datagram, or the server vanishes before the step.
// The run must stop at that step and ask (never report success), send
// nothing once the user cancels, and leave no thread behind.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "fault_fixture.h"
#include "firmware_images.h"
#include "test_support.h"
#include "wizard/model/configuring_run.h"

namespace px::test {
namespace {

using nlohmann::json;

// Beginnings of the two failure questions.
constexpr const char* kNoAnswer = "Failed to get response";
constexpr const char* kFailed = "Operation failed";

ConfiguringLimits FastLimits() {
    ConfiguringLimits l;
    l.rowPauseMs = 20;
    l.finalPauseMs = 0;
    l.questionPollMs = 20;
    l.diskStartPauseMs = 50;
    l.diskPollMs = 50;
    l.diskStartReads = 3;
    l.diskStallReads = 20;
    l.diskMisses = 3;
    l.diskFinishReads = 40;
    l.shareChecks = 2;
    l.shareCheckPauseMs = 50;
    l.portSettleMs = 100;
    l.firmwarePollMs = 50;
    l.firmwareStallPauseMs = 10;
    l.firmwareStalls = 40;
    l.firmwareMisses = 3;
    l.restartWaitMs = 600;
    return l;
}

enum Part { kPlain = 0, kDisk = 1, kFirmware = 2 };

struct Row {
    std::string name;
    int step;           // the row of the run whose request meets the fault
    int parts;          // which optional steps the plan holds
    json patch;         // applied to the server before the run
    bool vanish;        // the server is switched off as the step begins
    const char* asked;  // beginning of the question, null: the run completes
};

json Commands(int cmd, const json& fault) {
    return {{"behaviour", {{"commands", {{std::to_string(cmd), fault}}}}}};
}

// A fault on one command for each of the ways a reply can go wrong. Replies
// to a polled command (disk state, write progress) that come late are taken
// by the next poll of the same command (replies are matched by server and
// command), so lateness there only slows the run down: no "late" row.
void AddFaults(std::vector<Row>* rows, const char* what, int cmd, int step, int parts,
               bool polled = false) {
    const std::string w(what);
    struct F {
        const char* name;
        json fault;
        const char* asked;
    } faults[] = {
        {"drop", {{"drop_reply", true}}, kNoAnswer},
        {"late", {{"delay_ms", 8 * kReplyWaitMs}}, kNoAnswer},
        {"refused", {{"item255", -1}}, kFailed},
        {"short", {{"malformed", "short"}}, kNoAnswer},
        {"bad_item", {{"malformed", "cut_item"}}, kFailed},
    };
    for (const auto& f : faults)
        if (!polled || std::string(f.name) != "late")
            rows->push_back(
                {w + "_" + f.name, step, parts, Commands(cmd, f.fault), false, f.asked});
}

std::vector<Row> Rows() {
    std::vector<Row> rows;
    AddFaults(&rows, "host_name", CMD_HOST_NAME, 0, kPlain);
    AddFaults(&rows, "disk_setup", CMD_SETUP_DISKS, 1, kDisk);
    AddFaults(&rows, "disk_progress", CMD_SERVER_FLAG, 1, kDisk, true);
    AddFaults(&rows, "name", CMD_SET_NAME, 2, kPlain);
    AddFaults(&rows, "password", CMD_CHANGE_ACCOUNT, 3, kPlain);
    AddFaults(&rows, "time", CMD_SET_TIME, 4, kPlain);
    AddFaults(&rows, "code_page", CMD_SET_LANGUAGE, 5, kPlain);
    AddFaults(&rows, "network", CMD_SET_NETWORK, 6, kPlain);
    AddFaults(&rows, "upload_port", CMD_OPEN_UPLOAD, 7, kFirmware);
    AddFaults(&rows, "write_progress", CMD_STATUS_VALUE, 7, kFirmware, true);
    AddFaults(&rows, "server_flag", CMD_SERVER_FLAG, 8, kPlain);
    AddFaults(&rows, "restart", CMD_RESTART, 8, kPlain);
    rows.push_back(
        {"upload_refused", 7, kFirmware, {{"upload", {{"refuse", true}}}}, false, kFailed});
    rows.push_back({"restart_never_back",
                    8,
                    kPlain,
                    {{"behaviour", {{"restart_seconds", 60}}}},
                    false,
                    kNoAnswer});
    // A reply later than one try's wait but within the schedule is taken.
    rows.push_back({"name_late_within_schedule", 2, kPlain,
                    Commands(CMD_SET_NAME, {{"delay_ms", kReplyWaitMs + 60}}), false, nullptr});
    for (int step : {0, 2, 6, 7, 8})
        rows.push_back({"vanish_before_step_" + std::to_string(step), step,
                        step == 7 ? kFirmware : kPlain, json::object(), true, kNoAnswer});
    return rows;
}

class WizardFaults : public FaultTest {
protected:
    WIZARD_SETUP_PLAN Plan(int parts) {
        WIZARD_SETUP_PLAN p;
        SetPlanText(p.MacText, kWizardServer);
        SetPlanText(p.ModelName, "NX-238");
        SetPlanText(p.NewServerName, "NAS-DONE");
        p.SetNewPassword = 1;
        SetPlanText(p.AdminUser, "admin");
        SetPlanText(p.NewPassword, "admin");
        p.CodePage = 1252;
        p.TimeZoneIndex = 3;
        p.UseDhcp = 1;
        p.DiskInitMode = (parts & kDisk) ? 1 : 0;
        if (parts & kFirmware) {
            p.InstallFirmware = 1;
            SetPlanText(p.FirmwarePath, m_image);
        }
        return p;
    }
    void SetUp() override {
        FaultTest::SetUp();
        m_dir = std::make_unique<TempDir>("pxfault");
        m_image = m_dir->Write("fw.img", FirmwareImage(64 * 1024, 'f', "NX-238"));
    }

    std::unique_ptr<TempDir> m_dir;
    std::string m_image;
};

TEST_F(WizardFaults, EveryStepStopsAndAsksNeverSucceedsSendsNothingAfterCancel) {
    const auto started = std::chrono::steady_clock::now();
    const char* only = std::getenv("PX_FAULT_ROWS");  // a few rows by hand: a name part
    for (const Row& row : Rows()) {
        if (only && row.name.find(only) == std::string::npos)
            continue;
        SCOPED_TRACE(row.name);
        const auto rowStart = std::chrono::steady_clock::now();
        Reset(kWizardServer);
        if (!row.patch.empty())
            Patch(kWizardServer, row.patch);
        const int threadsBefore = Threads();
        EngineConfiguring requests(engine(), kWizardServer);
        ConfiguringRun run(requests, Plan(row.parts), 0x3000000, FastLimits());
        ConfiguringShared& shared = run.Shared();
        run.Start();

        int questionStep = -100, lastStep = -100;
        ConfiguringQuestion q;
        double cancelledAt = 0;
        bool vanished = false;
        // Bounded: the slowest row needs a few seconds.
        const bool ended = WaitFor(
            [&] {
                const int step = shared.step.load();
                if (row.vanish && !vanished && step == row.step) {
                    shared.SetPaused(true);  // before the step's first request
                    PowerOff(kWizardServer);
                    vanished = true;
                    shared.SetPaused(false);
                }
                if (step >= 0 && step < kConfiguringRows)
                    lastStep = step;
                if (shared.PendingQuestion(&q)) {
                    questionStep = step;
                    cancelledAt = Now();
                    shared.Answer(kAnswerCancel);
                    return true;
                }
                return step == kStepAllDone || step == kStepShown;
            },
            30000, 2);
        ASSERT_TRUE(ended) << "the run neither asked nor finished; at step " << lastStep << "\n"
                           << LogSummary();
        if (row.asked)
            EXPECT_TRUE(WaitFor([&] { return shared.step.load() == kStepAborted; }, 5000))
                << "step " << shared.step.load();
        run.Stop();
        EXPECT_EQ(SettledThreadCount(threadsBefore), threadsBefore) << "a thread was left";
        std::printf("%-30s %5lld ms\n", row.name.c_str(),
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - rowStart)
                                               .count()));
        // Replies held back by the server must not reach the next row; a
        // request sent after the cancel would be in the peer's log by now.
        const bool late = row.patch.dump().find("delay_ms") != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(late ? 10 * kReplyWaitMs : 100));

        if (!row.asked) {
            EXPECT_EQ(questionStep, -100) << q.text << "\n" << LogSummary();
            EXPECT_EQ(run.Shared().step.load(), kStepAllDone);
            continue;
        }
        EXPECT_EQ(questionStep, row.step) << q.text << "\n" << LogSummary();
        EXPECT_EQ(q.kind, ConfiguringQuestion::Failure);
        EXPECT_EQ(q.text.rfind(row.asked, 0), 0u) << q.text;
        EXPECT_EQ(shared.step.load(), kStepAborted);
        EXPECT_EQ(RequestsSince(kWizardServer, cancelledAt), std::vector<std::string>())
            << "sent after the cancel\n"
            << LogSummary();
    }
    const auto secs =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started)
            .count();
    std::printf("wizard fault table: %zu rows in %lld s\n", Rows().size(),
                static_cast<long long>(secs));
}

// A restart the server took is never sent again: only an unanswered restart
// request is repeated, a Retry after the server failed to come back waits
// for it again. Every question is answered with Retry (a bounded number of
// times, then Cancel), so a run that resends shows up in the peer's count.
TEST_F(WizardFaults, AnAcceptedRestartIsSentOnceAndAFailedReturnIsNeverSuccess) {
    constexpr int kRetries = 3;
    struct RestartRow {
        const char* name;
        json patch;
        const char* model;  // the server's model, null: the fleet's
        bool comesBack;     // the run ends with success
        int restarts;       // restart requests the server receives
    } rows[] = {
        {"never_back", {{"behaviour", {{"restart_seconds", 60}}}}, nullptr, false, 1},
        {"gone_after_restart",
         {{"behaviour", {{"after_restart", {{"silent", true}}}}}},
         nullptr,
         false,
         1},
        // Back after the first wait ran out: the Retry waits again.
        {"back_late", {{"behaviour", {{"restart_seconds", 1.5}}}}, nullptr, true, 1},
        // This model never answers a restart; it restarts all the same.
        {"silent_model", px::test::Commands(CMD_RESTART, {{"drop_reply", true}}), "MPX-7000", true, 1},
        // Lost on the way: the request is sent again, and then taken.
        {"unanswered_once",
         px::test::Commands(CMD_RESTART, {{"silent", true}, {"times", 1}}),
         nullptr,
         true,
         2},
    };
    for (const RestartRow& row : rows) {
        SCOPED_TRACE(row.name);
        Reset(kWizardServer);
        if (row.model) {
            Patch(kWizardServer,
                  {{"discovery", {{"model", row.model}}}});
            SERVER_NODE node;
            ASSERT_TRUE(WaitFor(
                [&] {
                    engine().SendDiscovery();
                    return engine().FindServer(kWizardServer, &node) >= 0 &&
                           std::string(node.ModelName) == row.model;
                },
                5000, 100))
                << node.ModelName;
        }
        Patch(kWizardServer, row.patch);
        peer().ClearLog();
        EngineConfiguring requests(engine(), kWizardServer);
        WIZARD_SETUP_PLAN plan = Plan(kPlain);
        if (row.model)
            SetPlanText(plan.ModelName, row.model);
        ConfiguringRun run(requests, plan, 0x3000000, FastLimits());
        ConfiguringShared& shared = run.Shared();
        run.Start();

        int asked = 0;
        ConfiguringQuestion q;
        const bool ended = WaitFor(
            [&] {
                if (shared.PendingQuestion(&q)) {
                    EXPECT_EQ(shared.step.load(), 8) << q.text;
                    shared.Answer(++asked > kRetries ? kAnswerCancel : kAnswerYes);
                }
                const int step = shared.step.load();
                return step == kStepAllDone || step == kStepShown || step == kStepAborted;
            },
            30000, 2);
        ASSERT_TRUE(ended) << "at step " << shared.step.load() << "\n" << LogSummary();
        const int end = shared.step.load();
        run.Stop();
        if (row.comesBack) {
            EXPECT_NE(end, kStepAborted) << LogSummary();
        } else {
            EXPECT_EQ(end, kStepAborted) << "a server that never came back was reported set up";
            EXPECT_EQ(asked, kRetries + 1);
        }
        int restarts = 0;
        for (int cmd : Commands(kWizardServer))
            restarts += cmd == CMD_RESTART;
        EXPECT_EQ(restarts, row.restarts) << LogSummary();
        if (row.model) {
            Patch(kWizardServer,
                  {{"discovery", {{"model", "NX-238"}}}});
            Reset(kWizardServer);
            SERVER_NODE node;
            ASSERT_TRUE(WaitFor(
                [&] {
                    engine().SendDiscovery();
                    return engine().FindServer(kWizardServer, &node) >= 0 &&
                           std::string(node.ModelName) == "NX-238";
                },
                5000, 100));
        }
    }
}

}  // namespace
}  // namespace px::test
