#include "firmware/firmware_download.h"

#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "firmware/update_job.h"
#include "net/http_tran.h"
#include "net/update_servers.h"

extern char** environ;

namespace px {

namespace {

constexpr int kRequestLineMax = 640;  // status and header lines
constexpr int kBlockSize = 2048;
constexpr char kStoragePrefix[] = "/Storage/";

bool EqualsNoCase(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

}  // namespace

std::string SystemTempDirectory() {
    for (const char* name : {"TMPDIR", "TMP", "TEMP"}) {
        const char* v = std::getenv(name);
        if (v && *v) {
            std::string dir = v;
            while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
            return dir;
        }
    }
    return "/tmp";
}

std::string FileNameFromAddress(const std::string& address) {
    size_t sep = address.find("://");
    std::string rest = sep == std::string::npos ? address : address.substr(sep + 3);
    rest = rest.substr(0, rest.find_first_of("?#"));
    size_t pathStart = sep == std::string::npos ? 0 : rest.find('/');
    if (pathStart == std::string::npos)
        return std::string();
    std::string path = rest.substr(pathStart);
    size_t cut = path.find_last_of("/\\");
    std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    if (name.empty() || name == "." || name == ".." || name.size() > 255)
        return std::string();
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f)
            return std::string();
    }
    return name;
}

DownloadOutcome FirmwareDownloader::Fail(const std::string& why) {
    m_error = why;
    return DownloadOutcome::Failed;
}

void FirmwareDownloader::ResetJobs() {
    for (UpdateJob* job : jobs) {
        if (job && !job->done.load()) {
            job->progress = 0;
            job->state = kJobIdle;
        }
    }
}

void FirmwareDownloader::ReportProgress(int percent) {
    for (UpdateJob* job : jobs) {
        if (job && !job->done.load()) {
            job->state = kJobDownloading;
            job->progress = percent;
        }
    }
}

std::string ImageFetchAddress(const std::string& address,
                              const std::vector<std::string>& updateServers, bool allowPlainHttp) {
    HttpAddress where;
    if (!SplitHttpAddress(address, &where) || where.tls)
        return address;  // https, or not an http address at all
    for (const std::string& server : updateServers) {
        HttpAddress configured;
        if (server.empty() || !SplitHttpAddress(ServerUrl(server, "/"), &configured))
            continue;
        if (strcasecmp(configured.host.c_str(), where.host.c_str()) != 0)
            continue;
        // The server as the settings reach it: https unless written as http://.
        if (!configured.tls)
            return address;
        return "https://" + configured.hostHeader + where.path;
    }
    return allowPlainHttp ? address : std::string();
}

void FirmwareDownloader::UseSettings(const UpdateServers& servers) {
    updateServers = {servers.primary, servers.secondary};
    trustFile = servers.trustFile;
    allowPlainHttp = servers.allowPlainHttpImages;
}

std::thread FirmwareDownloader::Start() {
    stop = 0;
    return std::thread([this] { Run(); });
}

void FirmwareDownloader::Run() {
    m_downloaded.clear();
    for (const std::string& address : addresses) {
        if (stop.load())
            break;
        if (DownloadOne(address) != DownloadOutcome::Failed)
            break;
    }
}

