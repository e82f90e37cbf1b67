// Request timings: the retry schedule a silent server costs, how soon a
// cancelled request returns, and the round trip of requests from one and
// from several threads. Prints figures; asserts nothing.
//
//   bench_requests SILENT_MAC ANSWERING_MAC
// Run it through bench_requests.sh: it needs the test network and the peer.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "protocol/engine.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

void NoCallback(const px::SERVER_NODE*, const char*, const char*, const char*, const char*,
                const char*, void*, const char*) {}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_requests SILENT_MAC ANSWERING_MAC\n");
        return 2;
    }
    const std::string silent = argv[1], answering = argv[2];
    px::Vide_VID_Dll engine;
    engine.SetCallback(&NoCallback, nullptr);
    engine.Refresh();
    for (int i = 0; i < 50 && engine.GetServerCount() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (engine.FindServerIndex(silent.c_str()) < 0 ||
        engine.FindServerIndex(answering.c_str()) < 0) {
        std::fprintf(stderr, "the simulated servers were not found\n");
        return 1;
    }
    const int endpoints = engine.GetEndpointCount();

    // Retry schedule: T + (T + S) + (T + 2S) per endpoint.
    const int T = 300, S = 400;
    px::ProgressLink none;
    auto t0 = Clock::now();
    int rc = engine.Transact(silent.c_str(), -1, px::CMD_DETAILS, nullptr, &none, T, 3, S);
    std::printf(
        "silent server, T %d ms, S %d ms, %d endpoint(s): %.0f ms (schedule %d ms), rc %d\n", T, S,
        endpoints, MsSince(t0), (3 * T + 3 * S) * endpoints, rc);

    // Cancel latency, with a link and a cancel flag set after 400 ms.
    std::atomic<int> cancel{0}, percent{0};
    px::ProgressLink link{&cancel, &percent};
    Clock::time_point cancelledAt;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        cancelledAt = Clock::now();
        cancel = 1;
    });
    rc = engine.Transact(silent.c_str(), -1, px::CMD_DETAILS, nullptr, &link, 5000, 3, 2500);
    double cancelMs = MsSince(cancelledAt);
    canceller.join();
    std::printf("cancel to return: %.1f ms, rc %d\n", cancelMs, rc);

    // Round trips from one thread.
    const int kRounds = 200;
    std::vector<double> ms;
    for (int i = 0; i < kRounds; ++i) {
        uint8_t reply[px::kMaxDatagramSize];
        int length = 0;
        auto t = Clock::now();
        if (engine.GetServerDetails(answering.c_str(), reply, sizeof reply, &length, &none) ==
            px::RC_OK)
            ms.push_back(MsSince(t));
    }
    std::sort(ms.begin(), ms.end());
    if (!ms.empty())
        std::printf(
            "details round trip, one thread: %zu/%d answered, median %.2f ms, p95 %.2f ms\n",
            ms.size(), kRounds, ms[ms.size() / 2], ms[ms.size() * 95 / 100]);

    // Three threads at once, each with its own requests.
    std::atomic<int> ok{0};
    auto t1 = Clock::now();
    std::vector<std::thread> threads;
    for (int k = 0; k < 3; ++k) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds / 2; ++i) {
                px::ProgressLink l;
                int32_t value = 0;
                if (engine.GetStatusValue(answering.c_str(), &value, &l) == px::RC_OK)
                    ++ok;
            }
        });
    }
    for (auto& th : threads) th.join();
    double total = MsSince(t1);
    std::printf("three threads, %d requests: %d answered in %.0f ms (%.0f requests/s)\n",
                3 * kRounds / 2, ok.load(), total, ok.load() * 1000.0 / std::max(total, 1.0));
    return 0;
}
