/*
 * Runs the wizard's configuring rows on a worker thread, one engine operation per row, while the
 * user-interface side polls shared state. ConfiguringShared holds the step, progress and abort
 * atomics plus a one-slot question and answer, guarded by a mutex and condition variable. The
 * worker blocks in Ask while ConfiguringTick, called on each display tick, shows the step, answers
 * any pending question and returns its next delay. Failures become questions whose answers mean
 * retry, skip or cancel. ConfiguringRun owns the thread; Stop aborts and withdraws any question
 * before joining, so a worker waiting for an answer wakes and ends.
 */
#include "wizard/model/configuring_run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "config/model/clock.h"
#include "config/model/time_rules.h"

namespace px {
namespace {

// Default texts when a failure question has none: this one for RC_TIMEOUT, the next one for every
// other result.
const char kFailedNoAnswer[] = "Failed to get response from the server. Do you want to try again?";
const char kFailedOther[] =
    "Operation failed. Please check the correctness of settings, network connection stability, "
    "and make sure the disk drive is installed and initialized on the server.";
const char kDiskWaitQuestion[] =
    "The process did not finish as expected. Click OK to wait or Cancel to abort.";
const char kEraseWarning[] =
    "All the data on the disk drives will be erased. Please confirm to proceed the disk "
    "initialization.";
// Run on the server up to shareChecks times before the firmware upload, with a pause between; the
// first RC_OK ends the checks, and if none succeeds the upload still goes on.
const char kShareFolderCheck[] = "ls `/sbin/cfgread Public path -f /etc/smb.conf -d ...`";
// Opened for the firmware upload and closed again afterwards by asking for port 0.
constexpr int kUploadPort = 8099;

// True when any of the eight status words is 0; the disk waits use it as their finished test.
bool AnyZero(const int32_t status[8]) {
    return std::any_of(status, status + 8, [](int32_t v) { return v == 0; });
}

// Plan date and time moved on by the seconds since they were taken.
void AdjustedDateTime(const WIZARD_SETUP_PLAN& plan, int64_t nowMs, std::string* date,
                      std::string* time) {
    *date = plan.SetDate;
    *time = plan.SetTime;
    // Unchanged for automatic time, for a time never taken, or when no time has passed since it
    // was taken.
    if (!plan.ManualTime || plan.TimeTakenAt == 0 || plan.TimeTakenAt == nowMs)
        return;
    CivilTime t;
    // Date digits are month, day and year (2, 2, 4) and time digits hour, minute and second; text
    // that does not parse, or that IsValidCivil rejects, is sent as it stands.
    if (std::sscanf(plan.SetDate, "%2d%2d%4d", &t.month, &t.day, &t.year) != 3 ||
        std::sscanf(plan.SetTime, "%2d%2d%2d", &t.hour, &t.minute, &t.second) != 3 ||
        !IsValidCivil(t))
        return;
    // Whole seconds only: a time taken 90 500 ms ago gains 90 s, so 235930 becomes 000100 and the
    // date moves on by a day.
    const CivilTime a = FromSeconds(ToSeconds(t) + (nowMs - plan.TimeTakenAt) / 1000);
    char d[16], h[16];
    std::snprintf(d, sizeof d, "%.2d%.2d%.4d", a.month, a.day, a.year);
    std::snprintf(h, sizeof h, "%.2d%.2d%.2d", a.hour, a.minute, a.second);
    *date = d;
    *time = h;
}

std::string AddressText(const uint8_t a[4]) {
    char buf[20];
    std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
    return buf;
}

}  // namespace

// Row 0, the preparation, has no text; any row outside 0..kConfiguringRows-1 also gives an empty
// string.
const char* ConfiguringRowText(int row) {
    static const char* const kTexts[kConfiguringRows] = {
        "",
        "Initialize the hard disk.",
        "Change the name for this server.",
        "Change the administrator password.",
        "Change the time settings.",
        "Change the system code page settings.",
        "Change the network settings.",
        "Update the system firmware.",
        "Restart the server for changes to take effect.",
    };
    return row >= 0 && row < kConfiguringRows ? kTexts[row] : "";
}

// ---- shared state -----------------------------------------------------------

bool ConfiguringShared::Sleep(int ms) {
    std::unique_lock<std::mutex> lock(m_lock);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (abort.load())
            return false;
        if (m_paused.load()) {
            m_wake.wait(lock);
            continue;
        }
        if (m_wake.wait_until(lock, until) == std::cv_status::timeout)
            return abort.load() == 0;
    }
}

