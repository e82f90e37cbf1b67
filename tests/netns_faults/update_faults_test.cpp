// A fault at every step of the firmware update, against the simulated
// servers: the upload port request, the connection, each part of the image,
// the acknowledgement, the progress polls, closing the port, the restart and
// the server's return. Each fault runs for a server updated alone and for
// the middle one of three updated together, through the batch the firmware
// dialog drives. Every row must end, name its failure (never a success),
// send nothing more to that server once its job has ended, leave no thread
// or child process and write a complete report; the two neighbours of the
// faulty server are updated all the same.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "firmware/update_batch.h"
#include "firmware_images.h"
#include "peer_process.h"
#include "protocol/engine.h"
#include "protocol/paths.h"
#include "test_fleet.h"
#include "test_support.h"

namespace px {
namespace {

using nlohmann::json;
using test::PeerProcess;
using test::TempDir;

constexpr size_t kImageBody = 100000;
constexpr size_t kImageSize = kImageBody + 74;
constexpr int kAnyFailure = 1000;  // any result but success
constexpr int kRestartsNone = 0, kRestartsOnce = 1, kRestartsAny = -1;

// One fault: what the faulty server does differently, the result its job
// must end with, and how many restart requests it may receive.
struct FaultRow {
    std::string name;
    json upload;     // merged into the server's upload settings
    json behaviour;  // merged into its behaviour
    int expected;    // a result code, or kAnyFailure
    int restarts;    // restart requests the server receives
    bool readdressed = false;  // the server may be given another address
    std::string model = "";    // the faulty server's model, when not the usual one
};

json PortCommands(const json& fault) {
    // The port request goes out as command 27 or 45 depending on the build.
    return {{"27", fault}, {"45", fault}};
}

// The table keeps its own layout: a few lines per row.
// clang-format off
std::vector<FaultRow> Rows() {
    const json none = json::object();
    // Polls that fail must come before the server reports the image written.
    const json kSlowWrite = {{"write_seconds", 60}};
    std::vector<FaultRow> rows = {
        {"port open dropped", none, {{"commands", PortCommands({{"drop", true}})}}, RC_TIMEOUT,
         kRestartsNone},
        {"port open refused", none, {{"commands", PortCommands({{"item255", -1}})}}, RC_FAILED,
         kRestartsNone},
        {"connection closed at once", {{"refuse", true}}, none, kAnyFailure, kRestartsNone},
        // Without a connection the upload gives the server a free address of
        // this computer's network as its last resort; a lost address lookup
        // must not come to that.
        {"port open taken, nothing listens", none,
         {{"commands", PortCommands({{"apply", false}})}}, kAnyFailure, kRestartsNone, true},
        {"address lookup dropped", none, {{"commands", {{"5", {{"drop", true}}}}}}, RC_OK,
         kRestartsOnce},
    };
    for (size_t n : {size_t{0}, size_t{4096}, size_t{50000}, kImageSize - 100, kImageSize}) {
        rows.push_back({"reset after " + std::to_string(n) + " bytes",
                        {{"reset_after_bytes", n}}, none, kAnyFailure,
                        kRestartsNone});
    }
    std::vector<FaultRow> more = {
        {"reset once, then taken", {{"reset_after_bytes", 50000}, {"reset_times", 1}}, none,
         RC_OK, kRestartsOnce},
        {"no acknowledgement, closed", {{"ack", nullptr}}, none, kAnyFailure, kRestartsNone},
        {"acknowledgement held", {{"ack", "hold"}}, none, RC_TIMEOUT, kRestartsNone},
        {"acknowledgement late", {{"ack_delay_ms", 700}}, none, RC_OK, kRestartsOnce},
        {"wrong acknowledgement, image not taken", {{"ack", "x"}, {"stall_at", 0}}, none,
         RC_TIMEOUT, kRestartsNone},
        {"every poll dropped", none, {{"commands", {{"34", {{"drop", true}}}}}}, RC_UNKNOWN,
         kRestartsNone},
        {"polls dropped from the third", kSlowWrite,
         {{"commands", {{"34", {{"drop", true}, {"after_n", 3}}}}}}, RC_UNKNOWN, kRestartsNone},
        {"two polls dropped", none, {{"commands", {{"34", {{"drop", 2}, {"after_n", 2}}}}}}, RC_OK,
         kRestartsOnce},
        // A reply later than the wait cannot be told from the answer to the
        // next poll (same command, same sequence number), so only a reply
        // late within the wait has a fixed outcome.
        {"polls answered late within the wait", none,
         {{"commands", {{"34", {{"delay_ms", 120}, {"after_n", 2}}}}}}, RC_OK, kRestartsOnce},
        {"poll reply cut short", kSlowWrite,
         {{"commands", {{"34", {{"malformed", "short"}, {"after_n", 2}}}}}}, RC_UNKNOWN,
         kRestartsNone},
        {"poll reply with a bad item", kSlowWrite,
         {{"commands", {{"34", {{"malformed", "bad_item"}, {"after_n", 2}}}}}}, kAnyFailure,
         kRestartsNone},
        {"poll error status", kSlowWrite,
         {{"commands", {{"34", {{"item255", -1}, {"after_n", 3}}}}}},
         RC_UNKNOWN, kRestartsNone},
        {"port close dropped", none,
         {{"commands", PortCommands({{"drop", true}, {"after_n", 2}})}}, RC_TIMEOUT,
         kRestartsNone},
        {"restart dropped", none, {{"commands", {{"25", {{"drop", true}}}}}}, RC_TIMEOUT,
         kRestartsAny},
        {"restart refused", none, {{"commands", {{"25", {{"item255", -1}}}}}}, RC_FAILED,
         kRestartsAny},
        {"does not come back", none, {{"after_restart", {{"silent", true}}}}, kAnyFailure,
         kRestartsOnce},
        // Its missing answer is taken for a restart; the version check finds
        // that none happened.
        {"restart lost, silent model", none, {{"commands", {{"25", {{"drop", true}}}}}},
         kResultVersionUnchanged, kRestartsAny, false, "MPX-7000"},
        {"back with the old build", none, {{"after_restart", {{"old_build", true}}}},
         kResultVersionUnchanged, kRestartsOnce},
    };
    rows.insert(rows.end(), more.begin(), more.end());
    return rows;
}

// Outcomes that are not faults of the server but must still come out right.
std::vector<FaultRow> GoodRows() {
    const json none = json::object();
    return {
        {"back at a new address", none, {{"after_restart", {{"new_ip", ""}}}}, RC_OK,
         kRestartsOnce},
        {"back without announcing", none, {{"announce_on_boot", false}}, RC_OK, kRestartsOnce},
        // This model restarts without answering the request.
        {"restart unanswered by the silent model", none,
         {{"commands", {{"25", {{"drop_reply", true}}}}}}, RC_OK, kRestartsOnce, false,
         "MPX-7000"},
    };
}

// clang-format on

std::string Mac(int row, int k) {
    char buf[18];
    std::snprintf(buf, sizeof buf, "00-1B-2C-05-%02X-%02X", row, k);
    return buf;
}
std::string Ip(int row, int k) {
    return "10.41." + std::to_string(10 + row) + "." + std::to_string(k);
}

// Server k of a row: 1 updated alone (faulty), 11 and 13 its batch's good
// neighbours, 12 the batch's faulty one.
json ServerOf(int row, int k, const FaultRow* fault) {
    json upload = {{"write_seconds", 0.4}};
    json server = test::UpdatableServer(
        Mac(row, k), Ip(row, k), "F" + std::to_string(row) + "-" + std::to_string(k), upload);
    server["behaviour"]["restart_seconds"] = 0.3;
    if (fault) {
        server["upload"].update(fault->upload);
        server["behaviour"].update(fault->behaviour);
        if (!fault->model.empty()) {
            server["discovery"]["model"] = fault->model;
            server["discovery"]["internal_model"] = fault->model;
        }
        auto& after = server["behaviour"]["after_restart"];
        if (after.is_object() && after.contains("new_ip"))
            after["new_ip"] = "10.41." + std::to_string(10 + row) + "." + std::to_string(100 + k);
    }
    return server;
}

double WallNow() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6;
}

// Threads of this process and the children of all of them.
std::pair<int, int> ThreadsAndChildren() {
    int threads = 0, children = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            ++threads;
            std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/children");
            std::string pid;
            while (in >> pid) ++children;
        }
        closedir(d);
    }
    return {threads, children};
}

