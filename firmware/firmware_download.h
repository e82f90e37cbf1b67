// Download of a catalogue firmware image over HTTP (or HTTPS) into the
// temporary directory, and the unpacking of a zipped image.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace px {

struct UpdateJob;
struct UpdateServers;

// The address an image is fetched from. https:// addresses are used as they
// are; an http:// address on one of the update servers (as written in the
// settings) is fetched over https from that server; any other http://
// address only when `allowPlainHttp` (a plain download could be altered on
// the way and would then be sent to the servers). Empty when refused; other
// schemes pass unchanged.
std::string ImageFetchAddress(const std::string& address,
                              const std::vector<std::string>& updateServers, bool allowPlainHttp);

// TMPDIR, TMP or TEMP when set and not empty, else "/tmp"; no trailing "/".
std::string SystemTempDirectory();

// The plain file name an address names: its last path segment, without
// query or fragment. Empty when that is empty, ".", "..", longer than a file
// name may be, or holds a control character or a path separator.
std::string FileNameFromAddress(const std::string& address);

enum class DownloadOutcome {
    Downloaded,  // file in place, path in DownloadedPath()
    NoFile,      // an ftp:// address: finished, nothing fetched
    Failed,
};

// One run of the download thread: tries the addresses in order until one
// succeeds or the stop flag is set. The progress of the jobs it is given (all
// not yet done) is driven as it goes: state 0 and progress 0 for each address,
// then state 2 and the percentage received after each block.
class FirmwareDownloader {
public:
    std::vector<std::string> addresses;
    std::vector<UpdateJob*> jobs;
    std::string tempDir;    // empty: SystemTempDirectory()
    std::string trustFile;  // HTTPS: PEM file replacing the system trust store
    // See ImageFetchAddress.
    std::vector<std::string> updateServers;
    bool allowPlainHttp = false;
    int connectTimeoutMs = 1000;
    int tlsConnectTimeoutMs = 5000;  // connect and handshake for https://
    int lineTimeoutMs = 3000;
    int bodyTimeoutMs = 6000;
    // Short pause every `pauseEveryBlocks` blocks, so that a download never
    // hogs a core. Pausing after every 2 KiB block capped a LAN download at
    // about 77 Mbit/s; every 32 blocks keeps the courtesy without the cost.
    int blockPauseUs = 100;
    int pauseEveryBlocks = 32;
    // Called after every block with the bytes received and the length.
    std::function<void(int64_t received, int64_t length)> onBlock;

    // Set by another thread to stop; also ends a wait inside the HTTP client.
    std::atomic<int> stop{0};

    // Update servers, trust file and the plain-http switch from the settings.
    void UseSettings(const UpdateServers& servers);
    // Clears the stop flag and starts Run on a new thread: a stop set from
    // here on is kept, even before the thread gets going.
    std::thread Start();
    // Entry of the download thread. Leaves the stop flag as it is.
    void Run();
    // One address. Clears the downloaded path first.
    DownloadOutcome DownloadOne(const std::string& address);

    // The image file produced by the last successful download; empty when none.
    std::string DownloadedPath() const { return m_downloaded; }
    // Why the last address failed (for logs and tests).
    const std::string& LastError() const { return m_error; }

private:
    DownloadOutcome Fail(const std::string& why);
    void ResetJobs();
    void ReportProgress(int percent);

    std::string m_downloaded;
    std::string m_error;
};

// Unpacks a downloaded image: a file whose extension is "zip" (any case) is
// extracted with unzip into a private directory made beside it; of what it
// holds only the image (the archive's name with the extension "img", a
// regular file) is moved beside the archive, and the directory is removed.
// The image path is that path whether or not the archive held it; any other
// file is used as it is. `onPoll` is
// called about every 500 ms while unzip runs (at most `maxPolls` times; past
// that unzip is stopped). `unzipStatus` receives unzip's exit status, or -1.
std::string UnpackImage(const std::string& downloaded, int maxPolls = 1200,
                        const std::function<void()>& onPoll = {}, int* unzipStatus = nullptr);

}  // namespace px
