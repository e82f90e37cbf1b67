// The configuring run against a scripted engine, driven without a window:
// the worker's requests and the display tick's questions.
#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "wizard/model/configuring_run.h"

namespace px {
namespace {

// Scripted answer for one GetDiskInfo read. rc is the return value and percent is written to the
// caller's percent. firstStatus fills status[0], and the other seven slots are set to 255.
struct DiskRead {
    int rc;
    int percent;
    int32_t firstStatus;  // status of disk 1; the others stay 255
};

// Records every request as "name arguments" and answers from per-request
// queues of results (1 once a queue is empty).
class FakeEngine : public IConfiguringEngine {
public:
    // Keyed by request name, which is the text before the first space of the recorded call. Every
    // "cmd" request therefore draws from one shared queue in order; FirmwarePhases relies on this
    // with {1, -3} for the kill and then the first share check.
    std::map<std::string, std::deque<int>> results;
    std::deque<DiskRead> disk;        // when empty: success, 100 %, disk 1 ready
    std::deque<int32_t> firmware;     // when empty: 100
    // Compared with the request name. The matching Call sleeps in 5 ms steps until the link
    // reports cancellation, so a stop can be caught while a request is in progress.
    std::string blockOn;              // this request waits until the run is cancelled
    // Returned by NowMs. RequestsCarryThePlan sets it 61900 ms after TimeTakenAt to show that the
    // time request adds only whole seconds.
    int64_t now = 0;

    // Returns a copy taken under the lock, so the test thread can read it while the worker is
    // still appending.
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_calls;
    }
    // Counts the recorded calls that start with prefix. For example, "cmd /etc/init.d" counts all
    // three service starts, while "port 0" counts only the closing port request.
    int Count(const std::string& prefix) {
        int n = 0;
        for (const auto& c : Calls())
            if (c.compare(0, prefix.size(), prefix) == 0)
                ++n;
        return n;
    }

