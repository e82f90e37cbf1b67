// How soon the HTTP client and the firmware download end once cancelled,
// and how closely a stalled receive keeps its time limit. Runs against the
// misbehaving local server (tools/hostile_http.py) on loopback. Prints
// figures; asserts nothing.
//
//   bench_cancel PORT TEMPDIR [ARCHIVE]
// With ARCHIVE (a zip holding ARCHIVE's name with ".img", in a private
// folder), also how soon its unpacking ends once cancelled.
// Run it through bench_cancel.sh, which starts the server.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "firmware/firmware_download.h"
#include "net/http_tran.h"

namespace {

using Clock = std::chrono::steady_clock;

// Yields milliseconds as a double, so cancel latencies under one millisecond still show.
double MsSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Opens a stalling response and reads past its header; false on failure.
bool OpenStall(px::VumoHttpTran* http, int port) {
    int t = 3000;
    if (!http->Connect("127.0.0.1", port, &t))
        return false;
    std::string req = "GET /Storage/stall/100 HTTP/1.1\r\nHost: x\r\n\r\n";
    if (!http->Send(req.data(), req.size(), &t))
        return false;
    char line[640];
    // Reads at most 20 header lines; a failed or empty read, or a header longer than that, counts
    // as failure. The bare "\r\n" ends the header, so the caller's next Receive waits on the
    // stalled body rather than on header bytes.
    for (int i = 0; i < 20; ++i) {
        int err = 0;
        // The budget goes to ReadLine by pointer, so it is set back to 3000 ms before each line
        // and every line gets its own limit.
        t = 3000;
        if (http->ReadLine(line, sizeof line, &t, &err) <= 0)
            return false;
        if (std::string(line) == "\r\n")
            return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_cancel PORT TEMPDIR\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const std::string tmp = argv[2];

    // Variant 0 is the plain client, variant 1 the OpenSSL one, both driven through the base
    // pointer; each runs five rounds and only the worst round is printed.
    for (int variant = 0; variant < 2; ++variant) {
        std::vector<double> ms;
        for (int round = 0; round < 5; ++round) {
            std::unique_ptr<px::VumoHttpTran> http;
            if (variant == 0)
                http = std::make_unique<px::VumoHttpTran>();
            else
                http = std::make_unique<px::VumoHttpTranByOpenSSL>();
            std::atomic<int> cancel{0};
            http->SetCancelFlag(&cancel);
            if (!OpenStall(http.get(), port)) {
                std::fprintf(stderr, "could not open the stalling response\n");
                return 1;
            }
            std::vector<char> buf(1000);
            Clock::time_point cancelledAt;
            // The flag is raised 300 ms after Receive starts, and the time is taken just before
            // it, so the measured span runs from the cancel to Receive's return.
            std::thread canceller([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                cancelledAt = Clock::now();
                cancel = 1;
            });
            // The 30 s limit lies far beyond the 300 ms cancel, so a quick return here comes from
            // the flag and not from the limit.
            int t = 30000;
            http->Receive(buf.data(), 1000, &t);
            double took = MsSince(cancelledAt);
            canceller.join();
            ms.push_back(took);
        }
        std::printf("%s receive, cancel to return: max %.1f ms over %zu rounds\n",
                    variant == 0 ? "plain" : "OpenSSL", *std::max_element(ms.begin(), ms.end()),
                    ms.size());
    }

    {
        px::VumoHttpTranByOpenSSL http;
        if (OpenStall(&http, port)) {
            std::vector<char> buf(4000);
            // No cancel flag is set on this client, so only the 1500 ms limit can end the stalled
            // receive; the printed time shows how closely it is kept.
            int t = 1500;
            auto start = Clock::now();
            http.Receive(buf.data(), 4000, &t);
            std::printf("stalled receive with a 1500 ms limit: returned after %.0f ms\n",
                        MsSince(start));
        }
    }

    {
        px::FirmwareDownloader dl;
        dl.tempDir = tmp;
        dl.allowPlainHttp = true;  // the local server speaks plain http
        dl.addresses = {"http://127.0.0.1:" + std::to_string(port) + "/Storage/stall/5000"};
        // Run blocks on the stalling address, so it runs on its own thread; stop is raised after
        // 500 ms and the wait for the join is the figure printed.
        std::thread runner([&] { dl.Run(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        auto start = Clock::now();
        dl.stop = 1;
        runner.join();
        std::printf("stalled download, stop to end: %.1f ms\n", MsSince(start));
    }

    // The archive test runs only when a third argument is given; the usage line printed above does
    // not name it.
    if (argc > 3) {
        std::atomic<int> cancel{0};
        Clock::time_point cancelledAt;
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            cancelledAt = Clock::now();
            cancel = 1;
        });
        px::UnpackOptions options;
        options.cancel = &cancel;
        auto start = Clock::now();
        px::UnpackResult r = px::UnpackArchive(argv[3], options);
        auto end = Clock::now();
        canceller.join();
        // If unpacking finished before the 300 ms cancel, the code is not kPrepareCancelled and
        // the total unpacking time is printed instead.
        if (r.code == px::kPrepareCancelled) {
            std::printf("unpacking cancelled after 300 ms: ended %.1f ms after the cancel\n",
                        std::chrono::duration<double, std::milli>(end - cancelledAt).count());
        } else {
            std::printf("unpacking ended by itself after %.1f ms (code %d)\n",
                        std::chrono::duration<double, std::milli>(end - start).count(), r.code);
        }
    }
    return 0;
}
