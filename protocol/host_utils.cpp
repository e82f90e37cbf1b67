#include "host_utils.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace px {

namespace {

constexpr int kRunPollMs = 500;
constexpr int kRunStep = 5;
constexpr int kReadStep = 7;
constexpr size_t kReadBlock = 1024;

// Standard input and output of a child: a pipe end, /dev/null, or inherited.
enum class Stdio { Inherit, Null, Pipe };

void WriteError(const char* text) {
    // Only async-signal-safe calls may run in the child of a threaded process.
    ssize_t n = write(STDERR_FILENO, text, strlen(text));
    (void)n;
}

// Forks and executes argv. The child gets stdin/stdout as asked, stderr
// inherited unless `quiet`, no other descriptor of ours, and (when asked) a
// process group of its own so that a give-up can end it with its children.
pid_t Spawn(const std::vector<std::string>& argv, Stdio in, Stdio out, bool quiet, bool newGroup,
            int* writeFd, int* readFd) {
    if (writeFd)
        *writeFd = -1;
    if (readFd)
        *readFd = -1;
    if (argv.empty() || argv[0].empty())
        return -1;

    // Everything the child needs is prepared before the fork.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    int inPipe[2] = {-1, -1};
    int outPipe[2] = {-1, -1};
    auto closeAll = [&]() {
        for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1]})
            if (fd >= 0)
                close(fd);
    };
    if (in == Stdio::Pipe && pipe2(inPipe, O_CLOEXEC) != 0)
        return -1;
    if (out == Stdio::Pipe && pipe2(outPipe, O_CLOEXEC) != 0) {
        closeAll();
        return -1;
    }

    pid_t pid = fork();
    if (pid < 0) {
        closeAll();
        return -1;
    }
    if (pid == 0) {
        if (newGroup)
            setpgid(0, 0);
        int devNull = -1;
        if (in == Stdio::Null || out == Stdio::Null || quiet)
            devNull = open("/dev/null", O_RDWR);
        if (in == Stdio::Pipe)
            dup2(inPipe[0], STDIN_FILENO);
        if (in == Stdio::Null && devNull >= 0)
            dup2(devNull, STDIN_FILENO);
        if (out == Stdio::Pipe)
            dup2(outPipe[1], STDOUT_FILENO);
        if (out == Stdio::Null && devNull >= 0)
            dup2(devNull, STDOUT_FILENO);
        if (quiet && devNull >= 0)
            dup2(devNull, STDERR_FILENO);
        // Sockets and files of the program stay with the program.
        close_range(3, ~0U, 0);
        execvp(args[0], args.data());
        WriteError("execl: cannot run the command\n");
        _exit(1);
    }

    if (in == Stdio::Pipe) {
        close(inPipe[0]);
        if (writeFd)
            *writeFd = inPipe[1];
        else
            close(inPipe[1]);  // the child reads end of file at once
    }
    if (out == Stdio::Pipe) {
        close(outPipe[1]);
        if (readFd)
            *readFd = outPipe[0];
        else
            close(outPipe[0]);
    }
    return pid;
}

std::vector<std::string> ShellArgv(const std::string& commandLine) {
    return {"/bin/sh", "-c", commandLine};
}

// Collects a child that may still be running without blocking the caller.
void ReapLater(pid_t pid) {
    if (pid <= 0)
        return;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) != 0)
        return;
    std::thread([pid]() {
        int st = 0;
        while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

}  // namespace

int PingHost(const std::string& host, PingResult* result, int timeoutMs) {
    if (result)
        result->reachable = false;
    if (host.empty())
        return 0;
    std::vector<std::string> argv = {"ping", "-n", "-q", "-c", "1"};
    if (timeoutMs > 0) {
        argv.push_back("-W");
        argv.push_back(std::to_string((timeoutMs + 999) / 1000));
    }
    // "--" ends the options: a host text starting with "-" stays a host.
    argv.push_back("--");
    argv.push_back(host);
    pid_t pid = Spawn(argv, Stdio::Null, Stdio::Null, true, false, nullptr, nullptr);
    if (pid < 0)
        return 0;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return 0;
    }
    bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (result)
        result->reachable = ok;
    return ok ? 1 : 0;
}