// The question, a cleared answer and the pending mark are set together under the lock, so the
// display never pairs a new question with an old answer.
int ConfiguringShared::Ask(const ConfiguringQuestion& q, int pollMs) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_question = q;
        m_answer.store(0);
        m_pending.store(1);
    }
    // The answer is noticed only at the end of each pollMs sleep; an abort ends the wait at once
    // with kAnswerCancel.
    while (m_pending.load()) {
        if (!Sleep(pollMs))
            return kAnswerCancel;
    }
    return m_answer.load();
}

bool ConfiguringShared::PendingQuestion(ConfiguringQuestion* q) const {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_pending.load())
        return false;
    if (q)
        *q = m_question;
    return true;
}

void ConfiguringShared::Answer(int answer) {
    std::lock_guard<std::mutex> lock(m_lock);
    // The answer is stored before pending is cleared, so Ask's loop cannot end and then read the
    // old value.
    m_answer.store(answer);
    m_pending.store(0);
    m_wake.notify_all();
}

void ConfiguringShared::Withdraw(int answer) { Answer(answer); }

void ConfiguringShared::RequestAbort() {
    std::lock_guard<std::mutex> lock(m_lock);
    abort.store(1);
    m_wake.notify_all();
}

void ConfiguringShared::SetPaused(bool paused) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_paused.store(paused ? 1 : 0);
    m_wake.notify_all();
}

// ---- worker -----------------------------------------------------------------

ConfiguringWorker::ConfiguringWorker(IConfiguringEngine& engine, const WIZARD_SETUP_PLAN& plan,
                                     int32_t protocolVersion, ConfiguringShared& shared,
                                     const ConfiguringLimits& limits)
    : m_engine(engine),
      m_plan(plan),
      m_protocolVersion(protocolVersion),
      m_shared(shared),
      m_limits(limits) {
    m_link.cancel = &m_shared.abort;
    m_link.percent = &m_shared.progress;
}

void ConfiguringWorker::Run() {
    // For each row, the step is shown at 0 %, then come a pause, the step, 100 % and another
    // pause. A skipped row goes on to the next; only an abort, from the step or from a pause cut
    // short, ends the run.
    for (int row = 0; row < kConfiguringRows; ++row) {
        m_shared.step.store(row);
        m_shared.progress.store(0);
        if (!m_shared.Sleep(m_limits.rowPauseMs))
            return;
        if (RunStep(row) == Outcome::Abort)
            return;
        m_shared.progress.store(100);
        if (!m_shared.Sleep(m_limits.rowPauseMs))
            return;
    }
    m_shared.step.store(kStepAllDone);
    m_shared.progress.store(100);
    m_shared.Sleep(m_limits.finalPauseMs);
}

int ConfiguringWorker::Ask(ConfiguringQuestion::Kind kind, int result, const std::string& caption,
                           const std::string& text) {
    ConfiguringQuestion q;
    // An empty caption gives "Error"; empty text gives the no-answer text for RC_TIMEOUT and the
    // general one otherwise.
    q.caption = caption.empty() ? "Error" : caption;
    q.text = !text.empty() ? text : result == RC_TIMEOUT ? kFailedNoAnswer : kFailedOther;
    q.kind = kind;
    q.reloginFirst = result == RC_REFUSED;
    return m_shared.Ask(q, m_limits.questionPollMs);
}

ConfiguringWorker::Choice ConfiguringWorker::AskFailure(int result) {
    const int answer = Ask(ConfiguringQuestion::Failure, result, std::string(), std::string());
    // A withdrawn question (the page is being left) never counts as Retry.
    if (Aborted() || answer == kAnswerCancel || answer == kAnswerWithdrawn)
        return Choice::Cancel;
    if (answer == kAnswerNo)
        return Choice::Skip;
    return Choice::Retry;  // Retry, or withdrawn after a successful login
}