    // Each override below records its arguments as one line through Call. The tests compare these
    // lines exactly, so changing a format here changes the expectations.
    int RunRemoteCommand(const std::string& line, const ProgressLink* l) override {
        return Call("cmd " + line, l);
    }
    int SendHostName(const std::string& name, const ProgressLink* l) override {
        return Call("host " + name, l);
    }
    int SetServerName(const std::string& name, const ProgressLink* l) override {
        return Call("name " + name, l);
    }
    int ChangePassword(const std::string& u, const std::string& p, const ProgressLink* l) override {
        return Call("password " + u + " " + p, l);
    }
    // Booleans print as 0 or 1, and an empty server leaves a trailing space, as in "time 12 1
    // 01012027 000031 0 ".
    int SetDateTime(int32_t zone, bool manual, const std::string& date, const std::string& time,
                    bool ntp, const std::string& server, const ProgressLink* l) override {
        return Call("time " + std::to_string(zone) + " " + std::to_string(manual) + " " + date +
                        " " + time + " " + std::to_string(ntp) + " " + server,
                    l);
    }
    int SetLanguage(const std::string& cp, const ProgressLink* l) override {
        return Call("codepage " + cp, l);
    }
    int SetNetwork(const NetworkSingle& n, const ProgressLink* l) override {
        return Call("network " + std::to_string(n.iface.mode) + " " +
                        std::to_string(n.iface.address[0]) + "." +
                        std::to_string(n.iface.address[3]) + " gw" +
                        std::to_string(n.iface.third[3]) + " dns" + std::to_string(n.dns1[3]),
                    l);
    }
    int SetupDisks(int32_t mode, const ProgressLink* l) override {
        return Call("disks " + std::to_string(mode), l);
    }
    // Bypasses Call: it ignores the link, never blocks or returns RC_CANCELLED, and draws from the
    // disk queue instead of results.
    int GetDiskInfo(int32_t status[8], int* percent, const ProgressLink* l) override {
        // Default read used once the disk queue is empty: rc 1, 100 %, and status 0 for disk 1.
        DiskRead r{1, 100, 0};
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (!disk.empty()) {
                r = disk.front();
                disk.pop_front();
            }
            m_calls.push_back("diskinfo");
        }
        (void)l;
        for (int i = 0; i < 8; ++i) status[i] = 255;
        status[0] = r.firstStatus;
        *percent = r.percent;
        return r.rc;
    }
    int SetServerFlag(const ProgressLink* l) override { return Call("flag", l); }
    int SetStandardMode(const std::string& e, const ProgressLink* l) override {
        return Call("edition " + e, l);
    }
    int OpenUploadPort(int port, const ProgressLink* l) override {
        return Call("port " + std::to_string(port), l);
    }
    int SendUploadFile(const std::string& path, const std::string& fallback, int port,
                       const ProgressLink* l) override {
        return Call("upload " + path + " " + fallback + " " + std::to_string(port), l);
    }
    // Always returns 1. Only the value varies, taken from the firmware queue or else 100, so
    // firmware tests script percentages, not failures.
    int GetStatusValue(int32_t* value, const ProgressLink* l) override {
        std::lock_guard<std::mutex> lock(m_lock);
        (void)l;
        *value = 100;
        if (!firmware.empty()) {
            *value = firmware.front();
            firmware.pop_front();
        }
        m_calls.push_back("progress");
        return 1;
    }
    int RestartServer(const ProgressLink* l) override { return Call("restart", l); }
    int WaitServerBack(int waitMs, const ProgressLink* l) override {
        return Call("wait " + std::to_string(waitMs), l);
    }
    // FirmwarePhases expects "edition ed-NX-238" for model NX-238.
    std::string ServerEdition(const std::string& model) override { return "ed-" + model; }
    // The dotted name lets tests check that only the part before the first dot is sent, as in
    // "host workstation".
    std::string LocalHostName() override { return "workstation.lan.example"; }
    int64_t NowMs() override { return now; }

private:
    // Records the call before blocking or checking cancellation, so a cancelled request still
    // appears in Calls. Tests use this to check that the cancelled request was the last one sent.
    int Call(const std::string& call, const ProgressLink* l) {
        const std::string name = call.substr(0, call.find(' '));
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_calls.push_back(call);
        }
        if (name == blockOn)
            while (!l->Cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // A request whose link is cancelled returns RC_CANCELLED without consuming its scripted
        // result.
        if (l->Cancelled())
            return RC_CANCELLED;
        std::lock_guard<std::mutex> lock(m_lock);
        // operator[] creates an empty queue for a name that was never scripted, and an empty queue
        // answers 1.
        auto& q = results[name];
        if (q.empty())
            return 1;
        int rc = q.front();
        q.pop_front();
        return rc;
    }
    std::mutex m_lock;
    std::vector<std::string> m_calls;
};

// Answers questions from a list (the last answer repeats) and logs in with a
// fixed result.
class FakeDisplay : public IConfiguringDisplay {
public:
    // Defaults to a single Cancel, so any unscripted question aborts the run.
    std::vector<int> answers{kAnswerCancel};
    int loginResult = 1;
    std::vector<ConfiguringQuestion> asked;
    int logins = 0;
    // Highest step reported by ShowStep; it stays -1 until the first call.
    int maxStep = -1;
    bool nextEnabled = false;

    void ShowStep(int step, int) override { maxStep = std::max(maxStep, step); }
    int Login() override {
        ++logins;
        return loginResult;
    }
    int AskUser(const ConfiguringQuestion& q) override {
        asked.push_back(q);
        // asked already includes q, so the index is the question's number minus one, capped at the
        // last answer. With {Ok, Ok, Cancel}, the fourth question also gets Cancel.
        size_t i = std::min(asked.size(), answers.size()) - 1;
        return answers[i];
    }
    void EnableNext() override { nextEnabled = true; }
};

