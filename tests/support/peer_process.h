// Runs the simulated server fleet (tools/peer.py) in one of the LAN
// namespaces of the test network and talks to it: its datagram log and its
// control socket.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "test_support.h"

namespace px::test {

class PeerProcess {
public:
    // `lan` is 1, 2 or 3: the peer runs in $PX_NS_LAN<lan> on interface lan<lan>
    // (LAN 3 is the routed one of `testnet.sh --lans 3`).
    explicit PeerProcess(int lan = 1);
    ~PeerProcess();  // stops the peer
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // Writes `fleet` to a file, starts the peer and waits until it reports
    // that it listens. False (see Error()) when it could not be started.
    // `extraArgs` are appended to the peer's command line (e.g. {"--port", "9000"}).
    bool Start(const nlohmann::json& fleet, const std::vector<std::string>& extraArgs = {},
               int readyTimeoutMs = 15000);
    // SIGTERM, then SIGKILL after a grace period. Safe to call twice.
    void Stop();
    bool Running();
    pid_t Pid() const { return m_pid; }
    int Lan() const { return m_lan; }
    // Why Start failed, with what the peer wrote to stderr.
    const std::string& Error() const { return m_error; }
    std::string Stderr() const;
    std::string LogPath() const;

    // One request on the control socket; {"ok": false, "error": ...} when the
    // exchange fails.
    nlohmann::json Control(const nlohmann::json& request, int timeoutMs = 10000);
    nlohmann::json Patch(const std::string& mac, const nlohmann::json& patch);
    nlohmann::json State(const std::string& mac);

    // Every log entry written since the start or the last ClearLog(), in order.
    std::vector<nlohmann::json> Log() const;
    // Only received datagrams ("dir" = "rx"), optionally of one command.
    std::vector<nlohmann::json> Received(int command = -1) const;
    // Only sent datagrams ("dir" = "tx"), optionally of one command.
    std::vector<nlohmann::json> Sent(int command = -1) const;
    // Forgets the entries logged so far (locally and in the peer).
    void ClearLog();

private:
    int m_lan;
    std::unique_ptr<TempDir> m_dir;
    pid_t m_pid = -1;
    std::string m_error;
    long long m_logMark = 0;  // byte offset in the log file where Log() starts
};

// Bytes of a hex text ("0a1B..."); empty on malformed input.
std::vector<uint8_t> FromHex(const std::string& hex);

}  // namespace px::test