ConfiguringWorker::Outcome ConfiguringWorker::Cancelled() {
    m_shared.step.store(kStepAborted);
    return Outcome::Abort;
}

template <typename Send>
ConfiguringWorker::Outcome ConfiguringWorker::Pattern(int result, Send send) {
    for (;;) {
        if (result == RC_OK)
            return Outcome::Done;
        const Choice choice = AskFailure(result);
        if (choice == Choice::Skip)
            return Outcome::Skipped;
        if (choice == Choice::Cancel || Aborted())
            return Cancelled();
        result = send();
    }
}

ConfiguringWorker::Outcome ConfiguringWorker::RunStep(int row) {
    // Row numbers follow ConfiguringRowText; every row from 8 up falls to the default case, the
    // restart.
    const ProgressLink* l = &m_link;
    const WIZARD_SETUP_PLAN& p = m_plan;
    switch (row) {
    case 0:
        return Prepare();
    case 1:
        return DiskVolume();
    case 2:
        return Pattern([&] { return m_engine.SetServerName(p.NewServerName, l); });
    case 3:
        if (p.SetNewPassword != 1)
            return Outcome::Done;
        return Pattern([&] { return m_engine.ChangePassword(p.AdminUser, p.NewPassword, l); });
    case 4:
        return Time();
    case 5:
        return Pattern(
            [&] { return m_engine.SetLanguage(std::to_string(p.CodePage), l); });
    case 6: {
        NetworkSingle n;
        // Mode 1 for DHCP, 2 for the fixed address; the four-byte address, mask, gateway and DNS
        // fields are copied whatever the mode.
        n.iface.mode = p.UseDhcp ? 1 : 2;
        std::copy(p.IpAddress, p.IpAddress + 4, n.iface.address);
        std::copy(p.SubnetMask, p.SubnetMask + 4, n.iface.second);
        std::copy(p.Gateway, p.Gateway + 4, n.iface.third);
        std::copy(p.PrimaryDns, p.PrimaryDns + 4, n.dns1);
        std::copy(p.SecondaryDns, p.SecondaryDns + 4, n.dns2);
        return Pattern([&] { return m_engine.SetNetwork(n, l); });
    }
    case 7:
        return Firmware();
    default:
        return Restart();
    }
}

ConfiguringWorker::Outcome ConfiguringWorker::Prepare() {
    if (Aborted())
        return Cancelled();
    m_engine.RunRemoteCommand("/bin/kill -9 `pidof burning`", &m_link);
    std::string host = m_engine.LocalHostName();
    // Cut at the first dot, then to 31 characters: "alpha.beta" becomes "alpha".
    host = host.substr(0, host.find('.')).substr(0, 31);
    if (Aborted())
        return Cancelled();
    const int rc = m_engine.SendHostName(host, &m_link);
    // Older protocol versions never ask about a failed send; from version 3 on, a failure goes
    // through the retry question.
    if (rc == RC_OK || m_protocolVersion < kProtocolVersion3)
        return Outcome::Done;
    return Pattern(rc, [&] { return m_engine.SendHostName(host, &m_link); });
}

bool ConfiguringWorker::WaitBuildStart() {
    // Up to diskStartReads reads, until the server reports a percentage above 0; running out of
    // reads still carries on.
    for (int k = 0; k < m_limits.diskStartReads; ++k) {
        int32_t status[8];
        int percent = 0;
        const int rc = m_engine.GetDiskInfo(status, &percent, &m_link);
        if (Aborted())
            return false;
        if (rc == RC_OK && percent > 0)
            break;
        // Creeps up from 5 in integer steps: k = 36 gives 5 * 36 / 4 = 45, and 45 / 45 = 1, so the
        // bar shows 6.
        m_shared.progress.store(5 + ((5 * k) / 4) / 45);
        if (!m_shared.Sleep(m_limits.diskPollMs))
            return false;
    }
    m_shared.progress.store(10);
    return true;
}

