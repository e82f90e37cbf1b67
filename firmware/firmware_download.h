// Download of a catalogue firmware image over HTTP (or HTTPS) into a private
// folder, and the unpacking of a zipped image inside it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "firmware/private_folder.h"
#include "net/update_servers.h"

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

// The plain file name an address names: its last path segment, without
// query or fragment. Empty when that is empty, ".", "..", longer than a file
// name may be, or holds a control character or a path separator.
std::string FileNameFromAddress(const std::string& address);

enum class DownloadOutcome {
    Downloaded,  // file in place, path in DownloadedPath()
    NoFile,      // an ftp:// address: finished, nothing fetched
    Failed,
};

// Why an image was refused on its way in (download or unpacking).
enum PrepareCode {
    kPrepareOk = 0,
    kPrepareNoImage = -1,       // the archive holds no entry of the expected name
    kPrepareSeveralImages = -2,  // more than one image entry
    kPrepareTooLarge = -3,       // larger than the cap (declared or counted)
    kPrepareNotPlainFile = -4,   // the image entry is a link or lies in a folder
    kPrepareFailed = -5,         // not a readable archive, unzip failed, disk full
    kPrepareCancelled = -6,
};
// The untranslated message of a refusal; empty for kPrepareOk and a cancel.
const char* PrepareMessage(int code);

// One run of the download thread: tries the addresses in order until one
// succeeds or the stop flag is set. The progress of the jobs it is given (all
// not yet done) is driven as it goes: state 0 and progress 0 for each address,
// then state 2 and the percentage received after each block. Each address is
// fetched into a new private folder, removed again when that address fails.
class FirmwareDownloader {
public:
    std::vector<std::string> addresses;
    std::vector<UpdateJob*> jobs;
    std::string tempDir;    // where the private folder is made; empty: PrivateFolderBase()
    // A response whose Content-Length is larger is refused before its body.
    int64_t maxBytes = kDefaultMaxImageBytes;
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

    // Update servers, trust file, the plain-http switch and the size cap from
    // the settings.
    void UseSettings(const UpdateServers& servers);
    // Clears the stop flag and starts Run on a new thread: a stop set from
    // here on is kept, even before the thread gets going.
    std::thread Start();
    // Entry of the download thread. Leaves the stop flag as it is.
    void Run();
    // One address. Clears the downloaded path first.
    DownloadOutcome DownloadOne(const std::string& address);

    // The image file produced by the last successful download, inside the
    // private folder; empty when none.
    std::string DownloadedPath() const { return m_downloaded; }
    // Hands over the private folder of the last successful download (null
    // when none); whoever holds it removes it, with the file, when done.
    std::unique_ptr<PrivateFolder> TakeFolder();
    // Why the last address failed (for logs and tests); for a refusal, its
    // PrepareMessage.
    const std::string& LastError() const { return m_error; }
    // kPrepareTooLarge when the last address was refused for its size, else kPrepareOk.
    int Refusal() const { return m_refusal; }

private:
    DownloadOutcome Fail(const std::string& why);
    void ResetJobs();
    void ReportProgress(int percent);

    std::string m_downloaded;
    std::string m_error;
    int m_refusal = kPrepareOk;
    std::unique_ptr<PrivateFolder> m_folder;
};

struct UnpackOptions {
    int64_t maxBytes = kDefaultMaxImageBytes;  // cap of the image entry
    int timeLimitMs = 600000;                  // unzip is stopped after this
    // Called about every 100 ms while unzip runs, and once before it starts.
    std::function<void()> onPoll;
    // Set by the caller (from onPoll, or another thread) to stop unzip.
    const std::atomic<int>* cancel = nullptr;
};

struct UnpackResult {
    int code = kPrepareOk;   // PrepareCode
    std::string image;       // the image to install; empty unless code is kPrepareOk
    int unzipStatus = -1;    // unzip's exit status, or -1 when it did not run or was stopped
};

// Prepares a downloaded file for installing. A file whose extension is "zip"
// (any case) is an archive: its central directory is read first, and it is
// refused unless exactly one entry names an image ("*.img", any case), that
// entry is the archive's name with the extension "img", a plain file at the
// top of the archive, and no larger than the cap. Only that entry is then
// extracted (unzip -p, counted as it arrives) into a new file beside the
// archive, whose folder must be private (IsPrivateDirectory); a name that
// already exists there is never reused. Nothing of a refused or cancelled
// archive is left behind. Any other file is used as it is.
UnpackResult UnpackArchive(const std::string& downloaded, const UnpackOptions& options = {});
// The same with the default options: the image path, or empty when refused.
std::string UnpackImage(const std::string& downloaded);

}  // namespace px
