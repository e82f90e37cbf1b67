// Small services on the local computer: a reachability test by ping, a runner
// for commands with a turning progress display, and a reader that collects a
// command's output lines.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "engine_ui.h"

namespace px {

struct PingResult {
    bool reachable = false;
};

// Sends one echo request to `host` (the system ping, run with an argument
// vector, so the text cannot reach a shell). timeoutMs 0 keeps ping's own
// time-out. Yields 1 and sets result->reachable when the host answered, else 0.
int PingHost(const std::string& host, PingResult* result, int timeoutMs = 0);

// Starts `argv` (argv[0] looked up in PATH) with its standard input fed by
// *writeFd and its standard output read from *readFd; either out pointer may
// be null, and the end it would receive is closed. The child runs in a process
// group of its own. Yields the child's process id, or -1.
pid_t StartProgram(const std::vector<std::string>& argv, int* writeFd, int* readFd);
// StartProgram of "/bin/sh -c commandLine".
pid_t StartShellCommand(const std::string& commandLine, int* writeFd, int* readFd);

// Runs `argv` while the progress display turns; polls for its end every
// 500 ms, at most `polls` times. Yields 0 when it ended, -1 when it could not
// be started or did not end in time (it is then left to finish by itself).
int RunProgram(const std::vector<std::string>& argv, const std::string& title,
               const std::string& message, int polls, IProgressDisplay* progress);
// RunProgram of "/bin/sh -c commandLine".
int RunShellCommand(const std::string& commandLine, const std::string& title,
                    const std::string& message, int polls, IProgressDisplay* progress);

// Runs `argv` and appends every complete output line (without its line feed)
// to *lines; a last line without a line feed is not added. Gives up, and ends
// the command, after more than `idleSeconds` seconds without output.
void ReadProgramOutput(const std::vector<std::string>& argv, const std::string& title,
                       const std::string& message, std::vector<std::string>* lines, int idleSeconds,
                       IProgressDisplay* progress);
// ReadProgramOutput of "/bin/sh -c commandLine".
void ReadCommandOutput(const std::string& commandLine, const std::string& title,
                       const std::string& message, std::vector<std::string>* lines, int idleSeconds,
                       IProgressDisplay* progress);

// Appends the complete lines of `data` to *lines and leaves the unfinished
// rest in *pending (pending is prefixed to data).
void SplitCompleteLines(const char* data, size_t len, std::string* pending,
                        std::vector<std::string>* lines);

}  // namespace px
