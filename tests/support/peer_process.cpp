/*
 * Runs the simulated fleet as a child process inside a LAN network namespace and talks to it
 * through files and a Unix socket in one temporary folder. Start writes the fleet file, forks `ip
 * netns exec` with the peer script and waits for its ready file. Control sends one JSON line on
 * the control socket and reads one reply line, and Patch and State are shorthands for it. The peer
 * appends JSON lines to a log file that Log, Received and Sent parse from m_logMark on, and
 * ClearLog moves that mark. The folder outlives Stop, so the log and stderr stay readable after
 * the peer ends, until the next Start replaces the folder.
 */
#include "peer_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace px::test {

namespace {

// Reads the file as binary; a file that cannot be opened yields an empty string.
std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool FileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

// Any lan other than 2 or 3 falls back to 1; for example, PeerProcess(0) and PeerProcess(5) both
// run in LAN 1.
PeerProcess::PeerProcess(int lan) : m_lan(lan == 2 || lan == 3 ? lan : 1) {}

PeerProcess::~PeerProcess() { Stop(); }

// Empty before the first Start, because the folder that holds the log does not exist yet.
std::string PeerProcess::LogPath() const { return m_dir ? m_dir->File("peer.jsonl") : ""; }

std::string PeerProcess::Stderr() const {
    return m_dir ? ReadWhole(m_dir->File("peer.stderr")) : "";
}

bool PeerProcess::Start(const nlohmann::json& fleet, const std::vector<std::string>& extraArgs,
                        int readyTimeoutMs) {
    // Stops any earlier peer first, so one object never owns two children; the old folder is
    // replaced only further down, once the environment checks pass.
    Stop();
    m_error.clear();
    m_logMark = 0;
    // The namespace name and the peer script path both come from the environment of the test
    // network; EnvOr counts an empty value as unset.
    std::string ns = EnvOr(("PX_NS_LAN" + std::to_string(m_lan)).c_str());
    std::string peer = EnvOr("PX_PEER");
    if (ns.empty() || peer.empty()) {
        m_error =
            "PX_NS_LAN" + std::to_string(m_lan) + " or PX_PEER unset (not in the test network)";
        return false;
    }
    m_dir = std::make_unique<TempDir>("pxpeer");
    std::string fleetPath = m_dir->Write("fleet.json", fleet.dump(2));
    std::string ready = m_dir->File("ready");
    std::string control = m_dir->File("control.sock");
    std::string python = EnvOr("PX_PYTHON", "python3");
    // The peer runs through `ip netns exec`, so it sees only the chosen namespace and uses
    // interface lan<N>; extraArgs come after the fixed options.
    std::vector<std::string> args = {
        "ip",      "netns",   "exec",      ns,
        python,    peer,      "--fleet",   fleetPath,
        "--log",   LogPath(), "--control", control,
        "--ready", ready,     "--iface",   "lan" + std::to_string(m_lan)};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());

    std::string errPath = m_dir->File("peer.stderr");
    std::string outPath = m_dir->File("peer.stdout");
    pid_t pid = ::fork();
    if (pid < 0) {
        m_error = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    // In the child, stdout and stderr go to files in the folder so that Stderr() can quote them
    // later; exit code 127 is reached only when execvp fails.
    if (pid == 0) {
        int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) ::dup2(out, 1);
        if (err >= 0) ::dup2(err, 2);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    m_pid = pid;
    // Polls every 20 ms until the ready file appears or the child has been reaped; a reap also
    // ends the wait, and m_pid = -1 tells the two cases apart.
    bool ok = WaitFor(
        [&] {
            if (FileExists(ready)) return true;
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return true;  // ended early; reported below
            }
            return false;
        },
        readyTimeoutMs, 20);
    // The early end is checked before the timeout, because WaitFor returned true for it.
    if (m_pid < 0) {
        m_error = "peer ended before it was ready: " + Stderr();
        return false;
    }
    if (!ok) {
        m_error = "peer not ready after " + std::to_string(readyTimeoutMs) + " ms: " + Stderr();
        // Kills the child that is still running but never became ready, so a failed Start leaves
        // no process behind.
        Stop();
        return false;
    }
    return true;
}

void PeerProcess::Stop() {
    // m_pid is -1 after any reap, so a second call, or a call on a peer that already ended by
    // itself, does nothing.
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    // Gives the peer up to 3 s to exit after SIGTERM, then sends SIGKILL and waits without a
    // timeout so that the child is reaped.
    bool gone = WaitFor([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; }, 3000, 20);
    if (!gone) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &status, 0);
    }
    m_pid = -1;
}

// Reaps the child when it has exited, so later calls and Stop see m_pid = -1.
bool PeerProcess::Running() {
    if (m_pid <= 0) return false;
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        return false;
    }
    return true;
}