// Zero pauses and small counts let a handful of scripted disk or progress reads reach each limit
// quickly. restartWaitMs 7 reappears as "wait 7" in the expectations.
ConfiguringLimits Quick() {
    ConfiguringLimits l;
    l.rowPauseMs = l.finalPauseMs = 0;
    l.questionPollMs = 1;
    l.diskStartPauseMs = l.diskPollMs = 0;
    l.diskStartReads = 3;
    l.diskStallReads = 2;
    l.diskMisses = 2;
    l.diskFinishReads = 2;
    l.shareChecks = 3;
    l.shareCheckPauseMs = l.portSettleMs = l.firmwarePollMs = l.firmwareStallPauseMs = 0;
    l.firmwareStalls = 2;
    l.firmwareMisses = 2;
    l.restartWaitMs = 7;
    return l;
}

// Only model, server name and DHCP are set, so no password, disk or firmware request follows and
// just the fixed requests are sent.
WIZARD_SETUP_PLAN NothingToChange() {
    WIZARD_SETUP_PLAN p;
    SetPlanText(p.ModelName, "NX-238");
    SetPlanText(p.NewServerName, "NAS");
    p.UseDhcp = 1;
    return p;
}

// Runs the worker on its thread and ticks the display until the timer stops.
void RunToEnd(ConfiguringRun& run, FakeDisplay& display, WIZARD_SETUP_PLAN* plan) {
    run.Start();
    // Ticks every 1 ms, up to 200000 times. A tick result of 0 ends the loop, and Stop is called
    // either way.
    for (int i = 0; i < 200000; ++i) {
        if (ConfiguringTick(run.Shared(), display, plan) == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    run.Stop();
}

// Reduces each recorded call to its request name, so sequences can be compared without arguments.
std::vector<std::string> Names(const std::vector<std::string>& calls) {
    std::vector<std::string> out;
    for (const auto& c : calls) out.push_back(c.substr(0, c.find(' ')));
    return out;
}

TEST(ConfiguringRun, NothingToChangeSendsOnlyTheFixedRequests) {
    FakeEngine engine;
    FakeDisplay display;
    WIZARD_SETUP_PLAN plan = NothingToChange();
    // Set to a non-zero value first, so the final 0 shows that the run wrote the result.
    plan.SetupResult = 5;
    ConfiguringRun run(engine, plan, 0x3000000, Quick());
    RunToEnd(run, display, &plan);
    const std::vector<std::string> want = {"cmd",      "host",    "name", "time",
                                           "codepage", "network", "flag", "restart",
                                           "wait"};
    EXPECT_EQ(Names(engine.Calls()), want);
    // Only the part of "workstation.lan.example" before the first dot is sent.
    EXPECT_EQ(engine.Calls()[1], "host workstation");
    // The 7 comes from restartWaitMs in Quick().
    EXPECT_EQ(engine.Calls()[8], "wait 7");
    EXPECT_TRUE(display.asked.empty());
    EXPECT_EQ(plan.SetupResult, 0);
    EXPECT_EQ(run.Shared().step.load(), kStepShown);
    EXPECT_TRUE(display.nextEnabled);
}

TEST(ConfiguringRun, RequestsCarryThePlan) {
    FakeEngine engine;
    WIZARD_SETUP_PLAN plan = NothingToChange();
    plan.SetNewPassword = 1;
    SetPlanText(plan.AdminUser, "root");
    SetPlanText(plan.NewPassword, "s3cret");
    plan.TimeZoneIndex = 12;
    plan.ManualTime = 1;
    SetPlanText(plan.SetDate, "12312026");
    SetPlanText(plan.SetTime, "235930");
    plan.TimeTakenAt = 5000000;
    engine.now = plan.TimeTakenAt + 61900;  // 61 whole seconds later: into the new year
    plan.CodePage = 850;
    plan.UseDhcp = 0;
    const uint8_t ip[4] = {10, 1, 2, 3}, gw[4] = {10, 1, 2, 254}, dns[4] = {10, 1, 2, 53};
    std::copy(ip, ip + 4, plan.IpAddress);
    std::copy(gw, gw + 4, plan.Gateway);
    std::copy(dns, dns + 4, plan.PrimaryDns);
    ConfiguringShared shared;
    // Runs the worker directly on this thread with no display, so nothing may fail and raise a
    // question.
    ConfiguringWorker(engine, plan, 0x3000000, shared, Quick()).Run();
    auto calls = engine.Calls();
    // Ten requests are expected: cmd, host, name, password, time, codepage, network, flag, restart
    // and wait.
    ASSERT_EQ(calls.size(), 10u);
    EXPECT_EQ(calls[3], "password root s3cret");
    // 23:59:30 on 12/31/2026 plus the 61 whole seconds in 61900 ms gives 00:00:31 on 01/01/2027.
    // The other fields are zone 12, manual 1, NTP 0 and no server.
    EXPECT_EQ(calls[4], "time 12 1 01012027 000031 0 ");
    EXPECT_EQ(calls[5], "codepage 850");
    // With DHCP off the mode prints as 2. The other fields are the first and last address bytes
    // and the last bytes of gateway and DNS.
    EXPECT_EQ(calls[6], "network 2 10.3 gw254 dns53");
    EXPECT_EQ(shared.step.load(), kStepAllDone);
}

TEST(ConfiguringRun, FailingRequestAsksEachTimeAndCancelAborts) {
    FakeEngine engine;
    // Four failures are queued, but only three are sent, because the third question is answered
    // with Cancel.
    engine.results["name"] = {-3, -3, -3, -3};
    FakeDisplay display;
    display.answers = {kAnswerOk, kAnswerOk, kAnswerCancel};
    WIZARD_SETUP_PLAN plan = NothingToChange();
    ConfiguringRun run(engine, plan, 0x3000000, Quick());
    RunToEnd(run, display, &plan);
    ASSERT_EQ(display.asked.size(), 3u);
    for (const auto& q : display.asked) {
        EXPECT_EQ(q.text, "Failed to get response from the server. Do you want to try again?");
        EXPECT_EQ(q.caption, "Error");
        EXPECT_EQ(q.kind, ConfiguringQuestion::Failure);
    }
    EXPECT_EQ(engine.Count("name"), 3);
    EXPECT_EQ(Names(engine.Calls()).back(), "name");  // nothing after the failing step
    EXPECT_EQ(plan.SetupResult, -1);
    EXPECT_EQ(run.Shared().step.load(), kStepAborted);

    // No skips the step, and other failures get the general text.
    FakeEngine engine2;
    // -6 yields the general "Operation failed" text instead of the no-response text that -3 gives.
    engine2.results["codepage"] = {-6};
    FakeDisplay skip;
    skip.answers = {kAnswerNo};
    WIZARD_SETUP_PLAN plan2 = NothingToChange();
    ConfiguringRun run2(engine2, plan2, 0x3000000, Quick());
    RunToEnd(run2, skip, &plan2);
    ASSERT_EQ(skip.asked.size(), 1u);
    EXPECT_EQ(skip.asked[0].text.compare(0, 16, "Operation failed"), 0);
    EXPECT_EQ(engine2.Count("codepage"), 1);
    // After No, the run goes on through the remaining requests to the final wait.
    EXPECT_EQ(Names(engine2.Calls()).back(), "wait");
    EXPECT_EQ(plan2.SetupResult, 0);
}

// A restart the server took is never sent again: Retry after a failed wait
// waits once more; only an unanswered request is repeated.
TEST(ConfiguringRun, RetryResendsOnlyAnUnansweredRestart) {
    // restart and wait hold the scripted results of those two requests. An empty answers list
    // keeps the display's default single Cancel.
    struct Case {
        const char* name;
        std::deque<int> restart, wait;
        std::vector<int> answers;
        std::vector<std::string> calls;  // from the restart on
        int result;                      // SetupResult
    } cases[] = {
        {"back in time", {}, {}, {}, {"restart", "wait"}, 0},
        {"late, then back", {}, {-3, -3}, {kAnswerOk}, {"restart", "wait", "wait", "wait"}, 0},
        {"never back, cancelled", {}, {-3, -3}, {kAnswerOk, kAnswerCancel},
         {"restart", "wait", "wait"}, -1},
        {"unanswered, sent again", {-3, -3}, {}, {kAnswerOk},
         {"restart", "restart", "restart", "wait"}, 0},
        {"refused, skipped", {-6}, {}, {kAnswerNo}, {"restart"}, 0},
    };
    // In "late, then back", wait fails twice and each Ok waits again, so the third wait succeeds:
    // restart, wait, wait, wait. In "unanswered, sent again", the restart itself is repeated twice
    // before a single wait.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEngine engine;
        engine.results["restart"] = c.restart;
        engine.results["wait"] = c.wait;
        FakeDisplay display;
        if (!c.answers.empty())
            display.answers = c.answers;
        WIZARD_SETUP_PLAN plan = NothingToChange();
        ConfiguringRun run(engine, plan, 0x3000000, Quick());
        RunToEnd(run, display, &plan);
        std::vector<std::string> names = Names(engine.Calls());
        // Drops every call before the first restart, so only the tail is compared.
        names.erase(names.begin(), std::find(names.begin(), names.end(), "restart"));
        EXPECT_EQ(names, c.calls);
        EXPECT_EQ(plan.SetupResult, c.result);
    }
}

TEST(ConfiguringRun, RefusedCredentialsLogInAndRetryWithoutQuestion) {
    FakeEngine engine;
    // -4 leads to one Login, after which the password is sent again with no question.
    engine.results["password"] = {-4};
    FakeDisplay display;
    WIZARD_SETUP_PLAN plan = NothingToChange();
    plan.SetNewPassword = 1;
    ConfiguringRun run(engine, plan, 0x3000000, Quick());
    RunToEnd(run, display, &plan);
    EXPECT_EQ(display.logins, 1);
    EXPECT_TRUE(display.asked.empty());
    EXPECT_EQ(engine.Count("password"), 2);
    EXPECT_EQ(plan.SetupResult, 0);

    // A login given up falls back to the question.
    FakeEngine engine2;
    engine2.results["password"] = {-4};
    FakeDisplay giveUp;
    // RC_CANCELLED from Login makes the run fall back to the failure question, which is answered
    // Cancel.
    giveUp.loginResult = RC_CANCELLED;
    giveUp.answers = {kAnswerCancel};
    // Copies the first plan, so SetNewPassword is already 1.
    WIZARD_SETUP_PLAN plan2 = plan;
    ConfiguringRun run2(engine2, plan2, 0x3000000, Quick());
    RunToEnd(run2, giveUp, &plan2);
    EXPECT_EQ(giveUp.logins, 1);
    EXPECT_EQ(giveUp.asked.size(), 1u);
    EXPECT_EQ(plan2.SetupResult, -1);
}

TEST(ConfiguringRun, DiskVolumePhases) {
    // Build starts on the second read, rises to 100 %, disk 1 becomes ready on
    // the second wait read: the services are started again.
    FakeEngine engine;
    // The first read fails and the second shows 20 %, within diskStartReads 3. The -1 percent is
    // one miss, within diskMisses 2. Disk 1 turns ready on the second finish read, within
    // diskFinishReads 2, for seven reads in all.
    engine.disk = {{-3, 0, 255}, {1, 20, 255},                // start
                   {1, 20, 255}, {1, -1, 255}, {1, 100, 255},  // build (one miss)
                   {1, 100, 255}, {1, 100, 0}};               // finish
    FakeDisplay display;
    WIZARD_SETUP_PLAN plan = NothingToChange();
    plan.DiskInitMode = 2;
    ConfiguringRun run(engine, plan, 0x3000000, Quick());
    RunToEnd(run, display, &plan);
    auto calls = engine.Calls();
    // The kill command comes first. After the disk is ready, the three init scripts are started
    // before the server name is sent.
    const std::vector<std::string> want = {"cmd /bin/kill -9 `pidof burning`",
                                           "host workstation",
                                           "disks 2",
                                           "diskinfo", "diskinfo", "diskinfo", "diskinfo",
                                           "diskinfo", "diskinfo", "diskinfo",
                                           "cmd /etc/init.d/player.sh start",
                                           "cmd /etc/init.d/data_services.sh start",
                                           "cmd /etc/init.d/btd.sh start",
                                           "name NAS"};
    // Only the prefix up to the name request is compared.
    ASSERT_GE(calls.size(), want.size());
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + want.size()), want);
    EXPECT_TRUE(display.asked.empty());
    EXPECT_EQ(plan.SetupResult, 0);
}