pid_t StartProgram(const std::vector<std::string>& argv, int* writeFd, int* readFd) {
    return Spawn(argv, Stdio::Pipe, Stdio::Pipe, false, true, writeFd, readFd);
}

pid_t StartShellCommand(const std::string& commandLine, int* writeFd, int* readFd) {
    return StartProgram(ShellArgv(commandLine), writeFd, readFd);
}

int RunProgram(const std::vector<std::string>& argv, const std::string& title,
               const std::string& message, int polls, IProgressDisplay* progress) {
    if (progress)
        progress->Open(title, message);
    int result = -1;
    pid_t pid = Spawn(argv, Stdio::Null, Stdio::Inherit, false, false, nullptr, nullptr);
    if (pid > 0) {
        int value = 0;
        int made = 0;
        for (;;) {
            value = (value + kRunStep) % 100;
            if (progress)
                progress->Update(value);
            int status = 0;
            pid_t r = waitpid(pid, &status, WNOHANG);
            if (r == pid || (r < 0 && errno != EINTR)) {
                result = 0;
                break;
            }
            if (made >= polls)
                break;
            ++made;
            usleep(kRunPollMs * 1000);
        }
        if (result != 0)
            ReapLater(pid);
    }
    if (progress) {
        progress->Update(100);
        progress->Close();
    }
    return result;
}

int RunShellCommand(const std::string& commandLine, const std::string& title,
                    const std::string& message, int polls, IProgressDisplay* progress) {
    return RunProgram(ShellArgv(commandLine), title, message, polls, progress);
}

void SplitCompleteLines(const char* data, size_t len, std::string* pending,
                        std::vector<std::string>* lines) {
    pending->append(data, len);
    size_t start = 0;
    for (;;) {
        size_t lf = pending->find('\n', start);
        if (lf == std::string::npos)
            break;
        if (lines)
            lines->push_back(pending->substr(start, lf - start));
        start = lf + 1;
    }
    pending->erase(0, start);
}

void ReadProgramOutput(const std::vector<std::string>& argv, const std::string& title,
                       const std::string& message, std::vector<std::string>* lines, int idleSeconds,
                       IProgressDisplay* progress) {
    if (progress)
        progress->Open(title, message);
    int fd = -1;
    pid_t pid = Spawn(argv, Stdio::Pipe, Stdio::Pipe, false, true, nullptr, &fd);
    if (pid < 0) {
        if (progress)
            progress->Close();
        return;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);

    std::string pending;
    char block[kReadBlock];
    int value = 0;
    int idle = 0;
    bool output = false;
    bool ended = false;
    // Output is read until the command closes it; bursts that come apart in
    // time are all collected. More than idleSeconds without anything new ends
    // the wait, before and after the first output alike.
    while (!ended) {
        pollfd p = {fd, POLLIN, 0};
        int r = poll(&p, 1, 1000);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (r == 0) {
            if (!output) {
                value = (value + kReadStep) % 100;
                if (progress)
                    progress->Update(value);
            }
            if (++idle > idleSeconds)
                break;
            continue;
        }
        if (!output) {
            output = true;
            if (progress)
                progress->Update(100);
        }
        idle = 0;
        for (;;) {
            ssize_t n = read(fd, block, sizeof block);
            if (n > 0) {
                SplitCompleteLines(block, static_cast<size_t>(n), &pending, lines);
                continue;
            }
            if (n == 0)
                ended = true;  // end of output
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                ended = true;
            break;
        }
    }
    close(fd);
    if (!ended)
        kill(-pid, SIGTERM);  // gave up waiting: end the command and its children
    ReapLater(pid);
    if (progress)
        progress->Close();
}

void ReadCommandOutput(const std::string& commandLine, const std::string& title,
                       const std::string& message, std::vector<std::string>* lines, int idleSeconds,
                       IProgressDisplay* progress) {
    ReadProgramOutput(ShellArgv(commandLine), title, message, lines, idleSeconds, progress);
}

}  // namespace px