// One row run twice at once: its faulty server alone, and in a batch of three.
struct RowRun {
    const FaultRow* fault = nullptr;
    int index = 0;
    std::unique_ptr<FirmwareBatch> single, batch;
    std::map<std::string, double> doneAt;  // MAC -> wall time the job was seen done
    std::map<std::string, double> tookS;   // MAC -> seconds from start to done
};

class UpdateFaultsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!test::InTestNetwork())
            return;
        // PX_FAULT_ROWS="<text>|<text>..." runs only the rows whose name
        // holds one of the texts.
        std::vector<std::string> only;
        std::stringstream list(test::EnvOr("PX_FAULT_ROWS"));
        for (std::string part; std::getline(list, part, '|');) only.push_back(part);
        std::vector<FaultRow> all = Rows();
        for (const FaultRow& r : GoodRows()) all.push_back(r);
        for (const FaultRow& r : all) {
            bool wanted = only.empty();
            for (const std::string& part : only) wanted |= r.name.find(part) != std::string::npos;
            if (wanted)
                s_faults.push_back(r);
        }
        json servers = json::array();
        for (size_t i = 0; i < s_faults.size(); ++i) {
            int row = static_cast<int>(i) + 1;
            servers.push_back(ServerOf(row, 1, &s_faults[i]));
            servers.push_back(ServerOf(row, 11, nullptr));
            servers.push_back(ServerOf(row, 12, &s_faults[i]));
            servers.push_back(ServerOf(row, 13, nullptr));
        }
        test::FleetOptions options;
        options.timeoutMs = 30000;
        s_error = test::StartFleet({{"servers", servers}}, static_cast<int>(servers.size()),
                                   &s_peer, &s_engine, options);
    }
    static void TearDownTestSuite() {
        s_engine.reset();
        s_peer.reset();
    }
    void SetUp() override {
        PX_SKIP_UNLESS_TESTNET();
        ASSERT_TRUE(s_peer && s_engine && s_error.empty()) << s_error;
    }

    std::vector<UpdateRow> RowsOf(int row, std::vector<int> ks) {
        std::vector<UpdateRow> out;
        for (int k : ks) {
            SERVER_NODE node;
            EXPECT_GE(s_engine->FindServer(Mac(row, k).c_str(), &node), 0) << Mac(row, k);
            out.push_back(MakeUpdateRow(node, 0));
            s_engine->SetServerCredentials(Mac(row, k).c_str(), "admin", "admin");
        }
        return out;
    }

    static std::unique_ptr<PeerProcess> s_peer;
    static std::unique_ptr<Vide_VID_Dll> s_engine;
    static std::vector<FaultRow> s_faults;
    static std::string s_error;
};
std::unique_ptr<PeerProcess> UpdateFaultsTest::s_peer;
std::unique_ptr<Vide_VID_Dll> UpdateFaultsTest::s_engine;
std::vector<FaultRow> UpdateFaultsTest::s_faults;
std::string UpdateFaultsTest::s_error;