TEST(ConfiguringRun, DiskVolumeThatNeverFinishes) {
    struct Case {
        int32_t protocolVersion;
        std::deque<DiskRead> reads;
        std::vector<int> answers;
        size_t questions;
        int setupCalls;
        int result;
    };
    // stall repeats 30 % with success; miss fails the read.
    const DiskRead stall{1, 30, 255}, miss{-3, 0, 255};
    // In every case the first read of 30 % starts the build. Later stall reads count against
    // diskStallReads 2, and failed reads count against diskMisses 2.
    const Case cases[] = {
        // Stalled past the limit with no ready disk: "no answer", Cancel aborts.
        {0x3000000, {{1, 30, 255}, stall, stall, stall, stall}, {kAnswerCancel}, 1, 1, -1},
        // Misses past the limit: Retry, confirmed with the erase warning,
        // starts a new attempt, which succeeds.
        {0x3000000, {{1, 30, 255}, miss, miss, miss}, {kAnswerYes, kAnswerOk}, 2, 2, 0},
        // Older servers: an unfinished build is not reported.
        {0x2000000, {{1, 30, 255}, miss, miss, miss}, {kAnswerCancel}, 0, 1, 0},
        // Built but never ready: the wait question; No ends the wait, then the
        // step's own question: No skips.
        {0x3000000, {{1, 30, 255}, {1, 100, 255}, {1, 100, 255}, {1, 100, 255}},
         {kAnswerNo, kAnswerNo}, 2, 1, 0},
    };
    // In the retried case, the second disks request finds the disk queue empty. Its default reads
    // report 100 % with disk 1 ready, so the new attempt succeeds.
    for (const Case& c : cases) {
        FakeEngine engine;
        engine.disk = c.reads;
        FakeDisplay display;
        display.answers = c.answers;
        WIZARD_SETUP_PLAN plan = NothingToChange();
        plan.DiskInitMode = 5;
        ConfiguringRun run(engine, plan, c.protocolVersion, Quick());
        RunToEnd(run, display, &plan);
        EXPECT_EQ(display.asked.size(), c.questions);
        EXPECT_EQ(engine.Count("disks"), c.setupCalls);
        EXPECT_EQ(plan.SetupResult, c.result);
        // The three service starts are sent only when an attempt ends with disk 1 ready, which
        // here happens only in the retried case.
        EXPECT_EQ(engine.Count("cmd /etc/init.d"), c.setupCalls == 2 ? 3 : 0);
        // Selects the case that is built but never ready.
        if (c.questions == 2 && c.setupCalls == 1) {
            EXPECT_EQ(display.asked[0].kind, ConfiguringQuestion::DiskWait);
            EXPECT_EQ(display.asked[0].caption, "Warning");
        }
        if (c.result == -1) {
            EXPECT_EQ(display.asked[0].text,
                      "Failed to get response from the server. Do you want to try again?");
        }
    }
}

