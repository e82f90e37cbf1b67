// Unpacking of a downloaded image archive: the central directory is read
// here, and only the one image entry is extracted, through a pipe from
// unzip, so that nothing the archive names ever becomes a path on this host.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "firmware/firmware_download.h"

extern char** environ;

namespace px {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kEndOfDirectory = 0x06054b50;
constexpr uint32_t kZip64Locator = 0x07064b50;
constexpr uint32_t kZip64EndOfDirectory = 0x06064b50;
constexpr uint32_t kDirectoryEntry = 0x02014b50;
// Bounds on what a central directory may make this program read.
constexpr uint64_t kMaxDirectoryBytes = 64u << 20;
constexpr size_t kEndSearch = 22 + 65535;
constexpr int kPollMs = 100;

struct ZipEntry {
    std::string name;
    uint64_t size = 0;  // uncompressed, as the archive declares it
    bool link = false;
};

uint16_t Le16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t Le64(const unsigned char* p) {
    return Le32(p) | (static_cast<uint64_t>(Le32(p + 4)) << 32);
}

bool ReadAt(int fd, uint64_t offset, size_t n, std::vector<unsigned char>* out) {
    out->resize(n);
    size_t got = 0;
    while (got < n) {
        ssize_t r = ::pread(fd, out->data() + got, n - got, static_cast<off_t>(offset + got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

// The entries of a zip archive's central directory; false when it cannot be read.
bool ListZip(int fd, uint64_t fileSize, std::vector<ZipEntry>* entries) {
    size_t tail = static_cast<size_t>(std::min<uint64_t>(fileSize, kEndSearch));
    std::vector<unsigned char> buf;
    if (tail < 22 || !ReadAt(fd, fileSize - tail, tail, &buf))
        return false;
    size_t end = std::string::npos;
    for (size_t i = tail - 22 + 1; i-- > 0;) {
        if (Le32(&buf[i]) == kEndOfDirectory) {
            end = i;
            break;
        }
    }
    if (end == std::string::npos)
        return false;
    uint64_t count = Le16(&buf[end + 10]);
    uint64_t dirSize = Le32(&buf[end + 12]);
    uint64_t dirOffset = Le32(&buf[end + 16]);
    uint64_t endOffset = fileSize - tail + end;
    if (count == 0xffff || dirSize == 0xffffffff || dirOffset == 0xffffffff) {
        std::vector<unsigned char> loc, rec;
        if (endOffset < 20 || !ReadAt(fd, endOffset - 20, 20, &loc) ||
            Le32(loc.data()) != kZip64Locator)
            return false;
        uint64_t at = Le64(&loc[8]);
        if (at + 56 > fileSize || !ReadAt(fd, at, 56, &rec) ||
            Le32(rec.data()) != kZip64EndOfDirectory)
            return false;
        count = Le64(&rec[32]);
        dirSize = Le64(&rec[40]);
        dirOffset = Le64(&rec[48]);
    }
    if (dirSize > kMaxDirectoryBytes || dirOffset > fileSize || dirSize > fileSize - dirOffset)
        return false;
    std::vector<unsigned char> dir;
    if (!ReadAt(fd, dirOffset, static_cast<size_t>(dirSize), &dir))
        return false;
    size_t pos = 0;
    for (uint64_t i = 0; i < count; ++i) {
        if (pos + 46 > dir.size() || Le32(&dir[pos]) != kDirectoryEntry)
            return false;
        const unsigned char* h = &dir[pos];
        size_t nameLen = Le16(h + 28), extraLen = Le16(h + 30), commentLen = Le16(h + 32);
        if (pos + 46 + nameLen + extraLen + commentLen > dir.size())
            return false;
        ZipEntry e;
        e.name.assign(reinterpret_cast<const char*>(h + 46), nameLen);
        e.size = Le32(h + 24);
        uint32_t attributes = Le32(h + 38);
        // Made on Unix: the upper half holds the mode.
        e.link = (h[5] == 3) && ((attributes >> 16) & S_IFMT) == S_IFLNK;
        if (e.size == 0xffffffff) {
            // The size lives in the zip64 extra field (its first value).
            const unsigned char* x = h + 46 + nameLen;
            for (size_t k = 0; k + 4 <= extraLen;) {
                uint16_t id = Le16(x + k), len = Le16(x + k + 2);
                if (k + 4 + len > extraLen)
                    break;
                if (id == 0x0001 && len >= 8) {
                    e.size = Le64(x + k + 4);
                    break;
                }
                k += 4 + len;
            }
        }
        entries->push_back(e);
        pos += 46 + nameLen + extraLen + commentLen;
    }
    return true;
}

bool EndsWithImg(const std::string& name) {
    return name.size() >= 4 && strcasecmp(name.c_str() + name.size() - 4, ".img") == 0;
}

// unzip reads member names as wildcard patterns and a leading "-" as an
// option; '?' matches the character itself too, and the listing has already
// shown that no other entry ends in ".img".
std::string MemberPattern(const std::string& name) {
    std::string p = name;
    for (size_t i = 0; i < p.size(); ++i) {
        if (std::strchr("*?[]\\", p[i]) || (i == 0 && p[i] == '-'))
            p[i] = '?';
    }
    return p;
}

void StopChild(pid_t pid) {
    ::kill(pid, SIGKILL);
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
}

// Runs "unzip -p archive pattern" and copies what it writes to `out`,
// counting; the result code and unzip's status.
int ExtractEntry(const std::string& archive, const std::string& pattern, int out,
                 const UnpackOptions& o, int* status) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return kPrepareFailed;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string a0 = "unzip", a1 = "-p", a2 = "-qq", a3 = archive, a4 = pattern;
    char* argv[] = {&a0[0], &a1[0], &a2[0], &a3[0], &a4[0], nullptr};
    pid_t pid = -1;
    int spawned = posix_spawnp(&pid, "unzip", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        return kPrepareFailed;
    }
    const auto start = Clock::now();
    auto lastPoll = start;
    if (o.onPoll)
        o.onPoll();
    std::vector<char> block(1 << 16);
    int64_t total = 0;
    int code = kPrepareOk;
    for (;;) {
        if (o.cancel && o.cancel->load()) {
            code = kPrepareCancelled;
            break;
        }
        auto now = Clock::now();
        if (now - start > std::chrono::milliseconds(o.timeLimitMs)) {
            code = kPrepareFailed;
            break;
        }
        if (o.onPoll && now - lastPoll >= std::chrono::milliseconds(kPollMs)) {
            lastPoll = now;
            o.onPoll();
            continue;  // the callback may have cancelled
        }
        pollfd p{pipeFds[0], POLLIN, 0};
        int ready = ::poll(&p, 1, kPollMs);
        if (ready < 0 && errno != EINTR) {
            code = kPrepareFailed;
            break;
        }
        if (ready <= 0)
            continue;
        ssize_t n = ::read(pipeFds[0], block.data(), block.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            code = kPrepareFailed;
            break;
        }
        if (n == 0)
            break;  // unzip is done
        total += n;
        if (total > o.maxBytes) {
            code = kPrepareTooLarge;
            break;
        }
        for (ssize_t w = 0; w < n;) {
            ssize_t r = ::write(out, block.data() + w, static_cast<size_t>(n - w));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0) {
                code = kPrepareFailed;
                break;
            }
            w += r;
        }
        if (code != kPrepareOk)
            break;
    }
    ::close(pipeFds[0]);
    if (code != kPrepareOk) {
        StopChild(pid);
        return code;
    }
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return *status == 0 ? kPrepareOk : kPrepareFailed;
}

}  // namespace

UnpackResult UnpackArchive(const std::string& downloaded, const UnpackOptions& o) {
    UnpackResult result;
    size_t slash = downloaded.rfind('/');
    size_t dot = downloaded.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
        strcasecmp(downloaded.c_str() + dot + 1, "zip") != 0) {
        result.image = downloaded;
        return result;
    }
    std::string dir = slash == std::string::npos ? "." : downloaded.substr(0, slash);
    if (dir.empty())
        dir = "/";
    const std::string member = downloaded.substr(slash + 1, dot - slash) + "img";
    const std::string image = downloaded.substr(0, dot + 1) + "img";
    // The image is written beside the archive: only where nobody else can
    // put a file of its name first.
    if (!IsPrivateDirectory(dir)) {
        result.code = kPrepareFailed;
        return result;
    }

    int zip = ::open(downloaded.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    std::vector<ZipEntry> entries;
    bool listed = zip >= 0 && ::fstat(zip, &st) == 0 && S_ISREG(st.st_mode) &&
                  ListZip(zip, static_cast<uint64_t>(st.st_size), &entries);
    if (zip >= 0)
        ::close(zip);
    if (!listed) {
        result.code = kPrepareFailed;
        return result;
    }
    const ZipEntry* found = nullptr;
    int candidates = 0;
    for (const ZipEntry& e : entries) {
        if (!EndsWithImg(e.name))
            continue;
        ++candidates;
        found = &e;
    }
    if (candidates > 1)
        result.code = kPrepareSeveralImages;
    else if (!found)
        result.code = kPrepareNoImage;
    else if (found->link || found->name.find_first_of("/\\") != std::string::npos)
        result.code = kPrepareNotPlainFile;
    else if (found->name != member)
        result.code = kPrepareNoImage;
    else if (found->size > static_cast<uint64_t>(o.maxBytes))
        result.code = kPrepareTooLarge;
    if (result.code != kPrepareOk)
        return result;

    // A file that is already there is not the archive's image: never reused.
    std::string archive = downloaded[0] == '-' ? "./" + downloaded : downloaded;
    std::string target = image[0] == '-' ? "./" + image : image;
    int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        result.code = kPrepareFailed;
        return result;
    }
    result.code = ExtractEntry(archive, MemberPattern(member), out, o, &result.unzipStatus);
    struct stat written;
    bool complete = ::fstat(out, &written) == 0 &&
                    static_cast<uint64_t>(written.st_size) == found->size;
    if (::close(out) != 0 || (result.code == kPrepareOk && !complete))
        result.code = kPrepareFailed;
    if (result.code != kPrepareOk) {
        ::unlink(target.c_str());
        return result;
    }
    result.image = image;
    return result;
}

std::string UnpackImage(const std::string& downloaded) {
    return UnpackArchive(downloaded).image;
}

}  // namespace px
