// Look-ups of the diagnosis: /proc, /sys and the firewall tools.
#include "cli/doctor_checks.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

// Passed to posix_spawn so the child runs with this process's environment.
extern char** environ;

namespace px::cli {

namespace {

// Returns an empty string when the file cannot be opened or read.
std::string ReadSmallFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Each char goes through unsigned char so that bytes above 127 never reach tolower as negative
// values.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Output lines of a program started with an argument vector (stderr to
// /dev/null), ended after `limitMs`; false when it could not be started or
// exited with a failure.
bool ProgramLines(const std::vector<std::string>& argv, int limitMs,
                  std::vector<std::string>* lines) {
    // posix_spawn does not search PATH, so argv[0] must be a full path. The access check rejects a
    // missing or non-executable program before the pipe is made.
    if (::access(argv[0].c_str(), X_OK) != 0) return false;
    int fds[2];
    // O_CLOEXEC keeps both pipe ends out of the child except the write end duplicated onto its
    // descriptor 1, since dup2 clears the flag there.
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0].c_str(), &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    // The parent closed its write end first, so the read below sees end of file once the child's
    // standard output closes.
    if (rc != 0) {
        ::close(fds[0]);
        return false;
    }
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    char buf[4096];
    // Output is capped at 1 MiB. Each pass recomputes the time left, so limitMs bounds the whole
    // read rather than each poll.
    while (out.size() < (1u << 20)) {
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        deadline - std::chrono::steady_clock::now())
                                        .count());
        if (left <= 0) break;
        pollfd p{fds[0], POLLIN, 0};
        // A timeout or a poll error ends the reading the same way as end of file.
        if (::poll(&p, 1, left) <= 0) break;
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    ::kill(pid, SIGKILL);  // no effect when it has ended already
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child still running at the deadline dies by SIGKILL and did not exit, so it counts as
    // failed. The lines read so far are still returned.
    bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines->push_back(line);
    return ok;
}

}  // namespace

// The header line is skipped. local_address is hex address, ":", hex port, so "00000000:0035"
// gives port 0x35 = 53. Lines with fewer than ten fields or no colon are skipped, and inode 0 is
// never recorded.
std::vector<unsigned long> UdpPortInodes(const std::string& procNetUdp, int port) {
    std::vector<unsigned long> inodes;
    std::istringstream in(procNetUdp);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
        std::istringstream fields(line);
        std::string sl, local, remote, st, queues, timer, retr, uid, timeout, inode;
        if (!(fields >> sl >> local >> remote >> st >> queues >> timer >> retr >> uid >> timeout >>
              inode))
            continue;
        size_t colon = local.find(':');
        if (colon == std::string::npos) continue;
        long p = std::strtol(local.c_str() + colon + 1, nullptr, 16);
        if (p != port) continue;
        unsigned long ino = std::strtoul(inode.c_str(), nullptr, 10);
        if (ino != 0) inodes.push_back(ino);
    }
    return inodes;
}

// Every numeric /proc entry's fd directory is searched. A process is listed once, at its first
// descriptor linking to "socket:[N]" with N among the inodes, in readdir order.
std::vector<PortHolder> ProcessesHolding(const std::vector<unsigned long>& inodes) {
    std::vector<PortHolder> holders;
    if (inodes.empty()) return holders;
    DIR* proc = ::opendir("/proc");
    if (!proc) return holders;
    const pid_t self = ::getpid();
    while (dirent* e = ::readdir(proc)) {
        if (!std::isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
        pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid == self) continue;
        std::string fdDir = std::string("/proc/") + e->d_name + "/fd";
        DIR* fds = ::opendir(fdDir.c_str());
        if (!fds) continue;  // another user's process, or gone
        bool holds = false;
        while (dirent* f = ::readdir(fds)) {
            if (f->d_name[0] == '.') continue;
            char target[128];
            // One byte is kept back for the terminating zero. A longer link is truncated, which a
            // "socket:[N]" target never needs.
            ssize_t n = ::readlinkat(::dirfd(fds), f->d_name, target, sizeof target - 1);
            if (n <= 0) continue;
            target[n] = 0;
            unsigned long ino = 0;
            if (std::sscanf(target, "socket:[%lu]", &ino) == 1 &&
                std::find(inodes.begin(), inodes.end(), ino) != inodes.end()) {
                holds = true;
                break;
            }
        }
        ::closedir(fds);
        if (!holds) continue;
        // The trailing newline of comm is stripped. An unreadable comm gives an empty name.
        std::string comm = ReadSmallFile(std::string("/proc/") + e->d_name + "/comm");
        while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\r')) comm.pop_back();
        holders.push_back({pid, comm});
    }
    ::closedir(proc);
    return holders;
}