TEST(ConfiguringRun, FirmwarePhases) {
    FakeEngine engine;
    engine.results["cmd"] = {1, -3};  // the kill, then the share check fails once
    // The first upload is refused with -6, which asks once. Ok reopens port 8099 and sends the
    // upload again.
    engine.results["upload"] = {-6, 1};
    // The repeated 10 is one stall, below firmwareStalls 2. Progress then reaches 100 on the
    // fourth read, and the port is closed with port 0.
    engine.firmware = {10, 10, 50, 100};
    FakeDisplay display;
    display.answers = {kAnswerOk};
    WIZARD_SETUP_PLAN plan = NothingToChange();
    plan.InstallFirmware = 1;
    SetPlanText(plan.FirmwarePath, "/tmp/fw.img");
    plan.UseDhcp = 0;
    plan.IpAddress[0] = 10;
    plan.IpAddress[3] = 7;
    ConfiguringRun run(engine, plan, 0x3000000, Quick());
    RunToEnd(run, display, &plan);
    std::vector<std::string> fw;
    for (const auto& c : engine.Calls())
        if (c.rfind("edition", 0) == 0 || c.rfind("cmd ls", 0) == 0 || c.rfind("port", 0) == 0 ||
            c.rfind("upload", 0) == 0 || c == "progress")
            fw.push_back(c);
    // The check is sent twice. The first answer is -3 from the shared cmd queue and is repeated
    // without a question; the second gets the default 1.
    const std::string check = "cmd ls `/sbin/cfgread Public path -f /etc/smb.conf -d ...`";
    const std::vector<std::string> want = {"edition ed-NX-238", check, check,
                                           "port 8099", "upload /tmp/fw.img 10.0.0.7 8099",
                                           "port 8099", "upload /tmp/fw.img 10.0.0.7 8099",
                                           "progress", "progress", "progress", "progress",
                                           "port 0"};
    EXPECT_EQ(fw, want);
    ASSERT_EQ(display.asked.size(), 1u);  // the refused upload
    EXPECT_EQ(plan.SetupResult, 0);

    // Progress that stalls past the limit asks; No skips to the restart.
    FakeEngine engine2;
    // Five reads at 40 % pass the stall limit. After No the port is not closed, and the run moves
    // on to restart and wait.
    engine2.firmware = {40, 40, 40, 40, 40};
    FakeDisplay skip;
    skip.answers = {kAnswerNo};
    ConfiguringRun run2(engine2, plan, 0x3000000, Quick());
    RunToEnd(run2, skip, &plan);
    ASSERT_EQ(skip.asked.size(), 1u);
    EXPECT_EQ(skip.asked[0].text,
              "Failed to get response from the server. Do you want to try again?");
    EXPECT_EQ(engine2.Count("port 0"), 0);
    EXPECT_EQ(Names(engine2.Calls()).back(), "wait");
}

