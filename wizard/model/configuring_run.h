// The configuring run of the quick setup wizard: a worker thread that turns
// the plan into one management request after another, and the display tick
// that shows its progress and puts its questions to the user. Both sides
// share only the atomics and the mutex-guarded texts of ConfiguringShared;
// the worker never touches a window.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "protocol/engine.h"
#include "protocol/net_forms.h"
#include "protocol/wizard_plan.h"

namespace px {

// The requests the run sends, for one server. Every call yields the engine's
// result codes (1 success, -3 no answer, -4 credentials refused, -6 refused).
class IConfiguringEngine {
public:
    virtual ~IConfiguringEngine() = default;
    virtual int RunRemoteCommand(const std::string& commandLine, const ProgressLink* link) = 0;
    virtual int SendHostName(const std::string& name, const ProgressLink* link) = 0;
    virtual int SetServerName(const std::string& name, const ProgressLink* link) = 0;
    virtual int ChangePassword(const std::string& user, const std::string& password,
                               const ProgressLink* link) = 0;
    virtual int SetDateTime(int32_t zoneIndex, bool manual, const std::string& date,
                            const std::string& time, bool useTimeServer,
                            const std::string& timeServer, const ProgressLink* link) = 0;
    virtual int SetLanguage(const std::string& codePage, const ProgressLink* link) = 0;
    virtual int SetNetwork(const NetworkSingle& n, const ProgressLink* link) = 0;
    virtual int SetupDisks(int32_t mode, const ProgressLink* link) = 0;
    // `status` receives the eight disk status values, `percent` the build percentage.
    virtual int GetDiskInfo(int32_t status[8], int* percent, const ProgressLink* link) = 0;
    virtual int SetServerFlag(const ProgressLink* link) = 0;
    virtual int SetStandardMode(const std::string& edition, const ProgressLink* link) = 0;
    virtual int OpenUploadPort(int port, const ProgressLink* link) = 0;
    virtual int SendUploadFile(const std::string& path, const std::string& fallbackAddress,
                               int port, const ProgressLink* link) = 0;
    virtual int GetStatusValue(int32_t* value, const ProgressLink* link) = 0;
    // Sends the restart request: 1 when the server took it (it is restarting).
    virtual int RestartServer(const ProgressLink* link) = 0;
    // Waits up to waitMs for the restarting server to answer again; sends no
    // restart.
    virtual int WaitServerBack(int waitMs, const ProgressLink* link) = 0;
    // The settings' "/ServerEdition/<model>" value, empty when absent.
    virtual std::string ServerEdition(const std::string& model) = 0;
    virtual std::string LocalHostName() = 0;
    // The local wall clock in milliseconds (the unit of TimeTakenAt).
    virtual int64_t NowMs() = 0;
};

// Pauses and bounds of the run; tests shrink them.
struct ConfiguringLimits {
    int rowPauseMs = 500;
    int finalPauseMs = 1200;
    int questionPollMs = 1000;
    int diskStartPauseMs = 2000;
    int diskPollMs = 1000;
    int diskStartReads = 180;
    int diskStallReads = 300;
    int diskMisses = 10;
    int diskFinishReads = 640;
    int shareChecks = 60;
    int shareCheckPauseMs = 5000;
    int portSettleMs = 25000;
    int firmwarePollMs = 2000;
    int firmwareStallPauseMs = 100;
    int firmwareStalls = 1200;
    int firmwareMisses = 10;
    int restartWaitMs = 300000;
};

// Message-box answers as the toolkit numbers them.
enum ConfiguringAnswer : int {
    kAnswerYes = 2,
    kAnswerWithdrawn = 3,
    kAnswerOk = 4,
    kAnswerNo = 8,
    kAnswerCancel = 16,
};

// Values of the current step besides 0 to 8.
constexpr int kStepAllDone = 255;
constexpr int kStepShown = 256;
constexpr int kStepAborted = -1;
constexpr int kConfiguringRows = 9;
constexpr int32_t kProtocolVersion3 = 0x3000000;

// The untranslated text of display row 1 to 8 (empty for others).
const char* ConfiguringRowText(int row);

// A question the worker waits on, by the buttons it offers:
// - Failure: Retry (kAnswerYes), Skip (kAnswerNo) and Cancel, error icon;
// - DiskWait: Yes (wait on), No (stop waiting) and Cancel, error icon;
// - EraseWarning: OK (erase) and Cancel, question icon.
// Closing a box counts as Cancel.
struct ConfiguringQuestion {
    enum Kind { Failure, DiskWait, EraseWarning };
    std::string caption, text;
    Kind kind = Failure;
    bool reloginFirst = false;
};

// What the worker and the display tick share.
class ConfiguringShared {
public:
    std::atomic<int> step{0};
    std::atomic<int> progress{0};
    std::atomic<int> abort{0};

    // Worker side: asks and waits (in `pollMs` steps) for the answer; Cancel
    // when the run is aborted meanwhile.
    int Ask(const ConfiguringQuestion& q, int pollMs);
    // Sleeps up to `ms`; false at once when the run is aborted. While paused
    // the sleep lasts until resumed.
    bool Sleep(int ms);

