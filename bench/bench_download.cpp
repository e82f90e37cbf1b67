// Downloads one image with the program's firmware downloader and prints the
// throughput: "bytes=N seconds=S mbit=R maxrss_kib=K".
//
//   bench_download URL TEMPDIR [--pause-us N]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "firmware/firmware_download.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s URL TEMPDIR [--pause-us N]\n", argv[0]);
        return 2;
    }
    px::FirmwareDownloader dl;
    dl.tempDir = argv[2];
    dl.allowPlainHttp = true;  // the benchmark's server is a local plain-http one
    for (int i = 3; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--pause-us") == 0)
            dl.blockPauseUs = std::atoi(argv[i + 1]);
    }
    int64_t bytes = 0;
    dl.onBlock = [&](int64_t received, int64_t) { bytes = received; };
    auto start = std::chrono::steady_clock::now();
    px::DownloadOutcome outcome = dl.DownloadOne(argv[1]);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (outcome != px::DownloadOutcome::Downloaded) {
        std::fprintf(stderr, "download failed: %s\n", dl.LastError().c_str());
        return 1;
    }
    std::remove(dl.DownloadedPath().c_str());
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    std::printf("bytes=%lld seconds=%.3f mbit=%.1f maxrss_kib=%ld\n", static_cast<long long>(bytes),
                seconds, bytes * 8.0 / seconds / 1e6, ru.ru_maxrss);
    return 0;
}