// connect on a UDP socket sends nothing; it only has the kernel choose a route, so its errno shows
// whether a broadcast could leave. SO_BROADCAST is set first because connecting to the broadcast
// address is otherwise refused with EACCES.
int BroadcastRouteError(int port) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    int err = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 ? 0 : errno;
    ::close(fd);
    return err;
}

long long InterfaceTxPackets(const std::string& ifname) {
    // An empty name, a name containing "/", and one starting with "." are rejected, so names such
    // as ".." or "a/b" cannot reach outside /sys/class/net/NAME.
    if (ifname.empty() || ifname.find('/') != std::string::npos || ifname[0] == '.') return -1;
    std::string text = ReadSmallFile("/sys/class/net/" + ifname + "/statistics/tx_packets");
    if (text.empty()) return -1;
    return std::atoll(text.c_str());
}

std::vector<std::string> FirewallLinesOfInterest(const std::vector<std::string>& listing,
                                                 int port) {
    std::vector<std::string> keep;
    const std::string portText = std::to_string(port);
    for (const auto& raw : listing) {
        std::string l = Lower(raw);
        bool namesPort = false;
        // Each occurrence must have no digit on either side. With port 80, "dport 80" and "80,"
        // match, but "8080" and "800" do not; one bounded match is enough.
        for (size_t at = l.find(portText); at != std::string::npos; at = l.find(portText, at + 1)) {
            bool before = at == 0 || !std::isdigit(static_cast<unsigned char>(l[at - 1]));
            size_t end = at + portText.size();
            bool after = end >= l.size() || !std::isdigit(static_cast<unsigned char>(l[end]));
            if (before && after) namesPort = true;
        }
        // Matching runs on the lowercased text, so "DROP" counts. Input policies covered below
        // include nft's "policy drop;" line inside an input chain, iptables-save's ":INPUT DROP
        // [0:0]", and "-P INPUT DROP".
        bool drops = l.find("drop") != std::string::npos || l.find("reject") != std::string::npos;
        // Chain policies ("-P INPUT DROP", "policy drop") and udp drops matter too.
        bool inputPolicy = drops && (l.find("input") != std::string::npos) &&
                           (l.find("policy") != std::string::npos || l.rfind("-p input", 0) == 0 ||
                            l.rfind(":input", 0) == 0);
        bool udpDrop = drops && l.find("udp") != std::string::npos;
        if (namesPort || inputPolicy || udpDrop) {
            // The kept line is in its original case with leading blanks removed. A line that is
            // all blanks is kept unchanged.
            std::string t = raw;
            size_t b = t.find_first_not_of(" \t");
            keep.push_back(b == std::string::npos ? t : t.substr(b));
        }
    }
    return keep;
}

// The nft paths are tried first, each with a 3-second limit. The first that exits with 0 decides
// the report, even with no lines of interest, and iptables-save is then not tried. If nothing
// runs, readable stays false and tool stays empty.
FirewallReport ReadFirewall(int port) {
    FirewallReport report;
    static const char* const kNft[] = {"/usr/sbin/nft", "/sbin/nft", "/usr/bin/nft"};
    static const char* const kIpt[] = {"/usr/sbin/iptables-save", "/sbin/iptables-save",
                                       "/usr/bin/iptables-save"};
    for (const char* nft : kNft) {
        std::vector<std::string> lines;
        if (ProgramLines({nft, "list", "ruleset"}, 3000, &lines)) {
            report.readable = true;
            report.tool = "nft";
            report.lines = FirewallLinesOfInterest(lines, port);
            return report;
        }
    }
    for (const char* ipt : kIpt) {
        std::vector<std::string> lines;
        if (ProgramLines({ipt}, 3000, &lines)) {
            report.readable = true;
            report.tool = "iptables";
            report.lines = FirewallLinesOfInterest(lines, port);
            return report;
        }
    }
    return report;
}

}  // namespace px::cli
