// The per-server firmware update against the simulated servers: upload,
// progress poll, port close and restart, with the server misbehaving in the
// ways the procedure has to survive.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "firmware/update_job.h"
#include "firmware_images.h"
#include "peer_process.h"
#include "test_fleet.h"
#include "protocol/engine.h"
#include "test_support.h"

namespace px {
namespace {

using nlohmann::json;
using test::PeerProcess;
using test::TempDir;

// Each MAC names one server in Fleet() with one kind of misbehaviour, so a test picks its scenario
// by the MAC it passes to Run.
constexpr const char* kSuccess = "00-1B-2C-00-20-01";
constexpr const char* kAckOne = "00-1B-2C-00-20-02";
constexpr const char* kStall = "00-1B-2C-00-20-03";
constexpr const char* kNegative = "00-1B-2C-00-20-04";
constexpr const char* kCancel = "00-1B-2C-00-20-05";

// Every server is built the same way and then given the same discovered version field.
json Server(const char* mac, const char* ip, const json& upload) {
    json server = px::test::UpdatableServer(mac, ip, std::string("NAS-") + ip, upload);
    server["discovery"]["version_hex"] = "4203";
    return server;
}

// The upload settings choose each path. Ack "1" ends before any poll. stall_at 40 freezes the
// reported value, so the poll can only time out. status_value -1 fails the first poll.
// write_seconds 60 keeps the cancel server polling long enough to be cancelled.
json Fleet() {
    return {{"servers",
             {Server(kSuccess, "10.41.2.1", {{"ack", "0"}, {"write_seconds", 1}}),
              Server(kAckOne, "10.41.2.2", {{"ack", "1"}}),
              Server(kStall, "10.41.2.3", {{"ack", "0"}, {"write_seconds", 1}, {"stall_at", 40}}),
              Server(kNegative, "10.41.2.4", {{"ack", "0"}, {"status_value", -1}}),
              Server(kCancel, "10.41.2.5", {{"ack", "0"}, {"write_seconds", 60}})}}};
}

class UpdateProcedureTest : public ::testing::Test {
protected:
    // Starts the five servers once per suite. If that fails no image is written, and SetUp's Ready
    // check fails each test. The success test expects exactly these 300000 bytes to arrive.
    static void SetUpTestSuite() {
        if (!s_fleet.Start(Fleet(), 5))
            return;
        s_image = std::make_unique<TempDir>("pxfw");
        // The procedure does not look inside the image; any bytes do.
        s_imagePath = s_image->Write("fw.img", std::string(300000, 'i'));
    }
    static void TearDownTestSuite() {
        s_fleet.Stop();
        s_image.reset();
    }
    // Skips outside the test network; the 200 ms restart delay keeps runs short and the 20 s wait
    // bounds the wait for the restart.
    void SetUp() override {
        PX_SKIP_UNLESS_TESTNET();
        ASSERT_TRUE(s_fleet.Ready());
        m_limits.restartDelayMs = 200;
        m_limits.restartWaitMs = 20000;
    }

