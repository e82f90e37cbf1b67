// Endurance of repeated searches: ROUNDS searches on one engine, each as
// `pelnix-cli watch` makes them (the search of cli/cli_common, the watch's
// change detection over the servers heard), against a fleet that changes
// under it. Prints the resident memory, the open descriptors and the threads
// of this process at the start (after WARMUP rounds, in which the engine's
// and the watch's records of every server and the allocator's pools reach
// their working size) and after the last round, the growth, and PASS or FAIL
// per figure: memory may grow by at most MAX_RSS_GROWTH percent, descriptors
// and threads not at all. The figures after the first round are printed too.
//
//   bench_endurance ROUNDS TIMEOUT_MS QUIET_MS [WARMUP] [MAX_RSS_GROWTH]
// Run it through bench_endurance.sh: it needs the test network and the peer.
#include <dirent.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "cli/cli_common.h"
#include "protocol/engine.h"
#include "protocol/server_watch.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Usage {
    long rssKib = 0;
    long descriptors = 0;
    long threads = 0;
};

long StatusField(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':')
            return std::atol(line.c_str() + n + 1);
    return -1;
}

long OpenDescriptors() {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return -1;
    long count = 0;
    while (dirent* e = readdir(dir))
        if (e->d_name[0] != '.') ++count;
    closedir(dir);
    return count - 1;  // the listing's own descriptor
}

Usage Measure() { return {StatusField("VmRSS"), OpenDescriptors(), StatusField("Threads")}; }

void PrintUsage(const char* label, long round, const Usage& u) {
    std::printf("%-8s round %6ld: RSS %6ld KiB, descriptors %3ld, threads %2ld\n", label, round,
                u.rssKib, u.descriptors, u.threads);
    std::fflush(stdout);
}

bool Verdict(const char* what, long start, long end, double allowedPercent) {
    const double growth = start > 0 ? 100.0 * (end - start) / start : 0.0;
    const bool pass = allowedPercent > 0 ? growth <= allowedPercent : end == start;
    char allowed[32];
    if (allowedPercent > 0)
        std::snprintf(allowed, sizeof allowed, "<= %.1f%%", allowedPercent);
    else
        std::snprintf(allowed, sizeof allowed, "none");
    std::printf("%-12s start %7ld  end %7ld  growth %+6.2f%%  (allowed %s)  %s\n", what, start,
                end, growth, allowed, pass ? "PASS" : "FAIL");
    return pass;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s ROUNDS TIMEOUT_MS QUIET_MS [WARMUP] [MAX_RSS_GROWTH]\n",
                     argv[0]);
        return 2;
    }
    const long rounds = std::atol(argv[1]);
    px::cli::SearchOptions options;
    options.timeoutMs = std::atoi(argv[2]);
    options.quietMs = std::atoi(argv[3]);
    const long warmup = argc > 4 ? std::atol(argv[4]) : 200;
    const double maxRssGrowth = argc > 5 ? std::atof(argv[5]) : 2.0;
    if (warmup < 1 || rounds <= warmup || options.timeoutMs <= 0 || options.quietMs < 0) {
        std::fprintf(stderr, "ROUNDS must exceed WARMUP (at least 1), TIMEOUT_MS be positive\n");
        return 2;
    }

    px::Vide_VID_Dll engine;
    px::ServerWatch watch;
    // Servers heard per round, as counts per number (fixed: the figures of
    // this process must not grow with the rounds).
    std::array<long, 1025> heardRounds{};
    long events = 0, searchMs = 0;
    Usage start{};
    const auto t0 = Clock::now();
    for (long round = 1; round <= rounds; ++round) {
        const px::cli::SearchResult r = px::cli::Search(&engine, options);
        if (r.rc != px::RC_OK) {
            std::fprintf(stderr, "round %ld: search failed (%d)\n", round, r.rc);
            return 1;
        }
        searchMs += r.elapsedMs;
        int heardCount = 0;
        {
            std::vector<px::SERVER_NODE> heard;
            const int count = engine.GetServerCount();
            for (int i = 0; i < count; ++i) {
                px::SERVER_NODE n;
                if (engine.GetServer(i, &n)) heard.push_back(n);
            }
            events += static_cast<long>(watch.Round(heard, std::time(nullptr)).size());
            heardCount = static_cast<int>(heard.size());
        }
        ++heardRounds[std::min<size_t>(static_cast<size_t>(heardCount), heardRounds.size() - 1)];
        // Measured between rounds, with the round's copies released.
        if (round == 1) {
            PrintUsage("first", round, Measure());
        } else if (round == warmup) {
            start = Measure();
            PrintUsage("start", round, start);
        } else if (round % std::max(1L, rounds / 10) == 0 && round != rounds) {
            PrintUsage("", round, Measure());
        }
    }
    const Usage end = Measure();
    PrintUsage("end", rounds, end);
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();

    // Servers heard per round: min, 1st percentile, median, max.
    int quantile[4] = {-1, -1, -1, -1};
    const long marks[4] = {1, std::max(1L, rounds / 100), (rounds + 1) / 2, rounds};
    long seen = 0;
    for (size_t n = 0; n < heardRounds.size(); ++n) {
        seen += heardRounds[n];
        for (int q = 0; q < 4; ++q)
            if (quantile[q] < 0 && seen >= marks[q]) quantile[q] = static_cast<int>(n);
    }
    std::printf("rounds %ld in %.0f s (search %.1f ms on average); servers heard per round: "
                "min %d, 1st percentile %d, median %d, max %d; watch events %ld; servers ever "
                "seen %zu\n",
                rounds, seconds, static_cast<double>(searchMs) / rounds, quantile[0], quantile[1],
                quantile[2], quantile[3], events, watch.Entries().size());
    bool pass = Verdict("RSS KiB", start.rssKib, end.rssKib, maxRssGrowth);
    pass = Verdict("descriptors", start.descriptors, end.descriptors, 0) && pass;
    pass = Verdict("threads", start.threads, end.threads, 0) && pass;
    engine.CloseSockets();
    return pass ? 0 : 1;
}
