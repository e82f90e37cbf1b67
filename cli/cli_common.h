// Shared pieces of pelnix-cli: option parsing, exit codes, error lines, the
// resource folder, the search and the JSON form of a server record.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "protocol/engine.h"
#include "protocol/list_export.h"

namespace px::cli {

// Exit codes of every command.
enum ExitCode : int {
    kExitOk = 0,        // done; something was found / every server answered
    kExitNegative = 1,  // ran, but nothing found / not all came back / request failed
    kExitError = 2,     // usage, environment or endpoint error
};

// The command line of one command: options (with or without a value) and the
// remaining operands, in order.
class Args {
public:
    // `valued` names the options that take a value ("--timeout"); `flags`
    // those that do not. False (with *error set) on an unknown option or a
    // missing value. "--" ends the options.
    bool Parse(const std::vector<std::string>& argv, const std::vector<std::string>& valued,
               const std::vector<std::string>& flags, std::string* error);
    bool Has(const std::string& name) const { return m_options.count(name) != 0; }
    std::string Value(const std::string& name, const std::string& def = std::string()) const;
    const std::vector<std::string>& Operands() const { return m_operands; }

private:
    std::map<std::string, std::string> m_options;
    std::vector<std::string> m_operands;
};

// Seconds as a text ("2", "0.5") to milliseconds; false when not a number >= 0
// or more than a day.
bool ParseSeconds(const std::string& text, int* ms);

// One line on stderr: "pelnix-cli: <command>: <message> (code <code>)" (no
// "<command>: " when it is empty) with
// the engine's result code, or "(exit <exitCode>)" when `code` is RC_OK (the
// failure did not come from the engine). Yields `exitCode`.
int Fail(const std::string& command, const std::string& message, int exitCode,
         int code = RC_OK);

// A short text for an engine result code.
const char* ResultText(int code);

// --res-dir: a folder holding Pelnix.ini and WOL.ini, read instead of the
// program's own files when given.
void SetResDir(const std::string& dir);

// The installation folder of the desktop program this tool belongs to (the
// folder whose res/ holds the defaults): the package's program folder
// relative to this executable, else the executable's own folder (a build
// tree or a portable copy). Empty when neither holds a res/. The working
// directory is never looked at.
std::string CliInstallationFolder();

// The file `name` ("Pelnix.ini", "WOL.ini") a command reads: in --res-dir
// when given; otherwise by the desktop program's rules (protocol/paths.h):
// the user's copy under ~/.config/pelnix when the installation is shared,
// else the installation's defaults.
std::string DataFile(const std::string& name);

// The Pelnix.ini whose [Info] Version is the program's version: in
// --res-dir when given, else the installation's (never a user's copy, as in
// the desktop program).
std::string VersionFile();

// The engine as every command uses it: settings from DataFile("Pelnix.ini").
void PrepareEngine(Vide_VID_Dll* engine);

// A search of the desktop program's kind on an engine.
struct SearchOptions {
    int timeoutMs = 3000;  // listening time from the first broadcast
    int quietMs = 0;       // > 0: stop once nothing new arrived for this long
    uint32_t destination = 0;  // 0: 255.255.255.255
};
struct SearchResult {
    int rc = RC_OK;        // RC_NO_ENDPOINT when no endpoint could be opened
    int elapsedMs = 0;     // first broadcast to the end of listening
    int broadcasts = 0;    // discovery requests sent (per endpoint)
};
// Clears the list, sends the discovery request at 0, 200 and 600 ms (those
// that fall inside the listening time) and listens. The engine asks for the
// details of incomplete records by itself.
SearchResult Search(Vide_VID_Dll* engine, const SearchOptions& options);

// "a.b.c.d" or "a.b.c.d/len" (the subnet's directed broadcast) to a host-order
// address; false for anything else.
bool ParseDestination(const std::string& text, uint32_t* hostOrder);

// Finds a server of the engine's list by MAC (any case, "-" or ":"), name
// (exact, then without regard to case) or dotted address. Index or -1.
int FindServerBy(Vide_VID_Dll& engine, const std::string& key, SERVER_NODE* node);

// Normalised "AA-BB-CC-DD-EE-FF" of a MAC text with "-", ":" or no
// separators; empty when the text is no MAC.
std::string NormaliseMac(const std::string& text);

// The fields of a record a script wants, with stable names.
using px::ServerJson;

// Everything after the command name, for the command functions.
using CommandArgs = std::vector<std::string>;

int RunDiscover(const CommandArgs& args);
int RunDetails(const CommandArgs& args);
int RunWake(const CommandArgs& args);
int RunRestart(const CommandArgs& args, bool shutdown);
int RunFirmwareStatus(const CommandArgs& args);
int RunDoctor(const CommandArgs& args);
int RunWatch(const CommandArgs& args);

}  // namespace px::cli
