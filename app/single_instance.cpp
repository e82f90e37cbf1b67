// Single-instance lock file.
#include "app/single_instance.h"
#include "protocol/paths.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace px::app {

namespace {

std::string ReadLink(const std::string& path) {
    char buf[PATH_MAX + 1];
    ssize_t n = readlink(path.c_str(), buf, PATH_MAX);
    if (n <= 0)
        return std::string();
    buf[n] = '\0';
    return buf;
}

// First NUL-terminated entry of /proc/<pid>/cmdline; empty when unreadable.
std::string CommandOf(pid_t pid) {
    std::string path = "/proc/" + std::to_string(pid) + "/cmdline";
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::string();
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0)
        return std::string();
    buf[n] = '\0';
    return buf;
}

std::string BaseName(std::string path) {
    // A running executable that was replaced reads "<path> (deleted)".
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() &&
        path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string TempDirectory() {
    for (const char* name : {"TMPDIR", "TMP", "TEMP"}) {
        const char* v = getenv(name);
        if (v && *v)
            return v;
    }
    return "/tmp";
}

std::string LockFilePath() {
    return px::LockFolder(TempDirectory()) + "/" + kLockFileName;
}

pid_t ReadLockPid(const std::string& path) {
    // O_NONBLOCK: a FIFO planted under the name must not hang the start-up.
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat st;
    char buf[17];
    ssize_t n = -1;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        n = read(fd, buf, 16);
    close(fd);
    if (n <= 0)
        return 0;
    buf[n] = '\0';
    long long value = 0;
    for (ssize_t i = 0; i < n && std::isdigit(static_cast<unsigned char>(buf[i])); ++i) {
        value = value * 10 + (buf[i] - '0');
        if (value > INT_MAX)
            return 0;  // no process has such an id
    }
    return static_cast<pid_t>(value);
}

bool ProcessExists(pid_t pid) {
    if (pid <= 0)
        return false;
    return kill(pid, 0) == 0 || errno == EPERM;
}

std::string OwnExecutable() {
    return ReadLink("/proc/self/exe");
}

bool IsProgramInstance(pid_t pid, const std::string& ownExe) {
    if (pid <= 0 || pid == getpid())
        return false;
    if (!ProcessExists(pid))
        return false;
    std::string procDir = "/proc/" + std::to_string(pid);
    std::string exe = ReadLink(procDir + "/exe");
    // By program file name: a copy installed elsewhere, or a program file
    // replaced by a rebuild while it runs, is still this program.
    if (!exe.empty())
        return !ownExe.empty() && BaseName(exe) == BaseName(ownExe);
    // Another user's process: its executable link is closed to us, its command
    // line is not.
    std::string cmd = CommandOf(pid);
    if (cmd.empty()) {
        // A kernel thread or a process that just ended: not ours. Without
        // /proc at all, fall back to the plain existence test.
        struct stat st;
        return stat("/proc/self", &st) != 0;
    }
    return !ownExe.empty() && BaseName(cmd) == BaseName(ownExe);
}

LockCheck CheckLockFile(const std::string& path, const std::string& ownExe) {
    LockCheck result;
    result.pid = ReadLockPid(path);
    result.otherInstance = IsProgramInstance(result.pid, ownExe);
    return result;
}

bool WriteLockFile(const std::string& path, pid_t pid) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    struct stat st;
    // Truncate only after checking what was opened: never a device or FIFO.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ftruncate(fd, 0) == 0;
    if (ok) {
        std::string text = std::to_string(pid);
        ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    close(fd);
    return ok;
}

void RemoveLockFile(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return;
    if (S_ISREG(st.st_mode))
        unlink(path.c_str());
}

}  // namespace px::app
