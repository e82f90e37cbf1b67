/*
 * Downloads a firmware image from a list of candidate addresses into a private folder. Run, on the
 * thread from Start, calls DownloadOne for each address until one does not fail or the stop flag
 * is set. DownloadOne resets the per-address state and the jobs, resolves where to fetch through
 * ImageFetchAddress, and creates a private folder with an exclusive file. It then sends a GET,
 * checks the status and headers, and streams the body block by block while driving the jobs'
 * progress. Every failure goes through Fail, which records the reason and drops the folder with
 * its file. A success leaves the path and the folder for DownloadedPath and TakeFolder.
 */
#include "firmware/firmware_download.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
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
#include "protocol/text_mark.h"

namespace px {

namespace {

constexpr int kRequestLineMax = 640;  // status and header lines
constexpr int kBlockSize = 2048;
constexpr char kStoragePrefix[] = "/Storage/";

bool EqualsNoCase(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

}  // namespace

std::string FileNameFromAddress(const std::string& address) {
    size_t sep = address.find("://");
    std::string rest = sep == std::string::npos ? address : address.substr(sep + 3);
    rest = rest.substr(0, rest.find_first_of("?#"));
    size_t pathStart = sep == std::string::npos ? 0 : rest.find('/');
    if (pathStart == std::string::npos)
        return std::string();
    std::string path = rest.substr(pathStart);
    // Splitting on a backslash too means the name never holds either separator.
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

const char* PrepareMessage(int code) {
    switch (code) {
        case kPrepareNoImage:
            return PX_TEXT("The downloaded archive does not hold the firmware image.");
        case kPrepareSeveralImages:
            return PX_TEXT("The downloaded archive holds more than one firmware image.");
        case kPrepareTooLarge:
            return PX_TEXT("The firmware image is larger than the settings allow.");
        case kPrepareNotPlainFile:
            return PX_TEXT("The firmware image in the downloaded archive is not a plain file.");
        case kPrepareFailed:
            return PX_TEXT("The downloaded archive could not be unpacked.");
        default:
            // kPrepareOk, kPrepareCancelled and unknown codes all land here.
            return "";
    }
}

DownloadOutcome FirmwareDownloader::Fail(const std::string& why) {
    m_error = why;
    // Dropping the folder removes it together with any partial file inside.
    m_folder.reset();  // whatever arrived goes with it
    return DownloadOutcome::Failed;
}

std::unique_ptr<PrivateFolder> FirmwareDownloader::TakeFolder() {
    // The path lies inside the folder being handed over, so it is cleared with it.
    m_downloaded.clear();
    return std::move(m_folder);
}

void FirmwareDownloader::ResetJobs() {
    for (UpdateJob* job : jobs) {
        // Jobs already done keep their state. The rest go back to idle with progress 0 at the
        // start of each address.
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
        // Hosts are compared without regard to case, and the first matching server decides.
        // Servers whose entry is empty or does not parse are skipped.
        if (strcasecmp(configured.host.c_str(), where.host.c_str()) != 0)
            continue;
        // The server as the settings reach it: https unless written as http://.
        if (!configured.tls)
            return address;
        // Keeps the original path but uses the configured host header over https.
        return "https://" + configured.hostHeader + where.path;
    }
    return allowPlainHttp ? address : std::string();
}

void FirmwareDownloader::UseSettings(const UpdateServers& servers) {
    updateServers = {servers.primary, servers.secondary};
    trustFile = servers.trustFile;
    allowPlainHttp = servers.allowPlainHttpImages;
    maxBytes = servers.maxImageBytes;
}

std::thread FirmwareDownloader::Start() {
    // The flag is cleared before the thread exists, so a stop set after Start returns is never
    // wiped by the new thread.
    stop = 0;
    return std::thread([this] { Run(); });
}

void FirmwareDownloader::Run() {
    m_downloaded.clear();
    for (const std::string& address : addresses) {
        if (stop.load())
            break;
        // Downloaded and NoFile both end the run; only Failed moves on to the next address.
        if (DownloadOne(address) != DownloadOutcome::Failed)
            break;
    }
}

DownloadOutcome FirmwareDownloader::DownloadOne(const std::string& address) {
    m_downloaded.clear();
    m_error.clear();
    m_refusal = kPrepareOk;
    m_folder.reset();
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

    // The file never lies where someone else could have put or swap a file
    // of that name; the folder goes away again when the address fails.
    m_folder = std::make_unique<PrivateFolder>();
    if (!m_folder->Create(tempDir))
        return Fail("cannot create a private folder");
    const std::string finalPath = m_folder->Path() + "/" + name;
    // O_EXCL and O_NOFOLLOW make the open fail if the name already exists or is a link. Mode 0600
    // leaves the file to its owner.
    int fd = ::open(finalPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return Fail("cannot create the file");
    FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        ::close(fd);
        return Fail("cannot open the file");
    }
    // Closes the file before Fail removes the folder. `file` is nulled after the regular fclose,
    // so discard never closes it twice.
    auto discard = [&](const std::string& why) {
        if (file)
            std::fclose(file);
        return Fail(why);
    };

    VumoHttpTranByOpenSSL http;
    http.SetCancelFlag(&stop);
    if (where.tls)
        http.EnableTls(trustFile);
    http.Create();
    // `t` is set afresh before each call it is passed to.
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
    // Any status other than 200 fails, and the status goes into the error text.
    if (status != 200)
        return discard("status " + std::to_string(status));
    int64_t length = -1;
    for (;;) {
        t = lineTimeoutMs;
        if (http.ReadLine(line, kRequestLineMax, &t, &err) == 0) {
            return discard("header cut short");
        }
        // Headers end at a blank line, whether it is CRLF or a bare LF.
        if (std::strcmp(line, "\r\n") == 0 || std::strcmp(line, "\n") == 0)
            break;
        int64_t l = GetContentLength(line);
        // The last positive Content-Length wins. Without one, `length` stays -1 and the address
        // fails with "no length".
        if (l > 0)
            length = l;
    }
    if (length <= 0)
        return discard("no length");
    if (length > maxBytes) {
        // Recording the refusal lets Refusal() tell a size refusal apart from other failures.
        m_refusal = kPrepareTooLarge;
        return discard(PrepareMessage(kPrepareTooLarge));
    }

    char block[kBlockSize];
    int64_t received = 0;
    int percent = 0;
    bool writeFailed = false;
    long blocks = 0;
    while (!stop.load()) {
        // `want` never passes the bytes still due. Example: a length of 5000 is read as 2048, 2048
        // and then 904.
        int want = static_cast<int>(std::min<int64_t>(kBlockSize, length - received));
        t = bodyTimeoutMs;
        int n = http.Receive(block, want, &t);
        // A timeout, a closed connection or a cancel ends the loop. `percent` then stays below
        // 100, and the address fails as incomplete.
        if (n <= 0)
            break;
        if (std::fwrite(block, 1, static_cast<size_t>(n), file) != static_cast<size_t>(n)) {
            writeFailed = true;
            break;
        }
        received += n;
        // Integer division means 100 is reached only when every byte has arrived. Example: 4096 of
        // 5000 gives 81.
        percent = static_cast<int>(received * 100 / length);
        ReportProgress(percent);
        if (onBlock)
            onBlock(received, length);
        if (received >= length)
            break;
        // The std::max guard keeps the modulo away from zero or a negative count.
        if (blockPauseUs > 0 && ++blocks % std::max(1, pauseEveryBlocks) == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(blockPauseUs));
    }
    // Bytes beyond the length mean the length was wrong, so the bytes kept
    // are not the image either. The connection is kept alive, so the check
    // waits only briefly for them.
    bool overlong = false;
    if (percent == 100 && !writeFailed && !stop.load()) {
        char extra;
        t = kTrailingBytesWaitMs;
        overlong = http.Receive(&extra, 1, &t) > 0;
    }
    // The result of fclose is checked because buffered writes can still fail when the file is
    // closed.
    int closed = std::fclose(file);
    file = nullptr;
    http.Close();
    if (writeFailed || closed != 0)
        return discard("cannot write the file");
    if (percent != 100)
        return discard("body incomplete");
    if (overlong)
        return discard("more bytes than the Content-Length");
    // The folder stays in m_folder until TakeFolder hands it over.
    m_downloaded = finalPath;
    return DownloadOutcome::Downloaded;
}


}  // namespace px