nlohmann::json PeerProcess::Control(const nlohmann::json& request, int timeoutMs) {
    auto fail = [](const std::string& why) {
        return nlohmann::json{{"ok", false}, {"error", why}};
    };
    if (!m_dir) return fail("peer not started");
    std::string path = m_dir->File("control.sock");
    // SOCK_CLOEXEC keeps the descriptor out of programs started by a later fork and exec.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail("socket");
    struct timeval tv;
    // The same timeout bounds each send and each recv on its own, not the whole exchange; for
    // example, 2500 ms gives tv_sec 2 and tv_usec 500000.
    tv.tv_sec = timeoutMs / 1000;
    tv.tv_usec = (timeoutMs % 1000) * 1000;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    // A path longer than sun_path is cut short, and the zero-initialised sa supplies the
    // terminating zero.
    std::strncpy(sa.sun_path, path.c_str(), sizeof(sa.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return fail("connect " + path + ": " + std::strerror(errno));
    }
    std::string line = request.dump() + "\n";
    size_t off = 0;
    while (off < line.size()) {
        // MSG_NOSIGNAL turns a closed socket into an error return here instead of a SIGPIPE;
        // partial sends loop on the remaining bytes.
        ssize_t n = ::send(fd, line.data() + off, line.size() - off, MSG_NOSIGNAL);
        if (n <= 0) {
            ::close(fd);
            return fail("send");
        }
        off += static_cast<size_t>(n);
    }
    std::string reply;
    char buf[65536];
    // Reads until the first newline, or until the peer closes or the receive timeout hits;
    // anything after that newline is ignored.
    while (reply.find('\n') == std::string::npos) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        reply.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    size_t nl = reply.find('\n');
    if (nl == std::string::npos) return fail("no reply line");
    // Parsing with exceptions off turns bad input into a discarded value, which is checked next.
    auto parsed = nlohmann::json::parse(reply.substr(0, nl), nullptr, false);
    if (parsed.is_discarded()) return fail("unparsable reply: " + reply.substr(0, nl));
    return parsed;
}

nlohmann::json PeerProcess::Patch(const std::string& mac, const nlohmann::json& patch) {
    return Control({{"op", "patch"}, {"mac", mac}, {"patch", patch}});
}

nlohmann::json PeerProcess::State(const std::string& mac) {
    return Control({{"op", "state"}, {"mac", mac}});
}

std::vector<nlohmann::json> PeerProcess::Log() const {
    std::vector<nlohmann::json> entries;
    if (!m_dir) return entries;
    std::string text = ReadWhole(LogPath());
    // A log file shorter than the mark yields nothing instead of reading past its end.
    if (m_logMark > static_cast<long long>(text.size())) return entries;
    size_t pos = static_cast<size_t>(m_logMark);
    // Each complete line is one entry; a line that does not parse is skipped, and the position
    // still moves past it.
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) break;  // a line still being written
        auto j = nlohmann::json::parse(text.begin() + static_cast<long>(pos),
                                       text.begin() + static_cast<long>(nl), nullptr, false);
        if (!j.is_discarded()) entries.push_back(std::move(j));
        pos = nl + 1;
    }
    return entries;
}

static std::vector<nlohmann::json> Filter(const std::vector<nlohmann::json>& all, const char* dir,
                                          int command) {
    std::vector<nlohmann::json> out;
    for (const auto& e : all) {
        // An entry without a dir field compares as "" and never matches.
        if (e.value("dir", "") != dir) continue;
        // With command -1 (the default), every entry of that direction passes; otherwise cmd must
        // be a number equal to command, so Received(3) keeps only rx entries with cmd 3.
        if (command >= 0 && !(e.contains("cmd") && e["cmd"].is_number() && e["cmd"] == command))
            continue;
        out.push_back(e);
    }
    return out;
}

std::vector<nlohmann::json> PeerProcess::Received(int command) const {
    return Filter(Log(), "rx", command);
}

std::vector<nlohmann::json> PeerProcess::Sent(int command) const {
    return Filter(Log(), "tx", command);
}

void PeerProcess::ClearLog() {
    if (!m_dir) return;
    // The clear request goes to the peer only while it runs; the local mark moves either way.
    if (Running()) Control({{"op", "clear_log"}});
    // The peer may or may not truncate its file: remember where it ends now.
    std::string text = ReadWhole(LogPath());
    size_t lastNl = text.rfind('\n');
    // The mark sits just past the last complete line, so a half-written line is still returned by
    // Log once it is finished; with no newline at all the mark stays at 0.
    m_logMark = lastNl == std::string::npos ? 0 : static_cast<long long>(lastNl + 1);
}

std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> out;
    // An odd length cannot form whole bytes, so it yields an empty result, as any non-hex
    // character does below.
    if (hex.size() % 2) return {};
    auto nib = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = nib(hex[i]), lo = nib(hex[i + 1]);
        if (hi < 0 || lo < 0) return {};
        // Two hex digits make one byte: "1B" gives 1*16+11 = 27.
        out.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return out;
}

}  // namespace px::test