    // User-interface side.
    bool PendingQuestion(ConfiguringQuestion* q) const;
    void Answer(int answer);          // stores the answer and clears the question
    void Withdraw(int answer = 0);    // clears the question; the worker sees `answer`
    void RequestAbort();
    void SetPaused(bool paused);

private:
    std::atomic<int> m_pending{0};
    std::atomic<int> m_answer{0};
    std::atomic<int> m_paused{0};
    mutable std::mutex m_lock;  // guards m_question; also the wake-ups
    std::condition_variable m_wake;
    ConfiguringQuestion m_question;
};

// The worker's run over the nine steps.
class ConfiguringWorker {
public:
    ConfiguringWorker(IConfiguringEngine& engine, const WIZARD_SETUP_PLAN& plan,
                      int32_t protocolVersion, ConfiguringShared& shared,
                      const ConfiguringLimits& limits = ConfiguringLimits());
    void Run();

private:
    enum class Outcome { Done, Skipped, Abort };
    enum class Choice { Retry, Skip, Cancel };
    // Sends, and on failure asks until the request succeeds, the user skips
    // the step or the run is cancelled. Nothing is sent once it is cancelled.
    template <typename Send>
    Outcome Pattern(int firstResult, Send send);
    template <typename Send>
    Outcome Pattern(Send send) {
        if (Aborted())
            return Cancelled();
        return Pattern(send(), send);
    }
    // Asks about a failed result: Retry, Skip or Cancel (also when the run
    // was cancelled meanwhile or the question withdrawn).
    Choice AskFailure(int result);
    int Ask(ConfiguringQuestion::Kind kind, int result, const std::string& caption,
            const std::string& text);
    Outcome RunStep(int row);
    Outcome Prepare();
    Outcome DiskVolume();
    Outcome Time();
    Outcome Firmware();
    Outcome Restart();
    bool Aborted() const { return m_shared.abort.load() != 0; }
    Outcome Cancelled();
    // Disk phases; each yields false when the run was aborted.
    bool WaitBuildStart();
    bool WaitBuilt(bool* built, int* lastResult);
    bool WaitFinished(bool* finished);
    bool WaitFirmwareWritten(bool* written, int* lastResult);

    IConfiguringEngine& m_engine;
    WIZARD_SETUP_PLAN m_plan;
    int32_t m_protocolVersion;
    ConfiguringShared& m_shared;
    ConfiguringLimits m_limits;
    ProgressLink m_link;
};

// What the display tick needs from the page.
class IConfiguringDisplay {
public:
    virtual ~IConfiguringDisplay() = default;
    virtual void ShowStep(int step, int progress) = 0;
    // The administrator login with its dialog: 1 success, -2 given up.
    virtual int Login() = 0;
    virtual int AskUser(const ConfiguringQuestion& q) = 0;  // a message-box answer
    virtual void EnableNext() = 0;
};

// One display tick (the page's 500 ms timer). Writes SetupResult into
// `plan` at the end of the run. Yields the next timer interval in ms, 0 when
// the timer stays stopped.
int ConfiguringTick(ConfiguringShared& shared, IConfiguringDisplay& display,
                    WIZARD_SETUP_PLAN* plan);

// Owns the worker thread of one run.
class ConfiguringRun {
public:
    ConfiguringRun(IConfiguringEngine& engine, const WIZARD_SETUP_PLAN& plan,
                   int32_t protocolVersion, const ConfiguringLimits& limits = ConfiguringLimits());
    ~ConfiguringRun();
    ConfiguringRun(const ConfiguringRun&) = delete;
    ConfiguringRun& operator=(const ConfiguringRun&) = delete;
    void Start();
    // Aborts, withdraws a pending question and waits for the worker.
    void Stop();
    bool Running() const { return m_thread.joinable(); }
    ConfiguringShared& Shared() { return m_shared; }

private:
    ConfiguringShared m_shared;
    ConfiguringWorker m_worker;
    std::thread m_thread;
};

// The engine's requests for one server, for the run.
class EngineConfiguring : public IConfiguringEngine {
public:
    EngineConfiguring(Vide_VID_Dll& engine, const std::string& macText)
        : m_engine(engine), m_mac(macText) {}
    int RunRemoteCommand(const std::string& commandLine, const ProgressLink* link) override;
    int SendHostName(const std::string& name, const ProgressLink* link) override;
    int SetServerName(const std::string& name, const ProgressLink* link) override;
    int ChangePassword(const std::string& user, const std::string& password,
                       const ProgressLink* link) override;
    int SetDateTime(int32_t zoneIndex, bool manual, const std::string& date,
                    const std::string& time, bool useTimeServer, const std::string& timeServer,
                    const ProgressLink* link) override;
    int SetLanguage(const std::string& codePage, const ProgressLink* link) override;
    int SetNetwork(const NetworkSingle& n, const ProgressLink* link) override;
    int SetupDisks(int32_t mode, const ProgressLink* link) override;
    int GetDiskInfo(int32_t status[8], int* percent, const ProgressLink* link) override;
    int SetServerFlag(const ProgressLink* link) override;
    int SetStandardMode(const std::string& edition, const ProgressLink* link) override;
    int OpenUploadPort(int port, const ProgressLink* link) override;
    int SendUploadFile(const std::string& path, const std::string& fallbackAddress, int port,
                       const ProgressLink* link) override;
    int GetStatusValue(int32_t* value, const ProgressLink* link) override;
    int RestartServer(const ProgressLink* link) override;
    int WaitServerBack(int waitMs, const ProgressLink* link) override;
    std::string ServerEdition(const std::string& model) override;
    std::string LocalHostName() override;
    int64_t NowMs() override;

private:
    Vide_VID_Dll& m_engine;
    std::string m_mac;
};

}  // namespace px