TEST_F(UpdateFaultsTest, AFaultAtEveryStepEndsAsAFailureOfThatServerOnly) {
    TempDir dir("pxfaults");
    const std::string image =
        dir.Write("fw.img", test::FirmwareImage(kImageBody, 'f', "NX-256", "4.2.4", "20170101"));
    ASSERT_EQ(setenv("XDG_STATE_HOME", dir.File("state").c_str(), 1), 0);
    const std::string reports = UpdateReportFolder("/nonexistent-installation");
    ASSERT_EQ(reports, dir.File("state") + "/pelnix/updates");

    // Short waits everywhere, so that every fault ends within seconds.
    RequestTiming timing;
    timing.shortMs = 250;
    timing.requestMs = 400;
    timing.longMs = 400;
    timing.tries = 2;
    timing.stepMs = 50;
    timing.uploadPingMs = 500;
    timing.uploadConnectMs = 1000;
    timing.uploadStallMs = 2000;
    timing.uploadAckMs = 1500;
    s_engine->SetTiming(timing);
    UpdateLimits limits;
    limits.maxStalledPolls = 20;
    limits.pollPauseMs = 50;
    limits.restartDelayMs = 100;
    limits.restartWaitMs = 3000;
    limits.verifyWaitMs = 2500;
    limits.verifyProbeMs = 500;

    const auto before = ThreadsAndChildren();
    const auto start = std::chrono::steady_clock::now();
    const double startWall = WallNow();
    std::vector<RowRun> runs(s_faults.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        RowRun& run = runs[i];
        run.fault = &s_faults[i];
        run.index = static_cast<int>(i) + 1;
        run.single = std::make_unique<FirmwareBatch>(s_engine.get());
        run.batch = std::make_unique<FirmwareBatch>(s_engine.get());
        for (auto* b : {run.single.get(), run.batch.get()}) {
            b->limits = limits;
            std::vector<UpdateRow> rows =
                b == run.single.get() ? RowsOf(run.index, {1}) : RowsOf(run.index, {11, 12, 13});
            ASSERT_EQ(b->BuildJobs(rows, "4.2.4", "20170101", nullptr),
                      static_cast<int>(rows.size()));
            b->BeginReport(rows);
            ASSERT_TRUE(b->StartUploads(image, "4.2.4", "20170101"));
        }
    }

    // Watch every job until it is done; the limit only keeps a hang from
    // stalling the suite (the bounds themselves are the jobs' own).
    bool allDone = test::WaitFor(
        [&] {
            bool all = true;
            double now = WallNow();
            for (RowRun& run : runs) {
                for (auto* b : {run.single.get(), run.batch.get()}) {
                    for (const auto& job : b->Jobs()) {
                        if (!job->done.load()) {
                            all = false;
                        } else if (!run.doneAt.count(job->macText)) {
                            run.doneAt[job->macText] = now;
                            run.tookS[job->macText] = now - startWall;
                        }
                    }
                }
            }
            return all;
        },
        240000, 20);
    for (const RowRun& run : runs) {
        for (auto* b : {run.single.get(), run.batch.get()}) {
            for (const auto& job : b->Jobs()) {
                EXPECT_TRUE(job->done.load())
                    << run.fault->name << ": " << job->macText << " still running (state "
                    << job->state.load() << ", progress " << job->progress.load() << ")";
            }
        }
    }
    std::printf("all %zu rows ended after %.1f s\n", runs.size(),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!allDone) {
        for (RowRun& run : runs) {
            run.single->CancelAll();
            run.batch->CancelAll();
        }
    }
    // Anything sent late would show in the servers' log meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    std::map<std::string, std::vector<json>> received;  // MAC -> requests and connections
    for (const json& e : s_peer->Log()) {
        if (!e.value("server", json()).is_string())
            continue;
        const std::string dir = e.value("dir", "");
        if (dir == "rx" || (dir == "tcp" && e.value("note", "") == "accept"))
            received[e["server"].get<std::string>()].push_back(e);
    }

    // PX_FAULT_DUMP=1 prints what each server received, seconds from the start.
    if (getenv("PX_FAULT_DUMP")) {
        for (auto& [mac, list] : received)
            for (const json& e : list)
                std::printf("%s %.3f %s %d %s\n", mac.c_str(), e["t"].get<double>() - startWall,
                            e.value("dir", "").c_str(), e.value("cmd", 0),
                            e.value("note", json()).dump().c_str());
    }
    for (RowRun& run : runs) {
        const FaultRow& f = *run.fault;
        SCOPED_TRACE(f.name);
        std::printf("%-40s alone %5.1f s, in a batch %5.1f s (neighbours %4.1f s, %4.1f s)\n",
                    f.name.c_str(), run.tookS[Mac(run.index, 1)], run.tookS[Mac(run.index, 12)],
                    run.tookS[Mac(run.index, 11)], run.tookS[Mac(run.index, 13)]);
        for (auto* b : {run.single.get(), run.batch.get()}) {
            for (const auto& job : b->Jobs()) {
                const std::string mac = job->macText;
                SCOPED_TRACE(mac);
                const bool faulty = mac == Mac(run.index, 1) || mac == Mac(run.index, 12);
                const int result = job->result.load();
                const int expected = faulty ? f.expected : RC_OK;
                if (expected == kAnyFailure) {
                    EXPECT_NE(result, RC_OK);
                    EXPECT_NE(result, 0);
                } else {
                    EXPECT_EQ(result, expected);
                }
                EXPECT_STREQ(JobStateText(Snapshot(*job)),
                             expected == RC_OK ? "Finished." : "Failed.");
                if (expected == RC_OK) {
                    EXPECT_EQ(job->newVersion, "4.2.4 (20170101)");
                }

                // Nothing reaches the server once its job has ended.
                int restarts = 0, readdressed = 0;
                for (const json& e : received[mac]) {
                    if (e.value("cmd", 0) == 25)
                        ++restarts;
                    if (e.value("cmd", 0) == 33)
                        ++readdressed;
                    if (e.value("cmd", 0) == 1)
                        continue;  // searches go to every server
                    EXPECT_LE(e["t"].get<double>(), run.doneAt[mac] + 0.05)
                        << "after the job ended: " << e.dump();
                }
                if (!faulty || !f.readdressed) {
                    EXPECT_EQ(readdressed, 0) << "address changes";
                }
                const int want = faulty ? f.restarts : kRestartsOnce;
                if (want != kRestartsAny) {
                    EXPECT_EQ(restarts, want) << "restart requests";
                }
            }
        }

        // The report names every server of the batch with its result.
        for (auto* b : {run.single.get(), run.batch.get()}) {
            std::string error;
            std::string path = b->WriteReport(reports, &error);
            ASSERT_FALSE(path.empty()) << error;
            std::string text = test::ReadFile(path);
            ASSERT_FALSE(text.empty());
            EXPECT_EQ(text.back(), '\n');
            std::istringstream lines(text);
            std::string line;
            size_t n = 0;
            while (std::getline(lines, line)) {
                json entry = json::parse(line, nullptr, false);
                ASSERT_FALSE(entry.is_discarded()) << line;
                ASSERT_LT(n, b->Jobs().size());
                EXPECT_EQ(entry.value("mac", ""), b->Jobs()[n]->macText);
                EXPECT_EQ(entry.value("result", 0), b->Jobs()[n]->result.load());
                ++n;
            }
            EXPECT_EQ(n, b->Jobs().size());
        }
    }

    runs.clear();  // joins every worker
    const auto after = ThreadsAndChildren();
    EXPECT_EQ(after.first, before.first) << "threads";
    EXPECT_EQ(after.second, before.second) << "child processes";
    unsetenv("XDG_STATE_HOME");
}

}  // namespace
}  // namespace px