// Returns false only on abort. Otherwise *built tells whether the build ended, and *lastResult
// carries the result that ended the wait.
bool ConfiguringWorker::WaitBuilt(bool* built, int* lastResult) {
    m_shared.progress.store(0);
    int highest = 0, misses = 0, stalls = 0;
    *built = false;
    for (;;) {
        int32_t status[8];
        int percent = 0;
        const int rc = m_engine.GetDiskInfo(status, &percent, &m_link);
        if (Aborted())
            return false;
        *lastResult = rc;
        // A failed read or a percentage of -1 is a miss; more than diskMisses misses in a row end
        // the wait unbuilt.
        if (rc != RC_OK || percent == -1) {
            if (++misses > m_limits.diskMisses)
                return true;
        } else {
            misses = 0;
            if (percent >= 100) {
                *built = true;
                return true;
            }
            if (percent > highest) {
                highest = percent;
                // Maps the build's 0..100 onto 10..80 of the row: 50 % shows 45.
                m_shared.progress.store(10 + percent * 70 / 100);
                stalls = 0;
            } else if (++stalls > m_limits.diskStallReads) {
                *built = AnyZero(status);
                if (!*built)
                    *lastResult = RC_TIMEOUT;
                return true;
            }
        }
        if (!m_shared.Sleep(m_limits.diskPollMs))
            return false;
    }
}

bool ConfiguringWorker::WaitFinished(bool* finished) {
    *finished = false;
    for (;;) {
        // Reads come in batches of diskFinishReads, with the bar moving from 80 toward 100: k = 5
        // of 10 reads shows 90.
        for (int k = 0; k < m_limits.diskFinishReads; ++k) {
            int32_t status[8];
            int percent = 0;
            const int rc = m_engine.GetDiskInfo(status, &percent, &m_link);
            if (Aborted())
                return false;
            if (rc == RC_OK && AnyZero(status)) {
                *finished = true;
                m_shared.progress.store(100);
                return true;
            }
            m_shared.progress.store(80 + 20 * k / m_limits.diskFinishReads);
            if (!m_shared.Sleep(m_limits.diskPollMs))
                return false;
        }
        const int answer = Ask(ConfiguringQuestion::DiskWait, RC_TIMEOUT, "Warning",
                               kDiskWaitQuestion);
        // Cancel (or closing the box) aborts, as the question says.
        if (Aborted() || answer == kAnswerCancel || answer == kAnswerWithdrawn)
            return false;
        // Yes starts another batch; any other answer leaves with *finished false, which the caller
        // treats as an unfinished build.
        if (answer != kAnswerYes)
            break;
    }
    m_shared.progress.store(100);
    return !Aborted();
}

ConfiguringWorker::Outcome ConfiguringWorker::DiskVolume() {
    if (m_plan.DiskInitMode == 0)
        return Outcome::Done;
    for (;;) {
        if (Aborted())
            return Cancelled();
        m_shared.progress.store(0);
        const Outcome started =
            Pattern([&] { return m_engine.SetupDisks(m_plan.DiskInitMode, &m_link); });
        if (started != Outcome::Done)
            return started;
        m_shared.progress.store(5);
        if (!m_shared.Sleep(m_limits.diskStartPauseMs) || !WaitBuildStart())
            return Cancelled();
        bool built = false, finished = false;
        int lastResult = RC_TIMEOUT;
        // WaitFinished runs only for a build reported done; false from either wait means an abort
        // or a cancelling answer.
        if (!WaitBuilt(&built, &lastResult))
            return Cancelled();
        if (built && !WaitFinished(&finished))
            return Cancelled();
        if (finished) {
            for (const char* line : {"/etc/init.d/player.sh start",
                                     "/etc/init.d/data_services.sh start",
                                     "/etc/init.d/btd.sh start"})
                m_engine.RunRemoteCommand(line, &m_link);
            return Outcome::Done;
        }
        // Older protocol versions take an unfinished build as done, without a question.
        if (m_protocolVersion < kProtocolVersion3)
            return Outcome::Done;
        // A build had started: a retry formats the disks again, so it is
        // confirmed with the erase warning first; declining asks again.
        for (;;) {
            // A wait that ended with RC_OK still failed here, so it is asked as RC_FAILED.
            const Choice choice = AskFailure(lastResult == RC_OK ? RC_FAILED : lastResult);
            if (choice == Choice::Skip)
                return Outcome::Skipped;
            if (choice == Choice::Cancel)
                return Cancelled();
            const int erase = Ask(ConfiguringQuestion::EraseWarning, RC_FAILED, "Warning",
                                  kEraseWarning);
            if (Aborted())
                return Cancelled();
            // Only OK on the warning retries the whole disk setup; any other answer goes back to
            // the failure question.
            if (erase == kAnswerOk)
                break;
        }
    }
}

