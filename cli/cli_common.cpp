// Shared pieces of pelnix-cli.
#include "cli/cli_common.h"

#include <arpa/inet.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "protocol/datagram.h"
#include "protocol/paths.h"
#include "protocol/search_networks.h"

namespace px::cli {

namespace {

using Clock = std::chrono::steady_clock;

// Folder set by --res-dir through SetResDir; while it is empty, DataFile and VersionFile fall back
// to the installation folder.
std::string g_resDir;

// The package puts this tool in /usr/bin and the desktop program, with its
// res/, in /usr/lib/pelnix (packaging/packaging.cmake): the way from one to
// the other. In a build tree res/ lies beside the tool instead.
constexpr char kPackagedProgramFolder[] = "../lib/pelnix";

// True only when stat succeeds and the path is a directory; a missing path and a regular file both
// give false.
bool IsDir(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Folder of the running executable, read from /proc/self/exe, without the trailing slash. readlink
// adds no terminator, so the string is built from the returned length. The result is empty when
// the link cannot be read or holds no slash.
std::string ProgramDir() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::string();
    std::string path(buf, static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Milliseconds since `since`, cut down to a whole int.
int ElapsedMs(Clock::time_point since) {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// A fingerprint of what the list holds, changing whenever a server is added
// or a record is completed by its details.
std::string ListState(Vide_VID_Dll& engine) {
    // Each readable record adds its MAC text followed by '+' or '-' for model and firmware. For
    // example "00-11-22-33-44-55+-" turns into "00-11-22-33-44-55++" once the firmware version
    // arrives, so Search sees a change.
    std::string state;
    int count = engine.GetServerCount();
    for (int i = 0; i < count; ++i) {
        SERVER_NODE n;
        if (!engine.GetServer(i, &n)) continue;
        state += n.MacText;
        state += n.ModelName[0] ? '+' : '-';
        state += n.FirmwareVersion[0] ? '+' : '-';
    }
    return state;
}

}  // namespace

// Operands keep their order. Options go into a map, so a repeated option keeps its last value. A
// one-character word, "-" included, is an operand, while a word such as "-5" is taken as an option
// and fails as unknown.
bool Args::Parse(const std::vector<std::string>& argv, const std::vector<std::string>& valued,
                 const std::vector<std::string>& flags, std::string* error) {
    auto in = [](const std::vector<std::string>& list, const std::string& name) {
        for (const auto& n : list)
            if (n == name) return true;
        return false;
    };
    bool optionsEnded = false;
    for (size_t i = 0; i < argv.size(); ++i) {
        const std::string& a = argv[i];
        if (optionsEnded || a.size() < 2 || a[0] != '-') {
            m_operands.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = a, value;
        bool inlineValue = false;
        size_t eq = a.find('=');
        // Only long options split at '=': "--timeout=2" gives name "--timeout" and value "2".
        // "-t=2" stays one name and is looked up whole.
        if (a.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
            inlineValue = true;
        }
        if (in(valued, name)) {
            if (!inlineValue) {
                if (i + 1 >= argv.size()) {
                    *error = "option " + name + " needs a value";
                    return false;
                }
                // The next word is taken even when it starts with '-', so "--to --json" gives --to
                // the value "--json".
                value = argv[++i];
            }
            m_options[name] = value;
        } else if (in(flags, name) && !inlineValue) {
            m_options[name] = "1";
        } else {
            *error = "unknown option " + a;
            return false;
        }
    }
    return true;
}

std::string Args::Value(const std::string& name, const std::string& def) const {
    auto it = m_options.find(name);
    return it == m_options.end() ? def : it->second;
}

bool ParseSeconds(const std::string& text, int* ms) {
    if (text.empty()) return false;
    char* end = nullptr;
    // strtod must use up the whole text, so "2s" fails. The test !(s >= 0) also turns away NaN.
    // The value is rounded to the nearest millisecond: "0.5" gives 500 and "0.0004" gives 0.
    double s = std::strtod(text.c_str(), &end);
    if (!end || *end != '\0' || !(s >= 0) || s > 86400) return false;
    *ms = static_cast<int>(s * 1000 + 0.5);
    return true;
}

int Fail(const std::string& command, const std::string& message, int exitCode, int code) {
    const std::string prefix = command.empty() ? std::string() : command + ": ";
    // An engine code wins over the exit code in the message. The exit code is returned in either
    // case.
    if (code != RC_OK)
        std::fprintf(stderr, "pelnix-cli: %s%s (code %d)\n", prefix.c_str(), message.c_str(), code);
    else
        std::fprintf(stderr, "pelnix-cli: %s%s (exit %d)\n", prefix.c_str(), message.c_str(),
                     exitCode);
    return exitCode;
}

const char* ResultText(int code) {
    switch (code) {
        case RC_OK: return "done";
        case RC_UNSUPPORTED: return "The operation is not supported.";
        case RC_UNKNOWN: return "unknown server or short reply";
        case RC_CANCELLED: return "cancelled";
        case RC_TIMEOUT: return "Failed to get response from the server.";
        case RC_REFUSED: return "Incorrect name or password, please try again.";
        case RC_NO_ENDPOINT: return "no network endpoint could be opened on UDP 8097";
        case RC_FAILED: return "the server reported a failure";
        default: return "unexpected result";
    }
}

void SetResDir(const std::string& dir) { g_resDir = dir; }

std::string CliInstallationFolder() {
    const std::string bin = ProgramDir();
    if (bin.empty()) return std::string();
    // The packaged layout is tried first. From /usr/bin that is /usr/bin/../lib/pelnix when it
    // holds res/, and only then the executable's own folder.
    for (const std::string& dir : {bin + "/" + kPackagedProgramFolder, bin})
        if (IsDir(dir + "/res")) return dir;
    return std::string();
}

std::string DataFile(const std::string& name) {
    // Precedence: --res-dir, then the installation, then the user's config folder. With none of
    // them the name is empty.
    if (!g_resDir.empty()) return g_resDir + "/" + name;
    const std::string install = CliInstallationFolder();
    if (!install.empty()) return DataFileForReading(install, name);
    // No installation: the user's own file, or nothing (the defaults).
    const std::string own = UserConfigFolder();
    return own.empty() ? std::string() : own + "/" + name;
}

std::string VersionFile() {
    if (!g_resDir.empty()) return g_resDir + "/Pelnix.ini";
    const std::string install = CliInstallationFolder();
    return install.empty() ? std::string() : InstalledDataFile(install, "Pelnix.ini");
}

void PrepareEngine(Vide_VID_Dll* engine) { engine->LoadSettings(DataFile("Pelnix.ini")); }

SearchResult Search(Vide_VID_Dll* engine, const SearchOptions& options) {
    SearchResult result;
    engine->SetDestination(options.destination);
    engine->ClearServers();
    if (!engine->OpenSockets(false)) {
        result.rc = RC_NO_ENDPOINT;
        return result;
    }
    // The desktop program's schedule: three requests at 0, 200 and 600 ms.
    static const int kSchedule[] = {0, 200, 600};
    const auto start = Clock::now();
    size_t next = 0;
    std::string lastState;
    int lastChange = 0;
    while (true) {
        int now = ElapsedMs(start);
        // Every request whose time has passed goes out, so a late wake-up can send two at once.
        // Requests planned after timeoutMs are never sent: a 500 ms timeout sends two and a 0 ms
        // timeout sends only the first.
        while (next < 3 && kSchedule[next] <= now && kSchedule[next] <= options.timeoutMs) {
            engine->SendDiscovery();
            ++result.broadcasts;
            ++next;
        }
        // The check comes after the sending, so even a zero timeout sends the request at 0 before
        // the loop ends.
        if (now >= options.timeoutMs) break;
        // With quietMs 0 the state stays empty, lastState never changes, and only the timeout ends
        // the loop.
        std::string state = options.quietMs > 0 ? ListState(*engine) : std::string();
        if (state != lastState) {
            lastState = state;
            lastChange = now;
        }
        // The non-empty lastState means an empty list never ends early. The quiet time counts from
        // the last change: with quietMs 300 and a change at 900 ms, listening stops at about 1200
        // ms.
        if (options.quietMs > 0 && !lastState.empty() && now - lastChange >= options.quietMs)
            break;
        int wait = options.timeoutMs - now;
        if (next < 3) wait = std::min(wait, kSchedule[next] - now);
        // The sleep runs toward the next request or the timeout, but is capped at 5 ms so the list
        // is checked often. The floor of 1 ms keeps the loop from spinning when wait is zero or
        // negative.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::max(1, std::min(wait, 5))));
    }
    result.elapsedMs = ElapsedMs(start);
    return result;
}

bool ParseDestination(const std::string& text, uint32_t* hostOrder) {
    SearchNetwork n;
    if (ParseSearchNetwork(text, &n) != NetworkTextError::kNone) return false;
    *hostOrder = n.Destination();
    return true;
}

std::string NormaliseMac(const std::string& text) {
    std::string hex;
    for (char c : text) {
        // Separators are dropped wherever they stand, so "0011:22-33:4455" is accepted too. Any
        // other non-hex character, such as '.', ends with an empty result.
        if (c == '-' || c == ':') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::string();
        hex += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (hex.size() != 12) return std::string();
    std::string out;
    for (int i = 0; i < 6; ++i) {
        if (i) out += '-';
        // Example: "00:1a:2b:3c:4d:5e" becomes "00-1A-2B-3C-4D-5E".
        out += hex.substr(static_cast<size_t>(i) * 2, 2);
    }
    return out;
}

int FindServerBy(Vide_VID_Dll& engine, const std::string& key, SERVER_NODE* node) {
    std::string mac = NormaliseMac(key);
    int count = engine.GetServerCount();
    // MAC first, then the exact name, then the name in any case, then the address.
    for (int pass = 0; pass < 4; ++pass) {
        for (int i = 0; i < count; ++i) {
            SERVER_NODE n;
            if (!engine.GetServer(i, &n)) continue;
            bool hit = false;
            // When the key is not a MAC, mac is empty and pass 0 matches nothing.
            if (pass == 0) hit = !mac.empty() && strcasecmp(n.MacText, mac.c_str()) == 0;
            if (pass == 1) hit = key == n.ServerName;
            if (pass == 2) hit = strcasecmp(key.c_str(), n.ServerName) == 0;
            if (pass == 3) hit = key == FormatIp(n.IpAddress);
            if (hit) {
                // node may be null when only the index is wanted.
                if (node) *node = n;
                return i;
            }
        }
    }
    return -1;
}

}  // namespace px::cli
