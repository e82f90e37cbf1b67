// Child-process runner for the pelnix-cli tests.
#include "cli_runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "test_support.h"

namespace px::test {

// Parses without exceptions, so stdout that is not valid JSON gives a discarded value instead of
// throwing, and a test can compare or inspect it without a try block.
nlohmann::json CliRun::Json() const {
    return nlohmann::json::parse(out, nullptr, false);
}

// PELNIX_BINARY_DIR is a compile-time definition, so the path is fixed when the test is built.
// execv does not search PATH and needs this full path.
std::string CliPath() { return std::string(PELNIX_BINARY_DIR) + "/bin/pelnix-cli"; }

CliRun RunCli(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
              int timeoutMs, const std::function<void(pid_t)>& whileRunning) {
    CliRun run;
    int outPipe[2], errPipe[2];
    // Both pipes are close-on-exec, so the parent's read ends never reach the child program. On
    // failure the run comes back with exit -1 and empty output.
    if (pipe2(outPipe, O_CLOEXEC) != 0) return run;
    if (pipe2(errPipe, O_CLOEXEC) != 0) return run;
    std::vector<std::string> argv = {CliPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t pid = fork();
    if (pid == 0) {
        setsid();  // no controlling terminal: nothing can be asked interactively
        // dup2 clears close-on-exec on descriptors 1 and 2. After execv, these copies are the
        // child's only write ends of the pipes.
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        // stdin comes from /dev/null, so any read by the program sees end of file at once instead
        // of blocking.
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, 0);
        // An empty value unsets the variable, so a variable can never be set to the empty string
        // through `env`.
        for (const auto& [k, v] : env) {
            if (v.empty())
                unsetenv(k.c_str());
            else
                setenv(k.c_str(), v.c_str(), 1);
        }
        std::vector<char*> a;
        for (auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        execv(a[0], a.data());
        // `_exit` skips the atexit handlers and stdio buffers copied from the parent. A program
        // that could not be started shows up as exit 127.
        _exit(127);
    }
    // The parent must drop its write ends, or read would never return 0 and the loop would run
    // until the deadline. This happens before the fork check so the descriptors are closed on that
    // path too.
    close(outPipe[1]);
    close(errPipe[1]);
    if (pid < 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        return run;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool outOpen = true, errOpen = true;
    char buf[8192];
    while (outOpen || errOpen) {
        if (std::chrono::steady_clock::now() > deadline) break;
        // poll ignores negative descriptors, so a stream that has ended drops out while the other
        // is still watched. The 20 ms poll timeout paces the loop and the callback.
        pollfd fds[2] = {{outOpen ? outPipe[0] : -1, POLLIN, 0}, {errOpen ? errPipe[0] : -1, POLLIN, 0}};
        poll(fds, 2, 20);
        // revents also reports POLLHUP and errors. In those cases read returns 0 or -1, which
        // marks the stream as finished.
        if (fds[0].revents) {
            ssize_t n = read(outPipe[0], buf, sizeof buf);
            if (n > 0) run.out.append(buf, static_cast<size_t>(n));
            else outOpen = false;
        }
        if (fds[1].revents) {
            ssize_t n = read(errPipe[0], buf, sizeof buf);
            if (n > 0) run.err.append(buf, static_cast<size_t>(n));
            else errOpen = false;
        }
        if (whileRunning) whileRunning(pid);
    }
    close(outPipe[0]);
    close(errPipe[0]);
    int status = 0;
    // Once both streams have closed, the child gets 5000 ms to be reaped. If the deadline ended
    // the loop with a stream still open, the budget is 0, so it is killed almost at once.
    bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; },
                         outOpen || errOpen ? 0 : 5000);
    if (!ended) {
        // The blocking waitpid reaps the killed child. run.exit stays -1, as it does for a child
        // that died from a signal.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return run;
    }
    run.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::vector<std::string> AllCommandLines() {
    std::vector<std::string> lines;
    DIR* d = opendir("/proc");
    if (!d) return lines;
    while (dirent* e = readdir(d)) {
        // Only the numeric entries of /proc are process directories. Kernel threads have an empty
        // cmdline, so some lines are empty.
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        std::string text = ReadFile(std::string("/proc/") + e->d_name + "/cmdline");
        // Arguments end in NUL, so "a\0b\0" becomes "a b " with a trailing blank.
        for (char& c : text)
            if (c == '\0') c = ' ';
        lines.push_back(text);
    }
    closedir(d);
    return lines;
}

std::string SchemaProblems(const nlohmann::json& j, const nlohmann::json& schema) {
    // A value that is not an object gives this one problem, and no keys are checked.
    if (!j.is_object()) return "not an object; ";
    std::string problems;
    for (auto it = schema.begin(); it != schema.end(); ++it) {
        if (!j.contains(it.key())) {
            problems += "missing " + it.key() + "; ";
            continue;
        }
        const auto& v = j[it.key()];
        // Each schema value must be a string, or get<std::string> throws.
        std::string allowed = it.value().get<std::string>();
        bool ok = false;
        std::istringstream kinds(allowed);
        // Splits on '|'. For example, 3 checked against "string|null" matches neither kind and
        // adds "k is not string|null; ". An unknown kind name matches nothing.
        for (std::string kind; std::getline(kinds, kind, '|');) {
            ok = ok || (kind == "string" && v.is_string()) || (kind == "number" && v.is_number()) ||
                 (kind == "boolean" && v.is_boolean()) || (kind == "array" && v.is_array()) ||
                 (kind == "object" && v.is_object()) || (kind == "null" && v.is_null());
        }
        if (!ok) problems += it.key() + " is not " + allowed + "; ";
    }
    // This second pass makes the check exact both ways: keys the schema lacks are reported as well
    // as keys the object lacks.
    for (auto it = j.begin(); it != j.end(); ++it)
        if (!schema.contains(it.key())) problems += "unexpected " + it.key() + "; ";
    return problems;
}

}  // namespace px::test
