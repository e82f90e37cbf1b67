// Download of a catalogue firmware image over HTTP (or HTTPS) into the
// temporary directory, and the unpacking of a zipped image.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace px {

struct UpdateJob;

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

    // Entry of the download thread. Clears the stop flag first.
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
// extracted into its own directory with unzip, and the image path is the same
// path with the extension "img"; any other file is used as it is. `onPoll` is
// called about every 500 ms while unzip runs (at most `maxPolls` times; past
// that unzip is stopped). `unzipStatus` receives unzip's exit status, or -1.
std::string UnpackImage(const std::string& downloaded, int maxPolls = 1200,
                        const std::function<void()>& onPoll = {}, int* unzipStatus = nullptr);

}  // namespace px
