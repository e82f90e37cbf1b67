// Runs pelnix-cli as a child process in its own session (no controlling
// terminal), with extra environment variables, and collects its output.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace px::test {

struct CliRun {
    int exit = -1;  // -1: did not end in time (killed) or could not start
    std::string out, err;
    nlohmann::json Json() const;  // stdout parsed; null when it is no JSON
};

// Path of the built program.
std::string CliPath();

// Runs `pelnix-cli args...`. `env` entries are added to (or, with an empty
// value, removed from) the environment. `whileRunning` is called every 20 ms
// with the child's pid until it ends.
CliRun RunCli(const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env = {}, int timeoutMs = 60000,
              const std::function<void(pid_t)>& whileRunning = nullptr);

// Command lines (NUL separators as blanks) of every process that can be read.
std::vector<std::string> AllCommandLines();

// Checks `j` against a tiny schema: {"key": "string"|"number"|"boolean"|
// "array"|"object"|"string|null"...}. Yields the problems found ("" when none).
std::string SchemaProblems(const nlohmann::json& j, const nlohmann::json& schema);

}  // namespace px::test
