// pelnix-cli doctor: each broken set-up gives its finding.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "cli_fixture.h"

// The environment is passed to posix_spawnp so spawned tools inherit the test's environment,
// including PATH.
extern char** environ;

namespace px::test {
namespace {

using nlohmann::json;

// Runs `argv` to its end (no shell); its exit status.
int RunTool(const std::vector<std::string>& argv) {
    std::vector<char*> a;
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    pid_t pid;
    // posix_spawnp searches PATH. When it fails there is no child to wait for, so -1 is returned
    // at once.
    if (posix_spawnp(&pid, a[0], nullptr, nullptr, a.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // A tool killed by a signal also gives -1, which cannot be told apart from a spawn failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}


class DoctorTest : public CliTest {
protected:
    // Checks the exit code and validates the report and each finding against their schemas. It
    // still returns the report on mismatch, so the caller's own checks run and print it.
    json RunDoctor(int expectExit) {
        CliRun run = Cli({"doctor", "--json", "--timeout", "1"});
        EXPECT_EQ(run.exit, expectExit) << run.out << run.err;
        json report = run.Json();
        EXPECT_EQ(SchemaProblems(report, Schema("doctor")), "") << run.out;
        // Guards the findings loop, because a report that failed to parse or lacks findings has
        // nothing to iterate.
        if (report.is_object() && report.contains("findings")) {
            for (const auto& f : report["findings"])
                EXPECT_EQ(SchemaProblems(f, Schema("finding")), "") << f.dump();
        }
        return report;
    }
};

TEST_F(DoctorTest, HealthyNetworkHasNoProblem) {
    StartPeer({{"servers", {CliServer("00-1B-2C-66-00-01", "10.41.6.1", "Fine")}}});
    json report = RunDoctor(0);
    EXPECT_FALSE(FindingOf(report, "servers_found").is_null()) << report.dump(2);
    EXPECT_GT(report["datagrams"]["own"].get<int>(), 0);
    for (const char* id : {"no_broadcast_route", "port_held", "rejected_malformed", "no_reply"})
        EXPECT_TRUE(FindingOf(report, id).is_null()) << id;
}

TEST_F(DoctorTest, MalformedAndZeroMacRepliesAreCountedByKind) {
    json server = CliServer("00-1B-2C-66-00-02", "10.41.6.2", "Noisy");
    // Each listed junk kind is expected to raise its own counter and its own rejected_* finding.
    server["behaviour"]["junk_replies"] = {"short", "zero_mac", "cl_origin"};
    StartPeer({{"servers", {server}}});
    json report = RunDoctor(1);
    const json& d = report["datagrams"];
    EXPECT_GT(d["malformed"].get<int>(), 0) << d.dump();
    EXPECT_GT(d["zero_mac"].get<int>(), 0) << d.dump();
    EXPECT_GT(d["client_origin"].get<int>(), 0) << d.dump();
    for (const char* id : {"rejected_malformed", "rejected_zero_mac", "rejected_client"})
        EXPECT_FALSE(FindingOf(report, id).is_null()) << id << report.dump(2);
    EXPECT_EQ(FindingOf(report, "rejected_malformed")["level"], "problem");
}

TEST_F(DoctorTest, AnotherProcessHoldingThePort) {
    // A process bound to UDP 8097 without sharing it.
    TempDir dir;
    // The Python holder creates this file only after bind succeeds. The doctor therefore runs only
    // once the port is really taken.
    std::string ready = dir.File("ready");
    pid_t holder = -1;
    std::vector<std::string> argv = {
        "python3", "-c",
        "import socket,sys,time\ns=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
        "s.bind(('0.0.0.0',8097))\nopen(sys.argv[1],'w').close()\ntime.sleep(60)\n",
        ready};
    std::vector<char*> a;
    for (auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    ASSERT_EQ(posix_spawnp(&holder, a[0], nullptr, nullptr, a.data(), environ), 0);
    ASSERT_TRUE(WaitFor([&] { return !ReadFile(ready).empty() || access(ready.c_str(), F_OK) == 0; },
                        10000));

    json report = RunDoctor(1);
    json held = FindingOf(report, "port_held");
    ASSERT_FALSE(held.is_null()) << report.dump(2);
    // The holder was spawned directly, so the finding must name its pid.
    EXPECT_NE(held["text"].get<std::string>().find("pid " + std::to_string(holder)),
              std::string::npos)
        << held.dump();
    EXPECT_FALSE(FindingOf(report, "no_endpoint").is_null()) << report.dump(2);
    // discover cannot listen: exit 2 with the engine's code.
    CliRun d = Cli({"discover", "--timeout", "0.5"});
    EXPECT_EQ(d.exit, 2);
    EXPECT_NE(d.err.find("(code -5)"), std::string::npos) << d.err;

    // SIGTERM ends the holder's sleep, and waitpid reaps it so the port is free for later tests.
    kill(holder, SIGTERM);
    waitpid(holder, nullptr, 0);
}

TEST_F(DoctorTest, NoRouteForTheBroadcast) {
    StartPeer({{"servers", {CliServer("00-1B-2C-66-00-03", "10.41.6.3", "Behind")}}});
    // The workstation's only way to 255.255.255.255 is its default route.
    ASSERT_EQ(RunTool({"ip", "route", "del", "default"}), 0);
    json report = RunDoctor(1);
    // The default route is restored before any ASSERT below can return early. Otherwise later
    // tests in the namespace would run without it.
    RunTool({"ip", "route", "add", "default", "dev", "ws1"});
    json finding = FindingOf(report, "no_broadcast_route");
    ASSERT_FALSE(finding.is_null()) << report.dump(2);
    EXPECT_EQ(finding["level"], "problem");
    EXPECT_NE(finding["advice"].get<std::string>().find("ip route add"), std::string::npos);
}

}  // namespace
}  // namespace px::test
