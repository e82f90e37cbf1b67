// pelnix-cli discover and details.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_common.h"
#include "detail_rows/detail_rows.h"
#include "protocol/datagram.h"

namespace px::cli {

namespace {

// Printed for --help, which exits with 0 before any other check.
const char kDiscoverHelp[] =
    "Usage: pelnix-cli discover [--timeout S] [--quiet MS] [--to ADDRESS|SUBNET] [--json]\n"
    "\n"
    "Searches the local network for servers the way the desktop program does: the\n"
    "discovery request goes out three times (at 0, 200 and 600 ms) on every local\n"
    "IPv4 interface, and servers that answer with an incomplete record are asked\n"
    "for their details.\n"
    "\n"
    "  --timeout S      listen for S seconds from the first request (default 3)\n"
    "  --quiet MS       stop early once nothing new arrived for MS milliseconds\n"
    "  --to ADDRESS     send the search to one address (a server behind a router)\n"
    "  --to NET/LEN     send it to a subnet's directed broadcast (10.1.2.0/24)\n"
    "  --json           one JSON array, one object per server\n"
    "\n"
    "Exit status: 0 servers found, 1 none found, 2 error (no endpoint, bad option).\n";

const char kDetailsHelp[] =
    "Usage: pelnix-cli details <MAC|NAME|ADDRESS> [--timeout S] [--to ADDRESS|SUBNET] [--json]\n"
    "\n"
    "Finds the server, asks it for its details and prints the rows of the desktop\n"
    "program's details window (or, with --json, the record and the rows as JSON).\n"
    "\n"
    "Exit status: 0 shown, 1 server not found or no answer, 2 error.\n";

void PrintJson(const nlohmann::json& j) {
    // Indent of 2, non-ASCII characters kept as they are, and invalid UTF-8 replaced instead of
    // throwing.
    std::string text = j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    std::printf("%s\n", text.c_str());
}

std::string Cut(const std::string& s, size_t width) {
    // Too-long text keeps width-1 characters plus '~', so the cell is exactly `width` wide: a
    // 22-character name at width 20 becomes its first 19 characters and "~".
    return s.size() <= width ? s : s.substr(0, width - 1) + "~";
}

void PrintTable(Vide_VID_Dll& engine) {
    std::printf("%-20s %-15s %-14s %-22s %-17s %-6s %s\n", "NAME", "ADDRESS", "MODEL", "FIRMWARE",
                "MAC", "SET-UP", "CLOUD NAME");
    int count = engine.GetServerCount();
    for (int i = 0; i < count; ++i) {
        SERVER_NODE n;
        if (!engine.GetServer(i, &n)) continue;
        // Name, model and firmware are cut to their columns. MAC and cloud name are printed whole,
        // and "--" stands for an empty cloud name.
        std::printf("%-20s %-15s %-14s %-22s %-17s %-6s %s\n", Cut(n.ServerName, 20).c_str(),
                    FormatIp(n.IpAddress).c_str(), Cut(ModelForDisplay(n), 14).c_str(),
                    Cut(VersionForDisplay(n), 22).c_str(), n.MacText,
                    n.Initialized ? "yes" : "no", n.CloudDeviceName[0] ? n.CloudDeviceName : "--");
    }
}

// Options shared by both commands; false (after the error line) on a bad one.
bool ReadSearchOptions(const char* command, const Args& args, SearchOptions* options, int* exit) {
    // Only options present on the command line touch *options, so the caller's defaults stay
    // otherwise, such as the 300 ms quiet time of details.
    if (args.Has("--timeout") && !ParseSeconds(args.Value("--timeout"), &options->timeoutMs)) {
        *exit = Fail(command, "--timeout needs a number of seconds", kExitError);
        return false;
    }
    if (args.Has("--quiet")) {
        int ms = 0;
        if (!ParseSeconds(args.Value("--quiet"), &ms)) {
            *exit = Fail(command, "--quiet needs a number of milliseconds", kExitError);
            return false;
        }
        // The value is read as seconds and divided back: "300" gives 300000 and then 300 ms.
        // Fractions are dropped, so "0.5" gives 0 and turns the quiet stop off. The largest value
        // is 86400 ms.
        options->quietMs = ms / 1000;
    }
    if (args.Has("--to") && !ParseDestination(args.Value("--to"), &options->destination)) {
        *exit = Fail(command, "--to needs an IPv4 address or ADDRESS/PREFIX", kExitError);
        return false;
    }
    return true;
}

}  // namespace

int RunDiscover(const CommandArgs& argv) {
    Args args;
    std::string error;
    if (!args.Parse(argv, {"--timeout", "--quiet", "--to"}, {"--json", "--help"}, &error))
        return Fail("discover", error, kExitError);
    if (args.Has("--help")) {
        std::fputs(kDiscoverHelp, stdout);
        return kExitOk;
    }
    if (!args.Operands().empty())
        return Fail("discover", "unexpected argument " + args.Operands()[0], kExitError);
    SearchOptions options;
    int exit = kExitOk;
    if (!ReadSearchOptions("discover", args, &options, &exit)) return exit;

    Vide_VID_Dll engine;
    PrepareEngine(&engine);
    SearchResult r = Search(&engine, options);
    // A failed search here means no endpoint could be opened: exit 2 with the engine code.
    if (r.rc != RC_OK)
        return Fail("discover", ResultText(r.rc), kExitError, r.rc);
    // Stop listening before printing: the list no longer changes.
    engine.CloseSockets();
    if (args.Has("--json")) {
        nlohmann::json list = nlohmann::json::array();
        int count = engine.GetServerCount();
        for (int i = 0; i < count; ++i) {
            SERVER_NODE n;
            if (engine.GetServer(i, &n)) list.push_back(ServerJson(n));
        }
        PrintJson(list);
    } else if (engine.GetServerCount() > 0) {
        PrintTable(engine);
    } else {
        std::fprintf(stderr, "No server found.\n");
    }
    // An empty list gives exit 1 even with --json, which has printed "[]".
    return engine.GetServerCount() > 0 ? kExitOk : kExitNegative;
}

int RunDetails(const CommandArgs& argv) {
    Args args;
    std::string error;
    if (!args.Parse(argv, {"--timeout", "--to"}, {"--json", "--help"}, &error))
        return Fail("details", error, kExitError);
    if (args.Has("--help")) {
        std::fputs(kDetailsHelp, stdout);
        return kExitOk;
    }
    if (args.Operands().size() != 1)
        return Fail("details", "name one server (MAC, name or address)", kExitError);
    SearchOptions options;
    // details takes no --quiet option, so this 300 ms stop after the list settles always applies.
    // The timeout still caps the search.
    options.quietMs = 300;
    int exit = kExitOk;
    if (!ReadSearchOptions("details", args, &options, &exit)) return exit;

    Vide_VID_Dll engine;
    PrepareEngine(&engine);
    SearchResult r = Search(&engine, options);
    if (r.rc != RC_OK) return Fail("details", ResultText(r.rc), kExitError, r.rc);
    const std::string& key = args.Operands()[0];
    SERVER_NODE node;
    // The search is over all records gathered; a key that matches none gives exit 1 with
    // RC_UNKNOWN in the line.
    if (FindServerBy(engine, key, &node) < 0)
        return Fail("details", "no server answered as " + key, kExitNegative, RC_UNKNOWN);

    std::vector<uint8_t> reply(kMaxDatagramSize);
    int length = 0;
    // The buffer is sized for the largest datagram, and length receives the number of bytes of the
    // reply.
    int rc = engine.GetServerDetails(node.MacText, reply.data(), static_cast<int>(reply.size()),
                                     &length, nullptr);
    engine.ReleasePortIfAsked();
    if (rc != RC_OK) return Fail("details", ResultText(rc), kExitNegative, rc);
    // The buffer is trimmed so BuildDetailRows reads only the reply bytes.
    reply.resize(static_cast<size_t>(length));
    // The record is read again by MAC after the exchange, so the JSON and the cloud name passed on
    // come from the list entry as it is now. The return value is not checked.
    engine.FindServer(node.MacText, &node);
    DetailRows rows = BuildDetailRows(reply.data(), reply.size(), node.CloudDeviceName);

    if (args.Has("--json")) {
        nlohmann::json j = ServerJson(node);
        nlohmann::json list = nlohmann::json::array();
        for (const auto& row : rows.rows) {
            if (row.IsSeparator()) continue;
            list.push_back({{"label", row.label}, {"value", row.value}});
        }
        j["rows"] = list;
        PrintJson(j);
        return kExitOk;
    }
    size_t width = 0;
    // The width covers every row, headings and separators included, so all values start in one
    // column.
    for (const auto& row : rows.rows) width = std::max(width, row.label.size());
    for (const auto& row : rows.rows) {
        // A separator prints a blank line and a row without a value prints as a heading flush
        // left. Other rows are indented two spaces.
        if (row.IsSeparator())
            std::printf("\n");
        else if (row.value.empty())
            std::printf("%s\n", row.label.c_str());
        else
            std::printf("  %-*s  %s\n", static_cast<int>(width), row.label.c_str(),
                        row.value.c_str());
    }
    return kExitOk;
}

}  // namespace px::cli