TEST(ConfiguringRun, StopEndsTheRunAtOnce) {
    // Aborted inside a request and inside the long firmware pause (default
    // limits): nothing is sent after the abort.
    for (const char* where : {"name", "port"}) {
        FakeEngine engine;
        WIZARD_SETUP_PLAN plan = NothingToChange();
        plan.InstallFirmware = 1;
        // Only the name case blocks inside the engine. In the port case, Stop arrives while the
        // worker waits after the port request.
        if (std::string(where) == "name")
            engine.blockOn = "name";
        ConfiguringLimits limits;
        limits.rowPauseMs = 0;
        ConfiguringRun run(engine, plan, 0x3000000, limits);
        run.Start();
        // Polls for up to about 20 s for the request to be recorded before stopping.
        for (int i = 0; i < 20000 && engine.Count(where) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(engine.Count(where), 1) << where;
        run.Stop();
        EXPECT_FALSE(run.Running());
        // The blocked or waiting request is the last recorded call, so the worker sent nothing
        // after Stop.
        EXPECT_EQ(Names(engine.Calls()).back(), where);
        EXPECT_EQ(engine.Count("upload"), 0);
        EXPECT_NE(run.Shared().step.load(), kStepAllDone);
    }
}

// Faults of the run, one row each: what the engine answers, how the user
// answers (the last answer repeats), and what must and must not be sent.
TEST(ConfiguringRun, FailureQuestionsOfferARealChoiceAndEveryLoopEnds) {
    // 64 characters, which must arrive uncut in the password request.
    const std::string password64(64, 'p');
    const DiskRead miss{-3, 0, 255};
    struct Row {
        const char* name;
        std::function<void(WIZARD_SETUP_PLAN&, FakeEngine&)> setUp;
        std::vector<int> answers;
        std::vector<ConfiguringQuestion::Kind> asked;
        std::map<std::string, int> counts;  // request prefix -> times sent
        int setupResult;
    };
    // In the erase-warning row, a build started at 30 % followed by three misses asks Failure. Yes
    // brings EraseWarning, and Cancel there declines the new attempt and asks Failure again. No
    // then skips, so disks is sent once and the run reaches the name request.
    const Row rows[] = {
        {"the whole 64-character password is sent",
         [&](WIZARD_SETUP_PLAN& p, FakeEngine&) {
             p.SetNewPassword = 1;
             SetPlanText(p.AdminUser, "admin");
             SetPlanText(p.NewPassword, password64);
         },
         {kAnswerCancel}, {}, {{"password admin " + password64, 1}}, 0},
        {"a retry after a started build asks with the erase warning; declined, Skip",
         [&](WIZARD_SETUP_PLAN& p, FakeEngine& e) {
             p.DiskInitMode = 2;
             e.disk = {{1, 30, 255}, miss, miss, miss};
         },
         {kAnswerYes, kAnswerCancel, kAnswerNo},
         {ConfiguringQuestion::Failure, ConfiguringQuestion::EraseWarning,
          ConfiguringQuestion::Failure},
         {{"disks", 1}, {"name", 1}}, 0},
        {"Cancel on the disk wait question ends the run",
         [&](WIZARD_SETUP_PLAN& p, FakeEngine& e) {
             p.DiskInitMode = 2;
             e.disk = {{1, 30, 255}, {1, 100, 255}, {1, 100, 255}, {1, 100, 255}};
         },
         {kAnswerCancel}, {ConfiguringQuestion::DiskWait}, {{"disks", 1}, {"name", 0}}, -1},
        {"an old server without editions goes on to the upload without a question",
         [&](WIZARD_SETUP_PLAN& p, FakeEngine& e) {
             p.InstallFirmware = 1;
             // An edition result of 0 still leads to one upload, with no question.
             e.results["edition"] = {0, 0, 0};
         },
         {kAnswerYes}, {}, {{"edition", 1}, {"upload", 1}}, 0},
        {"the time refusal of some models counts as success on a retry too",
         [&](WIZARD_SETUP_PLAN& p, FakeEngine& e) {
             SetPlanText(p.ModelName, "NX-246");
             // -3 asks Failure. On the Yes retry, this model's -6 counts as success, so after two
             // time requests the run moves on to codepage.
             e.results["time"] = {-3, -6, -6};
         },
         {kAnswerYes}, {ConfiguringQuestion::Failure}, {{"time", 2}, {"codepage", 1}}, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        FakeEngine engine;
        WIZARD_SETUP_PLAN plan = NothingToChange();
        r.setUp(plan, engine);
        FakeDisplay display;
        display.answers = r.answers;
        ConfiguringRun run(engine, plan, 0x3000000, Quick());
        RunToEnd(run, display, &plan);
        std::vector<ConfiguringQuestion::Kind> kinds;
        for (const auto& q : display.asked) kinds.push_back(q.kind);
        EXPECT_EQ(kinds, r.asked);
        for (const auto& c : r.counts) EXPECT_EQ(engine.Count(c.first), c.second) << c.first;
        EXPECT_EQ(plan.SetupResult, r.setupResult);
    }
}

TEST(ConfiguringRun, StopDuringAQuestionSendsNothingMore) {
    // Repeated 50 times because Stop races with the worker polling its pending question.
    for (int i = 0; i < 50; ++i) {
        FakeEngine engine;
        engine.results["name"] = {-3};
        WIZARD_SETUP_PLAN plan = NothingToChange();
        ConfiguringLimits limits = Quick();
        // The long poll keeps the worker waiting on the unanswered question when Stop arrives. No
        // display ticks run, so nobody answers it.
        limits.questionPollMs = 1000;
        ConfiguringRun run(engine, plan, 0x3000000, limits);
        run.Start();
        // PendingQuestion with nullptr only tests whether a question is waiting.
        for (int k = 0; k < 20000 && !run.Shared().PendingQuestion(nullptr); ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(run.Shared().PendingQuestion(nullptr));
        run.Stop();
        EXPECT_EQ(engine.Count("name"), 1);
        EXPECT_EQ(Names(engine.Calls()).back(), "name");
    }
}

}  // namespace
}  // namespace px
