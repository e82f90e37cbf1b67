/*
 * Lists a server's SMB disk shares by running smbclient and parsing its "-g" lines, and mounts one
 * share on a local directory by running mount with a credentials file. Every address, share name,
 * path, user and password is checked before any program starts. CheckMountTarget separately
 * decides whether a directory can take a mount, reading the mountinfo table to spot existing mount
 * points. MountShare creates a CredentialsFile, then runs mount through RunCollecting.
 * RunCollecting starts the program in its own process group and gathers its combined output under
 * a deadline and a cancel flag. The file and its directory are removed when MountShare returns.
 */
#include "shares/core/share_core.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "protocol/host_utils.h"
#include "protocol/secure_clear.h"

// Handed to posix_spawnp so the started program inherits this process's environment, PATH
// included.
extern char** environ;

namespace px {

namespace {

// Applied to the user, password and path given to mount; a CR, LF or NUL in the user or password
// would split the username=/password= lines of the credentials file.
bool HasLineBreak(const std::string& s) {
    return s.find_first_of("\r\n") != std::string::npos || s.find('\0') != std::string::npos;
}

// A private directory holding one credentials file; both are removed when
// the object goes, whatever happened in between.
class CredentialsFile {
public:
    // On any failure Path() is left empty, which MountShare treats as a refusal; m_dir stays set
    // so the destructor still removes the directory, which mkdtemp creates with mode 0700.
    CredentialsFile(const std::string& user, const std::string& password) {
        const char* base = getenv("TMPDIR");
        // An unset or empty TMPDIR falls back to /tmp, giving "/tmp/pxmount.XXXXXX", whose six X's
        // mkdtemp replaces.
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/pxmount.XXXXXX";
        // mkdtemp rewrites the template in place, so it needs a writable NUL-terminated buffer
        // rather than the string's const data.
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data()))
            return;
        m_dir = buf.data();
        m_path = m_dir + "/credentials";
        // O_EXCL and O_NOFOLLOW make the open fail if anything, a symbolic link included, already
        // exists at that name.
        int fd = open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            m_path.clear();
            return;
        }
        // The mode must not depend on the umask.
        fchmod(fd, 0600);
        std::string text = "username=" + user + "\npassword=" + password + "\n";
        // A short write counts as failure; the text holding the password is cleared before the
        // result is used.
        bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        SecureClear(text);
        // close is evaluated first, so the descriptor is closed even when the write already
        // failed.
        ok = close(fd) == 0 && ok;
        if (!ok) {
            unlink(m_path.c_str());
            m_path.clear();
        }
    }
    // The file goes first because rmdir removes only an empty directory.
    ~CredentialsFile() {
        if (!m_path.empty())
            unlink(m_path.c_str());
        if (!m_dir.empty())
            rmdir(m_dir.c_str());
    }
    CredentialsFile(const CredentialsFile&) = delete;
    CredentialsFile& operator=(const CredentialsFile&) = delete;

    const std::string& Path() const { return m_path; }

private:
    std::string m_dir;
    std::string m_path;
};

