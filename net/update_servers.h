// Where the release catalogues and firmware images come from, and the address
// rules shared by everything that fetches from there.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace px {

// Settings in res/Pelnix.ini, section [Info]. Each server value is
// "[http://|https://]host[:port]"; without a scheme the server is reached
// over HTTPS.
constexpr const char kUpdateServerKey[] = "Update Server";
constexpr const char kRegionalUpdateServerKey[] = "Regional Update Server";
// PEM file of certificates trusted for HTTPS instead of the system's trust
// store (for a private update server); empty means the system store.
constexpr const char kTrustedCertificatesKey[] = "Trusted Certificates";
// Nonzero: firmware image addresses on other hosts may be fetched over plain
// http (the image is not protected on the way then). Default 0.
constexpr const char kAllowPlainHttpImagesKey[] = "Allow Plain HTTP Images";
// Largest firmware image, in MiB, that is downloaded or unpacked; a larger
// download or archive entry is refused. Missing or not positive: 2048.
constexpr const char kMaxImageSizeKey[] = "Max Image Size MiB";
constexpr int64_t kDefaultMaxImageBytes = int64_t{2048} << 20;

constexpr const char kDefaultUpdateServer[] = "update.pelnix.net";
constexpr const char kDefaultRegionalUpdateServer[] = "update-ru.pelnix.net";

// Catalogue paths on the servers.
constexpr const char kFirmwareCataloguePath[] = "/FirmwareRelease.xml";
constexpr const char kRegionalFirmwareCataloguePath[] = "/Storage/RU/FirmwareRelease.xml";
constexpr const char kSoftwareCataloguePath[] = "/SoftwareRelease.xml";

struct UpdateServers {
    std::string primary = kDefaultUpdateServer;
    std::string secondary = kDefaultRegionalUpdateServer;
    std::string trustFile;
    bool allowPlainHttpImages = false;
    int64_t maxImageBytes = kDefaultMaxImageBytes;
};

// Reads the five keys; a missing file or an empty value keeps the default.
UpdateServers ReadUpdateServers(const std::string& iniPath);
UpdateServers ReadUpdateServers();  // res/Pelnix.ini under the working directory

// An absolute http:// or https:// address taken apart.
struct HttpAddress {
    bool tls = false;
    std::string host;  // without the port
    int port = 80;
    std::string hostHeader;  // host, with ":port" when the address named one
    std::string path;        // from the first "/" on; "/" when none
};

// Splits "scheme://host[:port][/path]". The scheme is matched without regard
// to case and must be http or https. False for anything else, an empty host,
// a bad port, or control characters or blanks in host or path (they would
// change the request sent).
bool SplitHttpAddress(const std::string& url, HttpAddress* out);

// The address of `path` on a server given as in the settings.
std::string ServerUrl(const std::string& server, const char* path);

struct FetchOptions {
    int timeoutMs = 10000;  // connect, and each read and write
    std::string trustFile;  // see kTrustedCertificatesKey
    size_t maxBytes = 8u * 1024u * 1024u;
    std::atomic<int>* cancel = nullptr;
    std::string userAgent = "Pelnix";
};

// GET of a small document (a catalogue). True with the body when the server
// answered 200; `status` receives the status code (0 when there was none).
bool FetchUrl(const std::string& url, const FetchOptions& options, std::string* body,
              int* status = nullptr, std::string* error = nullptr);

// The background checks' fetches: the firmware catalogue from the primary
// server (source 0), then the regional one from the secondary server
// (source 1), each parsed into the process-wide catalogue as it arrives. A
// document that does not parse still counts as fetched; the catalogue's
// loaded flag tells. The secondary server is not asked when the primary failed.
enum class CatalogueFetch { Ok, PrimaryFailed, SecondaryFailed };
CatalogueFetch FetchFirmwareCatalogues(const UpdateServers& servers, FetchOptions options = {});
// The software catalogue from the primary server; false when it could not be fetched.
bool FetchSoftwareCatalogue(const UpdateServers& servers, FetchOptions options = {});

}  // namespace px
