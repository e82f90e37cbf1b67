// Starting other programs without a shell: desktop handlers for addresses,
// the file manager, and the program itself after a language change. Every
// program gets an argument vector; nothing is ever pasted into a command line.
// No GUI header.
#pragma once

#include <string>
#include <vector>

namespace px::app {

// The executable `program` names: itself when it contains a "/", else the first
// executable file of that name in PATH. Empty when there is none.
std::string FindProgram(const std::string& program);

// Starts argv[0] (looked up as FindProgram does) with these arguments, detached
// (the caller never waits for it and it leaves no zombie) and without the
// caller's open files besides standard input, output and error. True when the
// program was started.
bool SpawnDetached(const std::vector<std::string>& argv);

// True for an address a desktop handler may be given: scheme http, https, ftp
// or smb, no blanks or control characters, nothing a handler could read as an
// option.
bool IsOpenableUrl(const std::string& url);

// "smb://" + address, and the command that shows it: the file manager
// "nautilus" when it is installed, the desktop's default handler (xdg-open)
// otherwise. Empty when the address is not a dotted IPv4 address.
std::vector<std::string> FileManagerCommand(const std::string& address, bool haveNautilus);

// How the program is started again: the path to execute and the first entry
// of this process's command line (the program path as started; further
// arguments are not passed on).
struct RelaunchPlan {
    std::string execPath;
    std::string argv0;
};
// Reads at most 256 bytes of /proc/self/cmdline; the path is that entry when it
// names an executable (directly or through PATH), else /proc/self/exe.
RelaunchPlan PlanRelaunch();
// Forks a child that waits until this process has ended (at most about 30 s),
// then runs the plan in the same working directory and environment. The
// caller ends right after. False when no child could be made.
bool StartRelaunch(const RelaunchPlan& plan);

}  // namespace px::app
