// The engine under requests from several threads at once, searches that
// arrive while a request is outstanding, and a workstation interface with two
// addresses: every reply reaches the request that waited for it, and no
// request goes out twice.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "fixture.h"

namespace px {
namespace {

using test::PeerProcess;
using test::WaitFor;

const char* const kUser = "admin";
const char* const kPassword = "admin";

// Received requests of one command for one server in a peer's log.
size_t CountRx(const PeerProcess& peer, int command, const std::string& mac) {
    size_t n = 0;
    for (const auto& e : peer.Received(command))
        if (e["mac"] == mac)
            ++n;
    return n;
}

// A server without model name and firmware version in its discovery answer:
// the engine completes it with a details request.
json IncompleteServer(const std::string& mac, const std::string& ip, json extra = json::object()) {
    json s = FleetServer(
        mac, ip, {{"name", "Bare"}, {"admin_user", kUser}, {"protocol_version", 50331648}}, extra);
    s["details"] = {{"model", "NX-238"}, {"version_hex", "4203"}};
    s["credentials"] = {{"user", kUser}, {"password", kPassword}};
    return s;
}

json WithCredentials(json s) {
    s["credentials"] = {{"user", kUser}, {"password", kPassword}};
    return s;
}

// Runs `ip` with the given arguments (argument vector, no shell).
bool RunIp(std::vector<std::string> args) {
    std::vector<char*> argv;
    static char ip[] = "ip";
    argv.push_back(ip);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        ::execvp("ip", argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A second address on the workstation's first interface for one test.
class ScopedAlias {
public:
    explicit ScopedAlias(std::string cidr) : m_cidr(std::move(cidr)) {
        m_ok = RunIp({"addr", "add", m_cidr, "dev", "ws1"});
    }
    ~ScopedAlias() {
        if (m_ok)
            RunIp({"addr", "del", m_cidr, "dev", "ws1"});
    }
    bool Ok() const { return m_ok; }

private:
    std::string m_cidr;
    bool m_ok = false;
};

class ConcurrencyTest : public EngineTest {
protected:
    void Login(const std::string& mac) {
        ASSERT_GE(m_engine.SetServerCredentials(mac.c_str(), kUser, kPassword), 0);
    }
};

TEST_F(ConcurrencyTest, RestartPollsAndDetailsFromThreeThreadsEachGetTheirOwnReply) {
    const std::string x = "00-1B-2C-00-09-01", y = "00-1B-2C-00-09-02";
    json serverX = WithCredentials(CompleteServer(x, "10.41.9.1", "X"));
    serverX["behaviour"] = {{"restart_seconds", 2}};
    json serverY = WithCredentials(CompleteServer(y, "10.41.9.2", "Y"));
    serverY["upload"] = {{"status_value", 42}};
    PeerProcess lan1(1), lan2(2);
    ASSERT_NO_FATAL_FAILURE(StartBothLans(lan1, lan2, {serverX, serverY}));
    ASSERT_NO_FATAL_FAILURE(Login(x));
    ASSERT_NO_FATAL_FAILURE(Login(y));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    lan1.ClearLog();

    std::atomic<bool> restartDone{false};
    int restartRc = 0;
    std::string powerAfterRestart;
    std::thread restarter([&] {
        ProgressLink link;
        restartRc = m_engine.RestartServer(x.c_str(), 12000, false, &link);
        powerAfterRestart = lan1.State(x)["runtime"]["power"].get<std::string>();
        restartDone = true;
    });
    std::atomic<int> polls{0}, badPolls{0};
    std::thread poller([&] {
        while (!restartDone) {
            ProgressLink link;
            int32_t value = -1;
            int rc = m_engine.GetStatusValue(y.c_str(), &value, &link);
            ++polls;
            if (rc != RC_OK || value != 42)
                ++badPolls;
        }
    });
    // This thread plays the user-interface thread: details without a link.
    int detailsAsked = 0, badDetails = 0;
    while (!restartDone) {
        uint8_t reply[kMaxDatagramSize];
        int length = 0;
        int rc = m_engine.GetServerDetails(y.c_str(), reply, sizeof reply, &length, nullptr);
        ++detailsAsked;
        if (rc != RC_OK || length < kHeaderSize || FormatMacText(reply) != y ||
            ReadLe16(reply + 10) != CMD_DETAILS)
            ++badDetails;
    }
    restarter.join();
    poller.join();

    EXPECT_EQ(restartRc, RC_OK);
    // The restart ended on the server's own announcement, not on another reply.
    EXPECT_EQ(powerAfterRestart, "on");
    EXPECT_GT(polls.load(), 0);
    EXPECT_EQ(badPolls.load(), 0);
    EXPECT_GT(detailsAsked, 0);
    EXPECT_EQ(badDetails, 0);
    // Every request went out once: no retry, no details fallback for X, no
    // extra discovery after the restart waits.
    EXPECT_EQ(CountRx(lan1, CMD_RESTART, x), 1u);
    EXPECT_EQ(CountRx(lan1, CMD_DETAILS, x), 0u);
    EXPECT_EQ(CountRx(lan1, CMD_STATUS_VALUE, y), static_cast<size_t>(polls.load()));
    EXPECT_EQ(CountRx(lan1, CMD_DETAILS, y), static_cast<size_t>(detailsAsked));
    EXPECT_EQ(lan1.Received(CMD_DISCOVERY).size(), 0u);
}

TEST_F(ConcurrencyTest, RequestsFollowTheirServerWhileTheListIsReordered) {
    const std::string x = "00-1B-2C-00-09-41", y = "00-1B-2C-00-09-42";
    json silent = {{"commands", {{"5", {{"silent", true}}}}}};
    json serverX = CompleteServer(x, "10.41.9.41", "X"),
         serverY = CompleteServer(y, "10.41.9.42", "Y");
    serverX["behaviour"] = silent;
    serverY["behaviour"] = silent;
    PeerProcess lan1(1), lan2(2);
    ASSERT_NO_FATAL_FAILURE(StartBothLans(lan1, lan2, {serverX, serverY}));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    lan1.ClearLog();

    // Records trading places, as when a search rebuilds the list in another order.
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        while (!stop) {
            SERVER_NODE a, b;
            if (!m_engine.GetServer(0, &a) || !m_engine.GetServer(1, &b))
                continue;
            // X is written to its new place first, so that it is never missing.
            bool xFirst = std::string(a.MacText) == x;
            m_engine.SetServer(xFirst ? 1 : 0, xFirst ? a : b);
            m_engine.SetServer(xFirst ? 0 : 1, xFirst ? b : a);
        }
    });
    int sent = 0;
    for (int i = 0; i < 15; ++i) {
        ProgressLink link;
        int rc = m_engine.Transact(x.c_str(), m_engine.FindServerIndex(x.c_str()), CMD_DETAILS,
                                   nullptr, &link, 20, 3, 0);
        EXPECT_EQ(rc, RC_TIMEOUT);
        sent += 6;
    }
    stop = true;
    churn.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(CountRx(lan1, CMD_DETAILS, y), 0u);
    EXPECT_EQ(CountRx(lan1, CMD_DETAILS, x) + CountRx(lan2, CMD_DETAILS, x),
              static_cast<size_t>(sent));
}

TEST_F(ConcurrencyTest, TwoAddressesOnOneInterfaceHearAUnicastServerOncePerAnswer) {
    ScopedAlias alias("10.41.0.3/16");
    ASSERT_TRUE(alias.Ok());
    const std::string mac = "00-1B-2C-00-09-11";
    json server = WithCredentials(CompleteServer(mac, "10.41.9.11", "Unicast"));
    server["reply_to"] = "unicast";
    PeerProcess lan1(1), lan2(2);
    ASSERT_NO_FATAL_FAILURE(StartBothLans(lan1, lan2, {server}));
    ASSERT_EQ(m_engine.GetEndpointCount(), 3);
    // The answers went to both addresses of ws1; each was handled once.
    ASSERT_TRUE(WaitFor([&] { return m_recorder.EventsFor(mac).size() >= 6; }, 3000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(lan1.Sent(CMD_DISCOVERY).size(), 6u);
    EXPECT_EQ(m_recorder.EventsFor(mac).size(), lan1.Sent(CMD_DISCOVERY).size());

    ASSERT_NO_FATAL_FAILURE(Login(mac));
    EXPECT_EQ(m_engine.CheckLogin(mac.c_str()), RC_OK);
    ProgressLink link;
    uint8_t reply[kMaxDatagramSize];
    int length = 0;
    EXPECT_EQ(m_engine.GetServerDetails(mac.c_str(), reply, sizeof reply, &length, &link), RC_OK);
    EXPECT_EQ(CountRx(lan1, CMD_CHECK_LOGIN, mac), 1u);
    EXPECT_EQ(CountRx(lan1, CMD_DETAILS, mac), 1u);
}

TEST_F(ConcurrencyTest, SearchDuringARequestToAnIncompleteServerKeepsTheRequest) {
    const std::string mac = "00-1B-2C-00-09-21";
    json server = IncompleteServer(mac, "10.41.9.21");
    server["behaviour"] = {{"commands", {{"24", {{"delay_ms", 1500}}}}}};
    PeerProcess lan1(1), lan2(2);
    ASSERT_NO_FATAL_FAILURE(StartBothLans(lan1, lan2, {server}));
    ASSERT_TRUE(WaitFor([&] { return std::string(Node(mac).ModelName) == "NX-238"; }, 3000));
    ASSERT_NO_FATAL_FAILURE(Login(mac));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    lan1.ClearLog();

    int rc = 0;
    std::thread worker([&] {
        ProgressLink link;
        rc = m_engine.SetupDisks(mac.c_str(), 1, &link);
    });
    ASSERT_TRUE(WaitFor([&] { return CountRx(lan1, CMD_SETUP_DISKS, mac) > 0; }, 3000));
    // Another search while the reply is outstanding.
    m_engine.SendDiscovery();
    worker.join();
    EXPECT_EQ(rc, RC_OK);
    EXPECT_EQ(CountRx(lan1, CMD_SETUP_DISKS, mac), 1u);
    EXPECT_STREQ(Node(mac).ModelName, "NX-238");
}

TEST_F(ConcurrencyTest, FloodFromAnIncompleteServerAsksForDetailsBoundedlyAndCompletes) {
    const std::string mac = "00-1B-2C-00-09-31";
    PeerProcess lan1(1), lan2(2);
    ASSERT_NO_FATAL_FAILURE(StartPeer(lan1, Fleet({IncompleteServer(mac, "10.41.9.31")})));
    ASSERT_NO_FATAL_FAILURE(StartPeer(lan2, Fleet({})));
    ASSERT_TRUE(m_engine.OpenSockets(false));
    const int kAnswers = 400;
    for (int i = 0; i < kAnswers; ++i)
        ASSERT_EQ(lan1.Control({{"op", "announce"}, {"mac", mac}})["ok"], true);
    ASSERT_TRUE(WaitFor([&] { return m_recorder.EventsFor(mac).size() >= kAnswers; }, 10000));
    ASSERT_TRUE(WaitFor([&] { return std::string(Node(mac).ModelName) == "NX-238"; }, 3000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_STREQ(Node(mac).ModelName, "NX-238");
    EXPECT_STRNE(Node(mac).FirmwareVersion, "--");
    size_t asked = CountRx(lan1, CMD_DETAILS, mac);
    EXPECT_GE(asked, 1u);
    EXPECT_LE(asked, 3u);
    // The last thing the list was told about the server is its completed record.
    EXPECT_EQ(m_recorder.EventsFor(mac).back().model, "NX-238");
}

}  // namespace
}  // namespace px
