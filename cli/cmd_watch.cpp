// pelnix-cli watch: searches again and again and prints what changed.
#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include <chrono>
#include <thread>

#include "cli/cli_common.h"
#include "protocol/server_watch.h"

namespace px::cli {

namespace {

const char kWatchHelp[] =
    "Usage: pelnix-cli watch [--interval S] [--rounds N] [--to ADDRESS|SUBNET] [--json]\n"
    "\n"
    "Searches for servers every S seconds (default 30) and prints one line per\n"
    "change: a server appeared, changed (name, address, firmware, set-up flag),\n"
    "went offline (no answer in 3 rounds in a row) or came back. Each line starts\n"
    "with the time in UTC. SIGINT or SIGTERM end it after the current round.\n"
    "\n"
    "  --interval S     seconds from one search to the next (0.5 to 86400)\n"
    "  --rounds N       stop after N searches (default: until a signal)\n"
    "  --to ADDRESS     search one address (a server behind a router)\n"
    "  --to NET/LEN     search a subnet through its directed broadcast\n"
    "  --json           one JSON object per line: the fields of discover --json\n"
    "                   and \"event\", \"time\", \"changed\"\n"
    "\n"
    "Exit status: 0 ended by a signal or after the rounds, 2 error.\n";

// g_stop is set only by the signal handler and checked before each round and during each sleep
// step.
volatile std::sig_atomic_t g_stop = 0;

void OnStopSignal(int) {
    g_stop = 1;
}

// A buffer of 32 bytes holds the 20-character UTC stamp with room to spare.
std::string UtcText(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// JSON mode prints one compact object per line, and the replace handler keeps invalid UTF-8 from
// throwing. The flush makes each event visible at once through a pipe.
void PrintEvent(const WatchEvent& ev, std::time_t now, bool json) {
    if (json) {
        nlohmann::json j = ServerJson(ev.node);
        j["event"] = WatchEventName(ev.kind);
        j["time"] = UtcText(now);
        j["changed"] = ev.changed;
        std::printf("%s\n",
                    j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    } else {
        std::string changed;
        // For example, changed fields name and address give " changed=name,address", and an event
        // with no changed fields adds nothing.
        for (const auto& f : ev.changed) changed += (changed.empty() ? " changed=" : ",") + f;
        std::printf("%s %-8s %s %s \"%s\" %s set-up=%s%s\n", UtcText(now).c_str(),
                    WatchEventName(ev.kind), ev.node.MacText, FormatIp(ev.node.IpAddress).c_str(),
                    ev.node.ServerName, VersionForDisplay(ev.node).c_str(),
                    ev.node.Initialized ? "yes" : "no", changed.c_str());
    }
    std::fflush(stdout);
}

}  // namespace

int RunWatch(const CommandArgs& argv) {
    Args args;
    std::string error;
    if (!args.Parse(argv, {"--interval", "--rounds", "--to"}, {"--json", "--help"}, &error))
        return Fail("watch", error, kExitError);
    if (args.Has("--help")) {
        std::fputs(kWatchHelp, stdout);
        return kExitOk;
    }
    if (!args.Operands().empty())
        return Fail("watch", "unexpected argument " + args.Operands()[0], kExitError);
    int intervalMs = 30000;
    // The 0.5 s lower bound is checked here, after ParseSeconds has accepted the value.
    if (args.Has("--interval") &&
        (!ParseSeconds(args.Value("--interval"), &intervalMs) || intervalMs < 500))
        return Fail("watch", "--interval needs a number of seconds from 0.5 to 86400", kExitError);
    long rounds = 0;
    if (args.Has("--rounds")) {
        const std::string v = args.Value("--rounds");
        // At most nine digits keeps std::stol within range. A value of 0 means unbounded, the same
        // as omitting --rounds.
        if (v.empty() || v.size() > 9 || v.find_first_not_of("0123456789") != std::string::npos)
            return Fail("watch", "--rounds needs a whole number", kExitError);
        rounds = std::stol(v);
    }
    SearchOptions options;
    if (args.Has("--to") && !ParseDestination(args.Value("--to"), &options.destination))
        return Fail("watch", "--to needs an IPv4 address or ADDRESS/PREFIX", kExitError);
    // A round sends all three requests and listens at most 3 s, ending early
    // once no answer came for 700 ms after the last request.
    options.timeoutMs = std::min(3000, intervalMs);
    // Because the timeout is the smaller of 3000 ms and the interval, a round never listens longer
    // than the interval; for example, --interval 1 listens at most 1 s.
    options.quietMs = 700;
    const bool json = args.Has("--json");

    struct sigaction sa {};
    // The handler only sets a flag, so a signal during a search lets the current round finish and
    // print its events.
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    Vide_VID_Dll engine;
    PrepareEngine(&engine);
    ServerWatch watch;
    using Clock = std::chrono::steady_clock;
    for (long round = 0; !g_stop && (rounds == 0 || round < rounds); ++round) {
        const auto start = Clock::now();
        SearchResult r = Search(&engine, options);
        // A failed search ends the watch with exit 2, after any earlier rounds' events were
        // printed.
        if (r.rc != RC_OK)
            return Fail("watch", ResultText(r.rc), kExitError, r.rc);
        std::vector<SERVER_NODE> heard;
        int count = engine.GetServerCount();
        for (int i = 0; i < count; ++i) {
            SERVER_NODE n;
            if (engine.GetServer(i, &n))
                heard.push_back(n);
        }
        const std::time_t now = std::time(nullptr);
        // All events of one round share the same timestamp. ServerWatch compares this round's list
        // with earlier rounds.
        for (const WatchEvent& ev : watch.Round(heard, now)) PrintEvent(ev, now, json);
        // The command stops before sleeping after the last counted round, so --rounds 1 returns
        // right after the first search.
        if (rounds != 0 && round + 1 >= rounds)
            break;
        // Sleep out the interval in short steps so that a signal ends it at once.
        const auto next = start + std::chrono::milliseconds(intervalMs);
        while (!g_stop && Clock::now() < next)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The sockets are closed on the normal ends only: after the last round or after a signal.
    engine.CloseSockets();
    return kExitOk;
}

}  // namespace px::cli
