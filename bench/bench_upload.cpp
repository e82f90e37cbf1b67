// Firmware upload throughput: the engine's SendUploadFile against socat
// sending the same file to the same kind of TCP sink, round after round.
//
//   bench_upload sink ADDRESS PORT framed|raw
//       TCP sink: "framed" takes a 4-byte big-endian length and that many
//       bytes, answers one acknowledgement byte and waits for the close;
//       "raw" reads until the sender closes. Runs until terminated.
//   bench_upload run MAC ADDRESS FRAMED_PORT RAW_PORT SIZE_MIB ROUNDS
//       Finds the server MAC (its details must name ADDRESS), writes a file
//       of SIZE_MIB MiB, then in each round uploads it with SendUploadFile to
//       FRAMED_PORT and with socat to RAW_PORT; prints every round and the
//       medians.
//
// bench/bench_upload.sh runs both inside the test network.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "protocol/engine.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

bool ReadExactly(int fd, uint8_t* buf, size_t n) {
    while (n > 0) {
        ssize_t got = recv(fd, buf, n, 0);
        if (got <= 0)
            return false;
        buf += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

// Reads and drops `n` bytes (or everything up to the close when n is -1).
long long Drain(int fd, long long n, std::vector<uint8_t>& buf) {
    long long total = 0;
    while (n < 0 || total < n) {
        size_t want = buf.size();
        if (n >= 0)
            want = static_cast<size_t>(std::min<long long>(n - total, want));
        ssize_t got = recv(fd, buf.data(), want, 0);
        if (got <= 0)
            break;
        total += got;
    }
    return total;
}

int RunSink(const char* address, int port, bool framed) {
    signal(SIGPIPE, SIG_IGN);
    int ls = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, address, &sa.sin_addr) != 1 ||
        bind(ls, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(ls, 8) != 0) {
        perror("sink");
        return 1;
    }
    std::vector<uint8_t> buf(1 << 20);
    for (;;) {
        int fd = accept(ls, nullptr, nullptr);
        if (fd < 0)
            continue;
        if (framed) {
            uint8_t prefix[4];
            if (ReadExactly(fd, prefix, 4)) {
                long long length = (static_cast<long long>(prefix[0]) << 24) | (prefix[1] << 16) |
                                   (prefix[2] << 8) | prefix[3];
                long long got = Drain(fd, length, buf);
                if (got == length) {
                    uint8_t ack = '1';
                    send(fd, &ack, 1, MSG_NOSIGNAL);
                } else {
                    fprintf(stderr, "sink: %lld of %lld bytes\n", got, length);
                }
            }
        }
        Drain(fd, -1, buf);
        close(fd);
    }
}

bool WriteFile(const std::string& path, size_t bytes) {
    std::ofstream out(path, std::ios::binary);
    std::mt19937_64 rng(42);
    std::vector<uint64_t> block(1 << 16);
    while (bytes > 0 && out) {
        for (auto& w : block) w = rng();
        size_t n = std::min(bytes, block.size() * sizeof(uint64_t));
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        bytes -= n;
    }
    return static_cast<bool>(out);
}

// Runs argv to its end; yields its exit status or -1.
int RunProgram(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

int RunBench(const char* mac, const char* address, int framedPort, int rawPort, int mib,
             int rounds) {
    const size_t bytes = static_cast<size_t>(mib) << 20;
    char dirTemplate[] = "/tmp/pxbench.XXXXXX";
    if (!mkdtemp(dirTemplate))
        return 1;
    std::string dir = dirTemplate;
    std::string file = dir + "/image.img";
    if (!WriteFile(file, bytes)) {
        fprintf(stderr, "cannot write %s\n", file.c_str());
        return 1;
    }

    px::Vide_VID_Dll engine;
    engine.Refresh();
    auto t0 = Clock::now();
    while (engine.FindServerIndex(mac) < 0 && Seconds(t0, Clock::now()) < 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (engine.FindServerIndex(mac) < 0) {
        fprintf(stderr, "server %s not found\n", mac);
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // discovery rounds settle

    const std::string target = std::string("TCP:") + address + ":" + std::to_string(rawPort);
    std::vector<double> ours, theirs;
    printf("upload of %d MiB, %d rounds (MB/s = 10^6 bytes per second)\n", mib, rounds);
    printf("%5s %16s %16s\n", "round", "SendUploadFile", "socat");
    for (int r = 0; r < rounds; ++r) {
        std::atomic<int> cancel{0}, percent{0};
        px::ProgressLink link;
        link.cancel = &cancel;
        link.percent = &percent;
        int ack = -1;
        auto a = Clock::now();
        int rc = engine.SendUploadFile(mac, file, "", framedPort, &link, 5, 100, &ack);
        auto b = Clock::now();
        if (rc != 1 || percent.load() != 100) {
            fprintf(stderr, "SendUploadFile: %d (ack %d, progress %d)\n", rc, ack, percent.load());
            return 1;
        }
        int st = RunProgram({"socat", "-u", "OPEN:" + file, target});
        auto c = Clock::now();
        if (st != 0) {
            fprintf(stderr, "socat ended with %d\n", st);
            return 1;
        }
        double mine = bytes / Seconds(a, b) / 1e6;
        double other = bytes / Seconds(b, c) / 1e6;
        ours.push_back(mine);
        theirs.push_back(other);
        printf("%5d %11.1f MB/s %11.1f MB/s\n", r + 1, mine, other);
    }
    double m = Median(ours), s = Median(theirs);
    printf("median SendUploadFile %.1f MB/s, socat %.1f MB/s, ratio %.3f\n", m, s, m / s);
    unlink(file.c_str());
    rmdir(dir.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && strcmp(argv[1], "sink") == 0)
        return RunSink(argv[2], atoi(argv[3]), strcmp(argv[4], "framed") == 0);
    if (argc == 8 && strcmp(argv[1], "run") == 0)
        return RunBench(argv[2], argv[3], atoi(argv[4]), atoi(argv[5]), atoi(argv[6]),
                        atoi(argv[7]));
    fprintf(stderr,
            "usage: %s sink ADDRESS PORT framed|raw\n"
            "       %s run MAC ADDRESS FRAMED_PORT RAW_PORT SIZE_MIB ROUNDS\n",
            argv[0], argv[0]);
    return 2;
}