// Ends the process group `pid` leads (the program and whatever it started):
// SIGTERM, a short grace, then SIGKILL for anything left; reaps `pid`.
void EndProcessGroup(pid_t pid, int* status) {
    // A negative pid addresses the whole group; RunCollecting makes the child its group's leader,
    // so the group id equals pid. The loop below polls every 20 ms for at most 500 ms.
    kill(-pid, SIGTERM);
    const auto grace = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    pid_t done = 0;
    while ((done = waitpid(pid, status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < grace)
        usleep(20 * 1000);
    // Children of the program may outlive it: the group goes whole.
    kill(-pid, SIGKILL);
    // A non-zero result means the leader was already reaped; otherwise block until the killed
    // leader is reaped, retrying when a signal interrupts the wait.
    if (done == 0) {
        while (waitpid(pid, status, 0) < 0 && errno == EINTR) {
        }
    }
}

// Runs argv in a process group of its own, with standard output and error
// into one pipe and standard input from /dev/null; collects everything
// written until the program ends. When `timeoutSeconds` passed or *cancel
// was set, the group is ended (see EndProcessGroup). Yields the exit status,
// or -1 (not started, ended by a signal, timed out or cancelled).
int RunCollecting(const std::vector<std::string>& argv, std::string* output, bool* started,
                  int timeoutSeconds, const std::atomic<bool>* cancel, bool* cancelled) {
    *started = false;
    // O_CLOEXEC keeps both ends out of the child; the dup2 copies onto descriptors 1 and 2 do not
    // carry the flag, so mount still writes into the pipe.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&fa, fds[1], STDERR_FILENO);
    // Closes descriptors 3 and above in the child, so only standard input, output and error reach
    // the program.
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child's pid its group id, which EndProcessGroup relies on.
    posix_spawnattr_setpgroup(&attr, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &fa, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    // The parent drops its write end so that read returns end of file once the program and
    // everything it started have closed theirs.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return -1;
    }
    *started = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    char block[255];
    bool stopped = false;
    for (;;) {
        if (cancel && cancel->load()) {
            *cancelled = true;
            stopped = true;
            break;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) {
            stopped = true;
            break;
        }
        // Short steps: a cancel is seen within 100 ms.
        pollfd p = {fds[0], POLLIN, 0};
        // Waits at most 100 ms per step: with 250 ms left the wait is 100 ms, with 40 ms left it
        // is 40 ms.
        int r = poll(&p, 1, static_cast<int>(std::min<long long>(left, 100)));
        if (r < 0 && errno != EINTR)
            break;
        // A poll timeout or interrupted poll loops back to recheck the cancel flag and the
        // deadline.
        if (r <= 0)
            continue;
        ssize_t n = read(fds[0], block, sizeof block);
        if (n > 0) {
            output->append(block, static_cast<size_t>(n));
            continue;
        }
        // End of file means the program closed its output; any other read error also ends the
        // loop, and then the program is waited for normally, not killed.
        if (n == 0 || errno != EINTR)
            break;
    }
    close(fds[0]);
    int status = 0;
    // A stopped run yields -1 even if the program exited on its own during the grace period.
    if (stopped) {
        EndProcessGroup(pid, &status);
        return -1;
    }
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

}  // namespace

bool IsPlainIpv4(const std::string& text) {
    in_addr a{};
    return !text.empty() && text.size() <= 15 &&
           text.find_first_not_of("0123456789.") == std::string::npos &&
           inet_pton(AF_INET, text.c_str(), &a) == 1;
}

std::vector<std::string> ShareListArgv(const std::string& address) {
    return {"smbclient", "-L", address, "-N", "-g"};
}

// For "Disk|public|Shared files" the name is "public"; a line with no second bar takes everything
// after the first. The prefix test also drops names like "IPC$x".
std::vector<std::string> ParseShareList(const std::vector<std::string>& lines) {
    std::vector<std::string> shares;
    for (const auto& line : lines) {
        if (line.compare(0, 4, "Disk") != 0)
            continue;
        size_t a = line.find('|');
        if (a == std::string::npos)
            continue;
        size_t b = line.find('|', a + 1);
        std::string name = line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
        if (name.empty() || name.compare(0, 4, "IPC$") == 0)
            continue;
        shares.push_back(name);
    }
    return shares;
}

// Runs nothing for an address that is not plain IPv4.
std::vector<std::string> ListShares(const std::string& address, const std::string& title,
                                    IProgressDisplay* progress, int idleSeconds) {
    if (!IsPlainIpv4(address))
        return {};
    std::vector<std::string> lines;
    ReadProgramOutput(ShareListArgv(address), title, std::string(), &lines, idleSeconds, progress);
    return ParseShareList(lines);
}

// Only a backslash followed by three octal digits, the first 0 to 3 so the value fits a byte, is
// decoded: "a\040b" gives "a b", while "\9" or a trailing "\04" stays as written.
std::string UnescapeMountInfo(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' &&
            field[i + 1] <= '3' && field[i + 2] >= '0' && field[i + 2] <= '7' &&
            field[i + 3] >= '0' && field[i + 3] <= '7') {
            out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                            (field[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

bool IsMountPoint(const std::string& path, const std::string& mountInfoFile) {
    char resolved[PATH_MAX];
    // If realpath fails, for instance for a missing path, the text is compared as given.
    std::string target = realpath(path.c_str(), resolved) ? std::string(resolved) : path;
    std::ifstream in(mountInfoFile);
    std::string line;
    while (std::getline(in, line)) {
        // id parent major:minor root mount-point ...
        std::istringstream s(line);
        std::string id, parent, dev, root, point;
        // Lines with fewer than five fields are skipped; the fifth is the escaped mount point.
        if (!(s >> id >> parent >> dev >> root >> point))
            continue;
        if (UnescapeMountInfo(point) == target)
            return true;
    }
    return false;
}

MountTarget CheckMountTarget(const std::string& path, const std::string& mountInfoFile) {
    if (IsMountPoint(path, mountInfoFile))
        return MountTarget::MountPoint;
    DIR* d = opendir(path.c_str());
    if (!d)
        return MountTarget::Unreadable;
    MountTarget result = MountTarget::Usable;
    // readdir returns null both at the end and on error; only errno, cleared here, tells them
    // apart.
    errno = 0;
    while (dirent* e = readdir(d)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
            result = MountTarget::NotEmpty;
            break;
        }
    }
    // An error counts only if no entry was seen before it.
    if (result == MountTarget::Usable && errno != 0)
        result = MountTarget::Unreadable;
    closedir(d);
    return result;
}

// Bytes from 0x80 up are allowed, so UTF-8 names pass.
bool IsAcceptableShareName(const std::string& share) {
    if (share.empty())
        return false;
    for (unsigned char c : share)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\')
            return false;
    return true;
}

std::string MountUserName(const std::string& user) {
    return user.empty() ? std::string(" ") : user;
}

std::vector<std::string> MountArgv(const std::string& address, const std::string& share,
                                   const std::string& path, const std::string& credentialsFile) {
    // Each piece is a single argv element, so blanks in the share or path need no quoting.
    return {"mount", "-t", "cifs", "//" + address + "/" + share, path,
            "-o", "credentials=" + credentialsFile};
}

MountOutcome MountShare(const std::string& address, const std::string& share,
                        const std::string& path, const std::string& user,
                        const std::string& password, int timeoutSeconds,
                        const std::atomic<bool>* cancel) {
    // The defaults (not ok, not started, status -1) are what a refusal returns.
    MountOutcome out;
    if (!IsPlainIpv4(address) || !IsAcceptableShareName(share) || path.empty() ||
        path[0] != '/' || HasLineBreak(path) || HasLineBreak(user) || HasLineBreak(password))
        return out;
    CredentialsFile credentials(MountUserName(user), password);
    if (credentials.Path().empty())
        return out;
    out.exitStatus = RunCollecting(MountArgv(address, share, path, credentials.Path()),
                                   &out.output, &out.started, timeoutSeconds, cancel,
                                   &out.cancelled);
    // Any output at all counts as failure, even with exit status 0.
    out.ok = out.started && out.output.empty() && out.exitStatus == 0;
    return out;
}

}  // namespace px
