// Firmware update of 1, 3 and 8 simulated servers at once: the total time of
// N servers against N times the time of one, and the peak memory.
//
//   bench_batch SIZE_MIB COUNTS... [--url URL]   (e.g. bench_batch 64 1 3 8)
//
// With --url, each round first downloads the zipped catalogue image from URL
// (plain http) and unpacks it, as the dialog's automatic mode does, and
// uploads that; the time of the download and unpacking is printed apart.
//
// Finds the servers 00-1B-2C-03-00-01 ... (as many as the largest count),
// writes an image of SIZE_MIB MiB and updates the first N servers at once for
// each count, one worker per server (upload, progress poll, port close,
// restart, new version seen). bench/bench_batch.sh runs it in the test network.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "firmware/update_batch.h"
#include "protocol/engine.h"

namespace {

std::string Mac(int i) {
    char buf[18];
    std::snprintf(buf, sizeof buf, "00-1B-2C-03-00-%02X", i);
    return buf;
}

long PeakRssKiB() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_batch SIZE_MIB COUNTS...\n");
        return 2;
    }
    const long long size = std::atoll(argv[1]) * 1024 * 1024;
    std::vector<int> counts;
    std::string url;
    int most = 0;
    for (int i = 2; i < argc; ++i) {
        if (std::string(argv[i]) == "--url" && i + 1 < argc) {
            url = argv[++i];
            continue;
        }
        counts.push_back(std::atoi(argv[i]));
        most = std::max(most, counts.back());
    }

    px::Vide_VID_Dll engine;
    engine.Refresh();
    for (int i = 0; i < 100 && engine.GetServerCount() < most; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (engine.GetServerCount() < most) {
        std::fprintf(stderr, "found %d of %d servers\n", engine.GetServerCount(), most);
        return 1;
    }
    const std::string path = "/tmp/pxbench-batch.img";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        std::string block(1 << 20, 'b');
        for (long long done = 0; done + static_cast<long long>(block.size()) <= size - 74;
             done += block.size())
            out.write(block.data(), block.size());
        std::string rest(static_cast<size_t>((size - 74) % (1 << 20)), 'r');
        out.write(rest.data(), rest.size());
        std::string trailer(74, '\0');
        trailer.replace(0, 6, "zemnas");
        trailer.replace(10, 6, "NX-256");
        trailer.replace(26, 5, "4.2.4");
        trailer.replace(42, 8, "20170101");
        out.write(trailer.data(), trailer.size());
    }
    std::printf("image %lld MiB; peak RSS before any update %ld KiB\n", size >> 20, PeakRssKiB());

    double one = 0;
    for (int n : counts) {
        std::vector<px::UpdateRow> rows;
        for (int i = 1; i <= n; ++i) {
            engine.SetServerCredentials(Mac(i).c_str(), "admin", "admin");
            px::UpdateRow r;
            r.mac = Mac(i);
            rows.push_back(r);
        }
        px::FirmwareBatch batch(&engine);
        batch.limits.restartDelayMs = 200;
        batch.BuildJobs(rows, std::string(), std::string(), nullptr);
        auto start = std::chrono::steady_clock::now();
        std::string image = path;
        if (!url.empty()) {
            batch.Downloader().allowPlainHttp = true;  // the bench's own server
            batch.StartDownload({url});
            while (batch.DownloadRunning())
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            image = px::UnpackImage(batch.TakeDownloadedPath());
            double prep =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::printf("%d server(s): download and unpack %.2f s (%s); ", n, prep,
                        image.empty() ? "failed" : "ok");
            batch.BuildJobs(rows, std::string(), std::string(), nullptr);
        }
        batch.StartUploads(image, "4.2.4", "20170101");
        while (batch.UploadsRunning())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        double secs =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        int ok = px::CountJobs(batch.Snapshots()).succeeded;
        if (n == 1)
            one = secs;
        std::printf("%d server(s): %.2f s, %d updated", n, secs, ok);
        if (one > 0)
            std::printf(", N x one = %.2f s, ratio %.2f", n * one, secs / (n * one));
        rusage children{};
        getrusage(RUSAGE_CHILDREN, &children);
        std::printf(", peak RSS %ld KiB (largest child process %ld KiB)\n", PeakRssKiB(),
                    children.ru_maxrss);
        std::fflush(stdout);
    }
    std::remove(path.c_str());
    return 0;
}