    // Runs the procedure on a worker thread, as the dialog does, and records
    // every (state, progress) pair seen while it runs.
    void Run(const char* mac, const std::function<void(UpdateJob&)>& whileRunning = {}) {
        s_fleet.engine->SetServerCredentials(mac, "admin", "admin");
        m_job.SetMac(mac);
        m_job.imagePath = s_imagePath;
        // The lambda captures by reference. The join at the end of Run keeps m_job and m_limits
        // alive while the worker uses them, and a std::thread destroyed unjoined would terminate
        // the program.
        std::thread worker([&] { RunUpdateProcedure(s_fleet.engine.get(), &m_job, m_limits); });
        // Samples the job every 5 ms until the worker sets done. A pair is kept only when it
        // differs from the last one kept, so a steady phase appears once and a phase shorter than
        // one sample can be missed.
        while (!m_job.done.load()) {
            int state = m_job.state.load(), progress = m_job.progress.load();
            if (m_seen.empty() || m_seen.back() != std::make_pair(state, progress)) {
                m_seen.emplace_back(state, progress);
            }
            // The callback runs on this thread between samples, so it can change the job, for
            // example set its cancel flag, while the procedure runs.
            if (whileRunning)
                whileRunning(m_job);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        worker.join();
    }
    json Runtime(const char* mac) { return s_fleet.peer->State(mac)["runtime"]; }
    // Ports the server was asked to open, in order; {8099, 0} means opened for the upload and then
    // closed with 0.
    std::vector<int> PortRequests(const char* mac) {
        std::vector<int> ports;
        json rt = Runtime(mac);
        for (auto& r : rt["upload_port_requests"]) ports.push_back(r["port"].get<int>());
        return ports;
    }
    // Counts the command-34 datagrams the peer received for this server; a reply without a log key
    // counts as none.
    size_t StatusPolls(const char* mac) {
        auto r = s_fleet.peer->Control({{"op", "log"}, {"dir", "rx"}, {"cmd", 34}, {"server", mac}});
        return r.contains("log") ? r["log"].size() : 0;
    }

    static test::SuiteFleet s_fleet;
    static std::unique_ptr<TempDir> s_image;
    static std::string s_imagePath;
    UpdateJob m_job;
    UpdateLimits m_limits;
    std::vector<std::pair<int, int>> m_seen;
};
test::SuiteFleet UpdateProcedureTest::s_fleet;
std::unique_ptr<TempDir> UpdateProcedureTest::s_image;
std::string UpdateProcedureTest::s_imagePath;

TEST_F(UpdateProcedureTest, UploadsFollowsProgressClosesThePortAndRestarts) {
    Run(kSuccess);
    EXPECT_EQ(m_job.result.load(), RC_OK);
    EXPECT_EQ(m_job.state.load(), kJobFinished);
    EXPECT_EQ(m_job.progress.load(), 100);

    json rt = Runtime(kSuccess);
    ASSERT_EQ(rt["uploads"].size(), 1u);
    EXPECT_EQ(rt["uploads"][0]["state"], "complete");
    EXPECT_EQ(rt["uploads"][0]["received"], 300000);
    EXPECT_EQ(PortRequests(kSuccess), (std::vector<int>{8099, 0}));
    EXPECT_EQ(rt["restarts"].size(), 1u);
    EXPECT_GE(StatusPolls(kSuccess), 2u);

    // Progress never goes back, and each phase stays within its range.
    bool sawPoll = false, sawRestart = false;
    // Walks the samples in order. Each progress must be at least the previous one, and each state
    // must sit in its band: 1 while connecting, 10 to 20 while uploading, 20 to 80 while updating
    // and 90 while restarting.
    for (size_t i = 0; i < m_seen.size(); ++i) {
        auto [state, progress] = m_seen[i];
        if (i > 0) {
            EXPECT_GE(progress, m_seen[i - 1].second) << "at " << i;
        }
        if (state == kJobConnecting) {
            EXPECT_EQ(progress, 1);
        }
        if (state == kJobUploading) {
            EXPECT_GE(progress, 10);
            EXPECT_LE(progress, 20);
        }
        if (state == kJobUpdating) {
            sawPoll = true;
            EXPECT_GE(progress, 20);
            EXPECT_LE(progress, 80);
        }
        if (state == kJobRestarting) {
            sawRestart = true;
            EXPECT_EQ(progress, 90);
        }
    }
    // The upload itself may pass between two samples on a fast link.
    EXPECT_TRUE(sawPoll && sawRestart);
}

TEST_F(UpdateProcedureTest, AcknowledgementOneFinishesAtOnce) {
    // With acknowledgement "1" the job reaches 100 with no status poll, no port close and no
    // restart.
    Run(kAckOne);
    EXPECT_EQ(m_job.result.load(), RC_OK);
    EXPECT_EQ(m_job.progress.load(), 100);
    EXPECT_EQ(StatusPolls(kAckOne), 0u);
    EXPECT_EQ(PortRequests(kAckOne), (std::vector<int>{8099}));  // port left as the server has it
    EXPECT_TRUE(Runtime(kAckOne)["restarts"].empty());
}

TEST_F(UpdateProcedureTest, StalledProgressEndsWithTimeout) {
    // Fifteen polls without progress end the wait; more polls than that are logged because the
    // ones before the stall count too.
    m_limits.maxStalledPolls = 15;
    Run(kStall);
    EXPECT_EQ(m_job.result.load(), RC_TIMEOUT);
    // The stalled value 40 maps into the 60-wide updating band starting at 20: 20 + 24 = 44.
    EXPECT_EQ(m_job.progress.load(), 20 + 40 * 60 / 100);  // the best value reported
    EXPECT_GT(StatusPolls(kStall), 15u);
    EXPECT_EQ(PortRequests(kStall), (std::vector<int>{8099}));
    EXPECT_TRUE(Runtime(kStall)["restarts"].empty());
}

TEST_F(UpdateProcedureTest, NegativeProgressFails) {
    Run(kNegative);
    EXPECT_EQ(m_job.result.load(), RC_UNKNOWN);
    EXPECT_EQ(m_job.state.load(), kJobUpdating);
    EXPECT_EQ(StatusPolls(kNegative), 1u);
    EXPECT_EQ(PortRequests(kNegative), (std::vector<int>{8099}));
    EXPECT_TRUE(Runtime(kNegative)["restarts"].empty());
}

TEST_F(UpdateProcedureTest, CancelStopsThePollPromptly) {
    size_t pollsAtCancel = 0;
    Run(kCancel, [&](UpdateJob& job) {
        // Cancels once, at the first progress above 20 while updating; the cancel check stops
        // later samples from overwriting the poll count taken then.
        if (job.state.load() == kJobUpdating && job.progress.load() > 20 && !job.cancel.load()) {
            pollsAtCancel = StatusPolls(kCancel);
            job.cancel = 1;
        }
    });
    EXPECT_EQ(m_job.result.load(), RC_CANCELLED);
    // At most the poll under way when the flag was set follows it.
    EXPECT_GT(pollsAtCancel, 0u);
    EXPECT_LE(StatusPolls(kCancel), pollsAtCancel + 1);
    EXPECT_EQ(PortRequests(kCancel), (std::vector<int>{8099}));
    EXPECT_TRUE(Runtime(kCancel)["restarts"].empty());

    // A job without an image still ends, so its owner stops waiting.
    UpdateJob empty;
    // Run directly with no MAC or image set, the procedure must still set done, or a waiting loop
    // like Run's would never end.
    RunUpdateProcedure(s_fleet.engine.get(), &empty, m_limits);
    EXPECT_EQ(empty.done.load(), 1);
    EXPECT_NE(empty.result.load(), RC_OK);
}

}  // namespace
}  // namespace px
