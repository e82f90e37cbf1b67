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
#include "firmware/zip_listing.h"

// posix_spawnp hands this environment to unzip unchanged.
extern char** environ;

namespace px {

namespace {

using Clock = std::chrono::steady_clock;

// This is both the poll timeout and the least gap between onPoll calls, so the callback runs about
// ten times a second at most.
constexpr int kPollMs = 100;

bool EndsWithImg(const std::string& name) {
    return name.size() >= 4 && strcasecmp(name.c_str() + name.size() - 4, ".img") == 0;
}

// unzip reads member names as wildcard patterns and a leading "-" as an
// option; '?' matches the character itself too, and the listing has already
// shown that no other entry ends in ".img".
std::string MemberPattern(const std::string& name) {
    // For example, "-a[1].img" becomes "?a?1?.img".
    std::string p = name;
    for (size_t i = 0; i < p.size(); ++i) {
        if (std::strchr("*?[]\\", p[i]) || (i == 0 && p[i] == '-'))
            p[i] = '?';
    }
    return p;
}

// The child is killed and then reaped, retrying on EINTR, so no zombie is left.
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
    // dup2 puts the write end on unzip's stdout without the close-on-exec flag, so only that copy
    // survives the exec.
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
        // The continue sends control back to the top of the loop, so a cancel set by the callback
        // is seen before the next read.
        if (o.onPoll && now - lastPoll >= std::chrono::milliseconds(kPollMs)) {
            lastPoll = now;
            o.onPoll();
            continue;  // the callback may have cancelled
        }
        pollfd p{pipeFds[0], POLLIN, 0};
        // The bounded wait keeps the cancel and time-limit checks running while unzip writes
        // nothing.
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
        // Bytes are counted before they are written, so the block that crosses maxBytes never
        // reaches the output.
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
    // On any failure the child is killed, and the caller removes the partial output.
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
    // A name whose last extension is not "zip" in any letter case is returned as the image itself,
    // with the code left as it was.
    size_t slash = downloaded.rfind('/');
    size_t dot = downloaded.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
        strcasecmp(downloaded.c_str() + dot + 1, "zip") != 0) {
        result.image = downloaded;
        return result;
    }
    // With no slash the directory is "." and with a leading slash it is "/". For "/d/fw.v2.ZIP" it
    // is "/d", the member "fw.v2.img" and the image "/d/fw.v2.img".
    std::string dir = slash == std::string::npos ? "." : downloaded.substr(0, slash);
    if (dir.empty())
        dir = "/";
    // With no slash, slash + 1 wraps to 0 and dot - slash to dot + 1, so the member is the whole
    // base name.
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
                  ListZipEntries(zip, static_cast<uint64_t>(st.st_size), &entries);
    if (zip >= 0)
        ::close(zip);
    if (!listed) {
        result.code = kPrepareFailed;
        return result;
    }
    // found ends on the last matching entry, which is used only when it is the sole one.
    const ZipEntry* found = nullptr;
    int candidates = 0;
    for (const ZipEntry& e : entries) {
        if (!EndsWithImg(e.name))
            continue;
        ++candidates;
        found = &e;
    }
    // The checks run in this order: several images, then none, then a link or a name with a path
    // separator, then a name other than the archive's own base name, then a declared size that is
    // too large.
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
    // O_EXCL with O_NOFOLLOW fails on any existing entry, a link included. The file is made with
    // mode 0600.
    int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        result.code = kPrepareFailed;
        return result;
    }
    result.code = ExtractEntry(archive, MemberPattern(member), out, o, &result.unzipStatus);
    struct stat written;
    // The written size must equal the size from the central directory.
    bool complete = ::fstat(out, &written) == 0 &&
                    static_cast<uint64_t>(written.st_size) == found->size;
    if (::close(out) != 0 || (result.code == kPrepareOk && !complete))
        result.code = kPrepareFailed;
    // Any failure, a cancel included, removes the file that was just created.
    if (result.code != kPrepareOk) {
        ::unlink(target.c_str());
        return result;
    }
    result.image = image;
    return result;
}

// This uses default-built options and drops the result code.
std::string UnpackImage(const std::string& downloaded) {
    return UnpackArchive(downloaded).image;
}

}  // namespace px