ConfiguringWorker::Outcome ConfiguringWorker::Time() {
    // Every try sends the time of its own moment, and takes the models'
    // refusal that means success as success.
    auto send = [&] {
        std::string date, time;
        AdjustedDateTime(m_plan, m_engine.NowMs(), &date, &time);
        const int rc = m_engine.SetDateTime(m_plan.TimeZoneIndex, m_plan.ManualTime != 0, date,
                                            time, m_plan.NtpSync != 0, m_plan.NtpServer, &m_link);
        // Only RC_FAILED, and only from models that TimeFailureCountsAsSuccess names, is turned
        // into RC_OK.
        return rc == RC_FAILED && TimeFailureCountsAsSuccess(m_plan.ModelName) ? RC_OK : rc;
    };
    return Pattern(send);
}

bool ConfiguringWorker::WaitFirmwareWritten(bool* written, int* lastResult) {
    m_shared.progress.store(0);
    int misses = 0, stalls = 0;
    *written = false;
    for (;;) {
        if (!m_shared.Sleep(m_limits.firmwarePollMs))
            return false;
        int32_t value = 0;
        const int rc = m_engine.GetStatusValue(&value, &m_link);
        if (Aborted())
            return false;
        *lastResult = rc;
        if (rc != RC_OK) {
            // More than firmwareMisses failed reads in a row end the wait unwritten, with the last
            // failure as its result.
            if (++misses > m_limits.firmwareMisses)
                return true;
            continue;
        }
        misses = 0;
        // A negative value is the server telling that writing failed (as the
        // firmware update reads it), not a stall to sit out.
        if (value < 0) {
            *lastResult = RC_FAILED;
            return true;
        }
        if (value > m_shared.progress.load()) {
            m_shared.progress.store(std::min(value, 100));
            stalls = 0;
        } else {
            // A value that does not rise costs an extra stall pause; more than firmwareStalls of
            // them end the wait as a timeout.
            if (!m_shared.Sleep(m_limits.firmwareStallPauseMs))
                return false;
            if (++stalls > m_limits.firmwareStalls) {
                *lastResult = RC_TIMEOUT;
                return true;
            }
        }
        if (value > 99) {
            *written = true;
            return true;
        }
    }
}

ConfiguringWorker::Outcome ConfiguringWorker::Firmware() {
    if (m_plan.InstallFirmware != 1)
        return Outcome::Done;
    const std::string edition = m_engine.ServerEdition(m_plan.ModelName);
    // A refusal (-6) and "not supported by this protocol version" (0, older
    // servers have no editions) both go on: retrying either cannot help.
    const Outcome edited = Pattern([&] {
        const int rc = m_engine.SetStandardMode(edition, &m_link);
        return rc == RC_FAILED || rc == RC_UNSUPPORTED ? RC_OK : rc;
    });
    if (edited != Outcome::Done)
        return edited;
    int rc = RC_OK;
    for (int i = 0; i < m_limits.shareChecks; ++i) {
        if (Aborted())
            return Cancelled();
        if (m_engine.RunRemoteCommand(kShareFolderCheck, &m_link) == RC_OK)
            break;
        if (!m_shared.Sleep(m_limits.shareCheckPauseMs))
            return Cancelled();
    }
    const std::string fallback = m_plan.UseDhcp ? std::string() : AddressText(m_plan.IpAddress);
    for (;;) {
        const Outcome opened =
            Pattern([&] { return m_engine.OpenUploadPort(kUploadPort, &m_link); });
        if (opened != Outcome::Done)
            return opened;
        // Settles in slices of at most 1 s: portSettleMs 2500 sleeps 1000, 1000, then 500.
        for (int waited = 0; waited < m_limits.portSettleMs; waited += 1000)
            if (!m_shared.Sleep(std::min(1000, m_limits.portSettleMs - waited)))
                return Cancelled();
        if (Aborted())
            return Cancelled();
        rc = m_engine.SendUploadFile(m_plan.FirmwarePath, fallback, kUploadPort, &m_link);
        bool written = false;
        if (rc == RC_OK && !WaitFirmwareWritten(&written, &rc))
            return Cancelled();
        if (written)
            return Pattern([&] { return m_engine.OpenUploadPort(0, &m_link); });
        // Retry opens the port again and sends the file again.
        const Choice choice = AskFailure(rc == RC_OK ? RC_FAILED : rc);
        if (choice == Choice::Skip)
            return Outcome::Skipped;
        if (choice == Choice::Cancel)
            return Cancelled();
    }
}

