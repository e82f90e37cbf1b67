// pelnix-cli: the command-line companion of the desktop program, on the same
// engine (no GUI library).
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/cli_common.h"
#include "protocol/product.h"
#include "protocol/settings.h"

namespace {

// Printed to standard output for --help, -h and the help command, and to standard error when no
// command is given.
const char kHelp[] =
    "Usage: pelnix-cli [--res-dir DIR] <command> [options]\n"
    "\n"
    "Commands:\n"
    "  discover          search for servers and list them (table or --json)\n"
    "  details SERVER    the details of one server (MAC, name or address)\n"
    "  wake MAC|NAME...  wake servers by MAC or by their remembered name\n"
    "  restart SERVER    restart a server (credentials never on the command line)\n"
    "  shutdown SERVER   shut a server down\n"
    "  firmware-status   whether newer firmware exists for the servers found\n"
    "  doctor            why a search finds nothing\n"
    "  watch             search again and again, one line per change (--json)\n"
    "\n"
    "  --res-dir DIR     read Pelnix.ini and WOL.ini from DIR (default: the desktop\n"
    "                    program's files: ~/.config/pelnix/, else the installation's)\n"
    "  --version         the program's version and licence\n"
    "  --help            this text; \"pelnix-cli <command> --help\" for a command\n"
    "\n"
    "Errors go to standard error as one line with their code. Exit status: 0 done,\n"
    "1 nothing found or the operation did not succeed, 2 error.\n";

}  // namespace

// Global options are taken only before the command. Everything after the command name is passed to
// its handler, so "pelnix-cli discover --help" reaches RunDiscover.
int main(int argc, char** argv) {
    using namespace px::cli;
    // A closed pipe (pelnix-cli discover | head) ends the output, not the program.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    size_t i = 0;
    // A one-character argument such as "-" is not treated as an option; it ends the loop and
    // becomes the command.
    while (i < args.size() && args[i].size() > 1 && args[i][0] == '-') {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kHelp, stdout);
            return kExitOk;
        }
        if (a == "--version") {
            std::printf("pelnix-cli %s\n%s", px::GetProgramVersion(VersionFile()).c_str(),
                        px::kLicenceNotice);
            return kExitOk;
        }
        // "--res-dir" as the last argument, with no value after it, falls through to the
        // unknown-option error below.
        if (a == "--res-dir" && i + 1 < args.size()) {
            SetResDir(args[i + 1]);
            i += 2;
            continue;
        }
        // 10 is the length of "--res-dir=", so "--res-dir=/tmp/x" sets "/tmp/x".
        if (a.rfind("--res-dir=", 0) == 0) {
            SetResDir(a.substr(10));
            ++i;
            continue;
        }
        return Fail("", "unknown option " + a + " (see --help)", kExitError);
    }
    // Options without a command are an error, with the help on standard error.
    if (i >= args.size()) {
        std::fputs(kHelp, stderr);
        return kExitError;
    }
    std::string command = args[i];
    // The index is cast to a signed type for the iterator arithmetic.
    CommandArgs rest(args.begin() + static_cast<long>(i) + 1, args.end());
    if (command == "discover") return RunDiscover(rest);
    if (command == "details") return RunDetails(rest);
    if (command == "wake") return RunWake(rest);
    // restart and shutdown share one handler, and the flag selects shutdown.
    if (command == "restart") return RunRestart(rest, false);
    if (command == "shutdown") return RunRestart(rest, true);
    if (command == "firmware-status") return RunFirmwareStatus(rest);
    if (command == "doctor") return RunDoctor(rest);
    if (command == "watch") return RunWatch(rest);
    if (command == "help") {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    return Fail("", "unknown command " + command + " (see --help)", kExitError);
}
