/*
 * Installs one shell script under each given command name in a private bin folder, puts that
 * folder first on PATH and points PX_FAKE_LOG at a log prefix, so that those commands run the
 * script. The accessors read back the files the script leaves next to that prefix.
 */
#include "stand_in.h"

#include <sys/stat.h>
#include <unistd.h>

namespace px::test {

namespace {

const char kScript[] = R"SH(#!/bin/sh
log="$PX_FAKE_LOG"
for a in "$@"; do printf '%s\0' "$a"; done > "$log.argv"
for a in "$@"; do
  case "$a" in credentials=*)
    cred="${a#credentials=}"
    stat -c %a "$cred" > "$log.mode"
    cat "$cred" > "$log.cred"
    printf '%s' "$cred" > "$log.credpath";;
  esac
done
if [ -n "$PX_FAKE_SLEEP" ]; then
  sleep "$PX_FAKE_SLEEP" &
  printf '%s' "$!" > "$log.sleeper"
  wait
fi
printf '%s' "$PX_FAKE_SAY"
exit "${PX_FAKE_EXIT:-0}"
)SH";

}  // namespace

StandInCommands::StandInCommands(const std::vector<std::string>& names) {
    mkdir(m_dir.File("bin").c_str(), 0755);
    // Each name gets its own executable copy of the same script, and all of them write the same
    // log files, so only the last run of any of them is kept.
    for (const auto& name : names) chmod(m_dir.Write("bin/" + name, kScript).c_str(), 0755);
    m_log = m_dir.File("log");
    m_path = std::make_unique<ScopedEnv>("PATH",
                                         (m_dir.File("bin") + ":" + EnvOr("PATH")).c_str());
    m_logEnv = std::make_unique<ScopedEnv>("PX_FAKE_LOG", m_log.c_str());
}

// Members are destroyed in reverse order, so PX_FAKE_LOG and PATH are restored before the folder
// with the scripts is removed.
StandInCommands::~StandInCommands() = default;

std::vector<std::string> StandInCommands::Argv() const {
    std::vector<std::string> out;
    const std::string all = ReadFile(m_log + ".argv");
    // Splits at each NUL; the script ends every argument with one, so the last argument is kept,
    // and no run yields an empty list.
    for (size_t start = 0, end; (end = all.find('\0', start)) != std::string::npos;
         start = end + 1)
        out.push_back(all.substr(start, end - start));
    return out;
}

std::string StandInCommands::Recorded(const char* suffix) const {
    return ReadFile(m_log + suffix);
}

bool StandInCommands::Ran() const {
    return access((m_log + ".argv").c_str(), F_OK) == 0;
}

void StandInCommands::Clear() const {
    // Removing these files makes Ran() false until the next run.
    for (const char* s : {".argv", ".mode", ".cred", ".credpath", ".sleeper"}) unlink((m_log + s).c_str());
}

}  // namespace px::test
