// The magic packet on the wire: captured in the LAN namespace and compared
// with what the system's wakeonlan tool sends for the same MAC.
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"
#include "wol/magic_packet.h"

extern char** environ;

namespace px {
namespace {

// Receives up to N datagrams on a UDP port and writes one line per datagram:
// "<source ip> <source port> <hex payload>". Ends after N datagrams or when
// none arrived for the given number of seconds.
const char kReceiver[] = R"PY(
import socket, sys
port, count, idle, out, ready = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), sys.argv[4], sys.argv[5]
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("0.0.0.0", port))
s.settimeout(idle)
open(ready, "w").close()
with open(out, "w") as f:
    for _ in range(count):
        try:
            data, addr = s.recvfrom(4096)
        except socket.timeout:
            break
        f.write("%s %d %s\n" % (addr[0], addr[1], data.hex()))
        f.flush()
)PY";

// Starts `argv` (no shell); -1 on failure.
pid_t Spawn(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return -1;
    return pid;
}

// Exit status of `pid`, or -1 when it did not end within `timeoutMs` (it is
// then terminated).
int WaitExit(pid_t pid, int timeoutMs) {
    int status = 0;
    bool ended = test::WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeoutMs);
    if (!ended) {
        kill(pid, SIGTERM);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Datagram {
    std::string ip;
    int port = 0;
    std::string hex;
};

std::vector<Datagram> ReadCapture(const std::string& path) {
    std::vector<Datagram> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        Datagram d;
        if (s >> d.ip >> d.port >> d.hex)
            out.push_back(d);
    }
    return out;
}

class WolNetnsTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (m_receiver > 0)
            WaitExit(m_receiver, 0);
    }

    // Starts the receiver on UDP 40000 in the first LAN namespace; it ends
    // after `count` datagrams or `idleSeconds` without one.
    void StartReceiver(int count, int idleSeconds) {
        m_capture = m_dir.File("capture.txt");
        const std::string ready = m_dir.File("ready");
        m_receiver = Spawn({"ip", "netns", "exec", test::EnvOr("PX_NS_LAN1"), "python3", "-c",
                            kReceiver, std::to_string(kWolPort), std::to_string(count),
                            std::to_string(idleSeconds), m_capture, ready});
        ASSERT_GT(m_receiver, 0);
        ASSERT_TRUE(test::WaitFor([&] { return access(ready.c_str(), F_OK) == 0; }, 5000))
            << "receiver did not start";
    }

    bool WaitForDatagrams(size_t n) {
        return test::WaitFor([&] { return ReadCapture(m_capture).size() >= n; }, 5000);
    }

    test::TempDir m_dir{"pxwolnet"};
    std::string m_capture;
    pid_t m_receiver = -1;
};

TEST_F(WolNetnsTest, PacketMatchesWakeonlanFollowedBySixZeroBytes) {
    PX_SKIP_UNLESS_TESTNET();
    ASSERT_NO_FATAL_FAILURE(StartReceiver(4, 5));
    // The second text in lower case: both tools must read it alike.
    const std::vector<std::string> ours = {"00-1B-2C-0A-FF-01", "a0-b1-c2-d3-e4-f5"};
    EXPECT_EQ(SendMagicPackets(ours), 2);
    ASSERT_TRUE(WaitForDatagrams(2));

    pid_t tool = Spawn({"wakeonlan", "-i", "255.255.255.255", "-p", std::to_string(kWolPort),
                        "00:1B:2C:0A:FF:01", "a0:b1:c2:d3:e4:f5"});
    ASSERT_GT(tool, 0);
    ASSERT_EQ(WaitExit(tool, 10000), 0);
    ASSERT_TRUE(WaitForDatagrams(4));
    EXPECT_EQ(WaitExit(m_receiver, 5000), 0);
    m_receiver = -1;

    const std::vector<Datagram> got = ReadCapture(m_capture);
    ASSERT_EQ(got.size(), 4u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(ours[i]);
        const Datagram& mine = got[i];
        const Datagram& theirs = got[i + 2];
        ASSERT_EQ(theirs.hex.size(), 2 * 102u);
        ASSERT_EQ(mine.hex.size(), 2 * 108u);
        EXPECT_EQ(mine.hex.substr(0, 2 * 102), theirs.hex);
        EXPECT_EQ(mine.hex.substr(2 * 102), std::string(12, '0'));
        EXPECT_EQ(mine.ip, test::EnvOr("PX_WS_IP1"));
        EXPECT_EQ(mine.port, kWolPort);  // sent from the wake-on-LAN port itself
    }
}

TEST_F(WolNetnsTest, SendingStopsWhenThePortCannotBeBound) {
    PX_SKIP_UNLESS_TESTNET();
    int blocker = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(blocker, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(kWolPort);
    ASSERT_EQ(bind(blocker, reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);

    ASSERT_NO_FATAL_FAILURE(StartReceiver(1, 2));
    EXPECT_EQ(SendMagicPackets({"00-1B-2C-0A-FF-01", "00-1B-2C-0A-FF-02"}), 0);
    close(blocker);
    // Nothing may leave from some other port instead.
    EXPECT_EQ(WaitExit(m_receiver, 8000), 0);
    m_receiver = -1;
    EXPECT_TRUE(ReadCapture(m_capture).empty());
}

}  // namespace
}  // namespace px
