// Program starts with argument vectors. Everything a child needs is prepared
// before fork(): the program runs several threads, so between fork and exec
// the child only calls async-signal-safe functions.
#include "ui/process_launch.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace px::app {

namespace {

bool IsExecutableFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Closes every descriptor from 3 up, so that the child holds neither the
// program's sockets (the discovery port stays free) nor its display connection.
void CloseInheritedFiles() {
#ifdef SYS_close_range
    if (syscall(SYS_close_range, 3u, ~0u, 0u) == 0)
        return;
#endif
    long max = sysconf(_SC_OPEN_MAX);
    if (max < 0 || max > 65536)
        max = 65536;
    for (long fd = 3; fd < max; ++fd) close(static_cast<int>(fd));
}

void SleepMs(long ms) {
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void ResetSignals() {
    // The child must not inherit a blocked SIGCHLD or ignored signals from
    // the GUI library.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    signal(SIGCHLD, SIG_DFL);
}

std::vector<char*> ArgvPointers(const std::vector<std::string>& argv) {
    std::vector<char*> ptrs;
    ptrs.reserve(argv.size() + 1);
    for (const std::string& a : argv) ptrs.push_back(const_cast<char*>(a.c_str()));
    ptrs.push_back(nullptr);
    return ptrs;
}

}  // namespace

std::string FindProgram(const std::string& program) {
    if (program.empty())
        return std::string();
    if (program.find('/') != std::string::npos)
        return IsExecutableFile(program) ? program : std::string();
    const char* path = getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (dir.empty())
            dir = ".";
        std::string candidate = dir + "/" + program;
        if (IsExecutableFile(candidate))
            return candidate;
        start = end + 1;
    }
    return std::string();
}

bool SpawnDetached(const std::vector<std::string>& argv) {
    if (argv.empty())
        return false;
    std::string exe = FindProgram(argv[0]);
    if (exe.empty())
        return false;
    std::vector<char*> args = ArgvPointers(argv);

    // The grandchild reports a failed exec through this pipe; a successful
    // exec closes it (close-on-exec) and the parent reads end-of-file.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return false;
    pid_t child = fork();
    if (child < 0) {
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (child == 0) {
        pid_t grandchild = fork();
        if (grandchild != 0)
            _exit(grandchild < 0 ? 1 : 0);
        ResetSignals();
        setsid();
        // Keep the report pipe open across the clean-up of descriptors.
        int keep = report[1];
        if (keep != 3) {
            dup3(keep, 3, O_CLOEXEC);
            keep = 3;
        }
#ifdef SYS_close_range
        if (syscall(SYS_close_range, 4u, ~0u, 0u) != 0)
#endif
        {
            for (int fd = 4; fd < 65536; ++fd) close(fd);
        }
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) {
            dup2(devnull, 0);
            if (devnull != 0)
                close(devnull);
        }
        execv(exe.c_str(), args.data());
        int err = errno;
        ssize_t ignored = write(keep, &err, sizeof err);
        (void)ignored;
        _exit(127);
    }
    close(report[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int err = 0;
    ssize_t n;
    do {
        n = read(report[0], &err, sizeof err);
    } while (n < 0 && errno == EINTR);
    close(report[0]);
    bool forked = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return forked && n == 0;
}

bool IsOpenableUrl(const std::string& url) {
    static const char* const kSchemes[] = {"http://", "https://", "ftp://", "smb://"};
    bool schemeOk = false;
    for (const char* s : kSchemes) {
        if (strncasecmp(url.c_str(), s, strlen(s)) == 0 && url.size() > strlen(s))
            schemeOk = true;
    }
    if (!schemeOk)
        return false;
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

std::vector<std::string> FileManagerCommand(const std::string& address, bool haveNautilus) {
    unsigned a, b, c, d;
    char tail;
    if (std::sscanf(address.c_str(), "%3u.%3u.%3u.%3u%c", &a, &b, &c, &d, &tail) != 4 || a > 255 ||
        b > 255 || c > 255 || d > 255 || address.size() > 15 ||
        address.find_first_not_of("0123456789.") != std::string::npos)
        return {};
    std::string url = "smb://" + address;
    if (haveNautilus)
        return {"nautilus", url};
    return {"xdg-open", url};
}

RelaunchPlan PlanRelaunch() {
    RelaunchPlan plan;
    int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char buf[257];
        ssize_t n = read(fd, buf, 256);
        close(fd);
        if (n > 0) {
            buf[n] = '\0';
            plan.argv0 = buf;  // first NUL-terminated entry
        }
    }
    plan.execPath = FindProgram(plan.argv0);
    if (plan.execPath.empty()) {
        char exe[PATH_MAX + 1];
        ssize_t n = readlink("/proc/self/exe", exe, PATH_MAX);
        if (n > 0) {
            exe[n] = '\0';
            plan.execPath = exe;
        }
    }
    if (plan.argv0.empty())
        plan.argv0 = plan.execPath;
    return plan;
}

bool StartRelaunch(const RelaunchPlan& plan) {
    if (plan.execPath.empty())
        return false;
    std::vector<std::string> argv{plan.argv0};
    std::vector<char*> args = ArgvPointers(argv);
    const char* exe = plan.execPath.c_str();
    pid_t parent = getpid();
    pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        ResetSignals();
        CloseInheritedFiles();
        // Once the parent has gone this child is re-parented; only then does
        // the new instance find the lock file stale.
        for (int i = 0; i < 600 && getppid() == parent; ++i) SleepMs(50);
        execv(exe, args.data());
        _exit(127);
    }
    return true;
}

}  // namespace px::app
