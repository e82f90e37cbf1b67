// Discovery under load: one Refresh against a large simulated fleet.
// Prints the share of servers found, the time from the first broadcast to the
// last server reported, and the peak memory of this process.
//
//   bench_discovery EXPECTED [MAX_WAIT_MS]
// Run it through bench_discovery.sh: it needs the test network and the peer.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "protocol/engine.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Tally {
    std::mutex mutex;
    std::set<std::string> macs;
    long reports = 0;
    Clock::time_point lastNew{};
    Clock::time_point lastReport{};
};

void OnServer(const px::SERVER_NODE*, const char*, const char*, const char*, const char* mac,
              const char*, void* user, const char*) {
    auto* t = static_cast<Tally*>(user);
    auto now = Clock::now();
    std::lock_guard<std::mutex> lock(t->mutex);
    ++t->reports;
    t->lastReport = now;
    if (t->macs.insert(mac).second) t->lastNew = now;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s EXPECTED [MAX_WAIT_MS]\n", argv[0]);
        return 2;
    }
    const int expected = std::atoi(argv[1]);
    const int maxWaitMs = argc > 2 ? std::atoi(argv[2]) : 10000;

    Tally tally;
    px::Vide_VID_Dll engine;
    engine.SetCallback(&OnServer, &tally);
    if (!engine.OpenSockets(false)) {
        std::fprintf(stderr, "no endpoint could be opened\n");
        return 1;
    }
    const auto start = Clock::now();  // Refresh broadcasts at once: sockets are open
    engine.Refresh();
    // Wait for every server, then a quiet second for late replies.
    const auto deadline = start + std::chrono::milliseconds(maxWaitMs);
    while (Clock::now() < deadline) {
        {
            std::lock_guard<std::mutex> lock(tally.mutex);
            if (static_cast<int>(tally.macs.size()) >= expected &&
                Clock::now() - tally.lastReport > std::chrono::seconds(1))
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    engine.SetCallback(nullptr, nullptr);

    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    std::lock_guard<std::mutex> lock(tally.mutex);
    const int found = static_cast<int>(tally.macs.size());
    std::printf("servers simulated:                      %d\n", expected);
    std::printf("servers in the list after one Refresh:  %d\n", engine.GetServerCount());
    std::printf("servers reported to the callback:       %d (%.1f%%)\n", found,
                expected > 0 ? 100.0 * found / expected : 0.0);
    std::printf("replies reported (3 broadcasts each):   %ld\n", tally.reports);
    if (found > 0) {
        std::printf("first broadcast to last server reported: %.1f ms\n",
                    Ms(tally.lastNew - start));
        std::printf("first broadcast to last reply reported:  %.1f ms\n",
                    Ms(tally.lastReport - start));
    }
    std::printf("peak resident memory:                   %.1f MiB\n", ru.ru_maxrss / 1024.0);
    return found == expected ? 0 : 1;
}