DownloadOutcome FirmwareDownloader::DownloadOne(const std::string& address) {
    m_downloaded.clear();
    m_error.clear();
    ResetJobs();
    if (address.empty())
        return Fail("empty address");
    size_t sep = address.find("://");
    if (sep == std::string::npos)
        return Fail("no scheme");
    std::string scheme = address.substr(0, sep);
    if (EqualsNoCase(scheme, "ftp"))
        return DownloadOutcome::NoFile;
    if (!EqualsNoCase(scheme, "http") && !EqualsNoCase(scheme, "https")) {
        return Fail("unsupported scheme");
    }
    const std::string fetched = ImageFetchAddress(address, updateServers, allowPlainHttp);
    if (fetched.empty())
        return Fail("plain http image address refused");
    HttpAddress where;
    if (!SplitHttpAddress(fetched, &where))
        return Fail("malformed address");
    size_t storage = address.find(kStoragePrefix, sep + 3);
    if (storage == std::string::npos)
        return Fail("no /Storage/ path in the address");
    std::string filePath = address.substr(storage + std::strlen(kStoragePrefix));
    std::string name = FileNameFromAddress(address);
    if (name.empty())
        return Fail("no file name in the address");

    std::string dir = tempDir.empty() ? SystemTempDirectory() : tempDir;
    std::string tempPath = dir + "/_img_XXXXXX";
    int fd = ::mkstemp(&tempPath[0]);
    if (fd < 0)
        return Fail("cannot create a temporary file");
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        ::close(fd);
        ::unlink(tempPath.c_str());
        return Fail("cannot open the temporary file");
    }
    auto discard = [&](const std::string& why) {
        if (file)
            std::fclose(file);
        ::unlink(tempPath.c_str());
        return Fail(why);
    };

    VumoHttpTranByOpenSSL http;
    http.SetCancelFlag(&stop);
    if (where.tls)
        http.EnableTls(trustFile);
    http.Create();
    int t = where.tls ? tlsConnectTimeoutMs : connectTimeoutMs;
    if (!http.Connect(where.host.c_str(), where.port, &t)) {
        return discard(http.TlsError().empty() ? "cannot connect" : "TLS: " + http.TlsError());
    }
    std::string request = "GET /Storage/" + filePath +
                          " HTTP/1.1\r\nUser-Agent: PelNix\r\nHost: " + where.hostHeader +
                          "\r\nConnection: Keep-Alive\r\nCache-Control: no-cache\r\n"
                          "Pragma: no-cache\r\n\r\n";
    t = lineTimeoutMs;
    if (!http.Send(request.data(), request.size(), &t))
        return discard("cannot send the request");

    char line[kRequestLineMax];
    int size = kRequestLineMax;
    int err = 0;
    t = lineTimeoutMs;
    if (!http.ReceiveLine(line, &size, &t, &err))
        return discard("no status line");
    int status = ParseStatusCode(line, false);
    if (status != 200)
        return discard("status " + std::to_string(status));
    int64_t length = -1;
    for (;;) {
        t = lineTimeoutMs;
        if (http.ReadLine(line, kRequestLineMax, &t, &err) == 0) {
            return discard("header cut short");
        }
        if (std::strcmp(line, "\r\n") == 0 || std::strcmp(line, "\n") == 0)
            break;
        int64_t l = GetContentLength(line);
        if (l > 0)
            length = l;
    }
    if (length <= 0)
        return discard("no length");

    char block[kBlockSize];
    int64_t received = 0;
    int percent = 0;
    bool writeFailed = false;
    long blocks = 0;
    while (!stop.load()) {
        int want = static_cast<int>(std::min<int64_t>(kBlockSize, length - received));
        t = bodyTimeoutMs;
        int n = http.Receive(block, want, &t);
        if (n <= 0)
            break;
        if (std::fwrite(block, 1, static_cast<size_t>(n), file) != static_cast<size_t>(n)) {
            writeFailed = true;
            break;
        }
        received += n;
        percent = static_cast<int>(received * 100 / length);
        ReportProgress(percent);
        if (onBlock)
            onBlock(received, length);
        if (received >= length)
            break;
        if (blockPauseUs > 0 && ++blocks % std::max(1, pauseEveryBlocks) == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(blockPauseUs));
    }
    int closed = std::fclose(file);
    file = nullptr;
    http.Close();
    if (writeFailed || closed != 0)
        return discard("cannot write the file");
    if (percent != 100)
        return discard("body incomplete");

    std::string finalPath = dir + "/" + name;
    if (std::rename(tempPath.c_str(), finalPath.c_str()) != 0) {
        return discard("cannot move the file into place");
    }
    m_downloaded = finalPath;
    return DownloadOutcome::Downloaded;
}

namespace {

int RemoveEntry(const char* path, const struct stat*, int type, struct FTW*) {
    return type == FTW_DP ? ::rmdir(path) : ::unlink(path);
}

// Removes a directory and everything in it, never following links.
void RemoveTree(const std::string& dir) {
    ::nftw(dir.c_str(), &RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// Runs unzip on `archive` into `dir`; its exit status, or -1.
int RunUnzip(std::string archive, std::string dir, int maxPolls,
             const std::function<void()>& onPoll) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    std::string a0 = "unzip", a1 = "-o", a3 = "-d";
    argv.push_back(&a0[0]);
    argv.push_back(&a1[0]);
    argv.push_back(&archive[0]);
    argv.push_back(&a3[0]);
    argv.push_back(&dir[0]);
    argv.push_back(nullptr);
    pid_t pid = -1;
    int spawned = posix_spawnp(&pid, "unzip", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    for (int polls = 0;; ++polls) {
        int st = 0;
        pid_t r = ::waitpid(pid, &st, WNOHANG);
        if (r == pid)
            return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        if (r < 0 && errno != EINTR)
            return -1;
        if (polls >= maxPolls) {
            // Given up on: do not leave it running behind the program's back.
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
            }
            return -1;
        }
        if (onPoll)
            onPoll();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
}

}  // namespace

std::string UnpackImage(const std::string& downloaded, int maxPolls,
                        const std::function<void()>& onPoll, int* unzipStatus) {
    if (unzipStatus)
        *unzipStatus = -1;
    size_t slash = downloaded.rfind('/');
    size_t dot = downloaded.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return downloaded;
    }
    if (strcasecmp(downloaded.c_str() + dot + 1, "zip") != 0)
        return downloaded;

    std::string dir = slash == std::string::npos ? "." : downloaded.substr(0, slash);
    if (dir.empty())
        dir = "/";
    std::string image = downloaded.substr(0, dot + 1) + "img";
    const std::string member = image.substr(slash == std::string::npos ? 0 : slash + 1);
    // A relative path that starts with "-" would read as an option.
    std::string archive = downloaded[0] == '-' ? "./" + downloaded : downloaded;

    // Names inside the archive are the archive's choice: they land in a
    // directory of this program's own, never among the user's files.
    std::string privateDir = (dir == "/" ? "" : dir) + "/_unzip_XXXXXX";
    if (privateDir[0] == '-')
        privateDir = "./" + privateDir;
    bool extracted = false;
    if (::mkdtemp(&privateDir[0])) {
        int status = RunUnzip(archive, privateDir, maxPolls, onPoll);
        if (unzipStatus)
            *unzipStatus = status;
        const std::string candidate = privateDir + "/" + member;
        struct stat st;
        // Only a regular file: a link would send some other local file to
        // the servers.
        if (::lstat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            extracted = std::rename(candidate.c_str(), image.c_str()) == 0;
        RemoveTree(privateDir);
    }
    if (!extracted) {
        // A link left at the image's name from earlier is not the image.
        struct stat st;
        if (::lstat(image.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            ::unlink(image.c_str());
    }
    return image;
}

}  // namespace px