ConfiguringWorker::Outcome ConfiguringWorker::Restart() {
    const Outcome flagged = Pattern([&] { return m_engine.SetServerFlag(&m_link); });
    if (flagged == Outcome::Abort)
        return flagged;
    // Only an unanswered restart request is sent again. A server that took
    // it is restarting: a Retry after it failed to come back waits for it
    // once more.
    const Outcome sent = Pattern([&] { return m_engine.RestartServer(&m_link); });
    if (sent != Outcome::Done)
        return sent;
    return Pattern([&] { return m_engine.WaitServerBack(m_limits.restartWaitMs, &m_link); });
}

// ---- display tick -----------------------------------------------------------

int ConfiguringTick(ConfiguringShared& shared, IConfiguringDisplay& display,
                    WIZARD_SETUP_PLAN* plan) {
    int step = shared.step.load();
    // Only a step of 0 or more is shown as a row with its progress.
    if (step >= 0)
        display.ShowStep(step, shared.progress.load());
    ConfiguringQuestion q;
    if (shared.PendingQuestion(&q)) {
        bool withdrawn = false;
        // A refused request needs a login first: 1 from Login answers 0 without showing the
        // question, RC_CANCELLED shows the question anyway, and any other result tries the login
        // again.
        while (q.reloginFirst) {
            const int rc = display.Login();
            if (rc == 1) {
                withdrawn = true;
                break;
            }
            if (rc == RC_CANCELLED)
                break;
        }
        shared.Answer(withdrawn ? 0 : display.AskUser(q));
        // Read again after answering, since the worker runs on as soon as it has the answer.
        step = shared.step.load();
    }
    if (step == kStepAllDone) {
        // All done is shown once: SetupResult becomes 0, the bar goes to 100, Next is enabled and
        // the step moves to kStepShown. The delays returned are 2000 after this, 500 while rows
        // run, and 0 once the end is shown or the run aborted.
        plan->SetupResult = 0;
        display.ShowStep(kStepAllDone, 100);
        display.EnableNext();
        shared.step.store(kStepShown);
        return 2000;
    }
    if (step == kStepShown) {
        display.EnableNext();
        return 0;
    }
    if (step == kStepAborted) {
        plan->SetupResult = -1;
        display.EnableNext();
        return 0;
    }
    return 500;
}

// ---- run --------------------------------------------------------------------

ConfiguringRun::ConfiguringRun(IConfiguringEngine& engine, const WIZARD_SETUP_PLAN& plan,
                               int32_t protocolVersion, const ConfiguringLimits& limits)
    : m_worker(engine, plan, protocolVersion, m_shared, limits) {}

ConfiguringRun::~ConfiguringRun() { Stop(); }

void ConfiguringRun::Start() {
    // A second Start while the thread is joinable does nothing; after Stop the abort flag stays
    // set, so a new worker ends in its first pause.
    if (!m_thread.joinable())
        m_thread = std::thread([this] { m_worker.Run(); });
}

void ConfiguringRun::Stop() {
    // The flag first: a worker woken by the withdrawn question must find the
    // run cancelled, never take the withdrawal for a retry.
    m_shared.RequestAbort();
    m_shared.Withdraw(kAnswerWithdrawn);
    m_shared.SetPaused(false);
    if (m_thread.joinable())
        m_thread.join();
}

}  // namespace px
