/*
 * Reads the update-server settings, takes http and https addresses apart, and performs a single
 * HTTP/1.1 GET of a catalogue. ReadUpdateServers yields the UpdateServers that ServerUrl turns
 * into catalogue addresses. SplitHttpAddress checks and splits such an address for FetchUrl, which
 * sends the request and reads the body as chunked, by Content-Length, or up to the end of the
 * connection, each capped at FetchOptions::maxBytes. The two catalogue fetchers chain these calls
 * and hand each body to the process-wide catalogue parsers.
 */
#include "net/update_servers.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "net/http_tran.h"
#include "net/release_catalogue.h"
#include "protocol/ini_file.h"
#include "protocol/settings.h"

namespace px {

UpdateServers ReadUpdateServers(const std::string& iniPath) {
    UpdateServers s;
    IniFile ini;
    // Without a loadable file every field keeps its default from UpdateServers.
    if (!ini.Load(iniPath))
        return s;
    std::string v = ini.Get("Info", kUpdateServerKey);
    if (!v.empty())
        s.primary = v;
    v = ini.Get("Info", kRegionalUpdateServerKey);
    if (!v.empty())
        s.secondary = v;
    s.trustFile = ini.Get("Info", kTrustedCertificatesKey);
    s.allowPlainHttpImages = ini.GetInt("Info", kAllowPlainHttpImagesKey, 0) != 0;
    long maxMiB = ini.GetInt("Info", kMaxImageSizeKey, 0);
    // The value is clamped to 2^30 MiB before the shift so the byte count fits int64_t; 100 gives
    // 100 << 20 = 104857600 bytes, and zero or below keeps 2048 MiB.
    if (maxMiB > 0)
        s.maxImageBytes = static_cast<int64_t>(std::min(maxMiB, 1L << 30)) << 20;
    return s;
}

UpdateServers ReadUpdateServers() {
    return ReadUpdateServers(SettingsFilePath());
}

namespace {

bool HasUnsafeChar(const std::string& s) {
    for (unsigned char c : s) {
        // Space, control bytes and DEL are refused; a CR or LF in host or path would otherwise
        // break the request line or the Host header.
        if (c <= 0x20 || c == 0x7f)
            return true;
    }
    return false;
}

}  // namespace

bool SplitHttpAddress(const std::string& url, HttpAddress* out) {
    size_t sep = url.find("://");
    if (sep == std::string::npos)
        return false;
    std::string scheme = url.substr(0, sep);
    HttpAddress a;
    if (strcasecmp(scheme.c_str(), "http") == 0) {
        a.tls = false;
        a.port = 80;
    } else if (strcasecmp(scheme.c_str(), "https") == 0) {
        a.tls = true;
        a.port = 443;
    } else {
        return false;
    }
    std::string rest = url.substr(sep + 3);
    size_t slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    a.path = slash == std::string::npos ? "/" : rest.substr(slash);
    if (authority.empty() || HasUnsafeChar(authority) || HasUnsafeChar(a.path))
        return false;
    if (authority.find('@') != std::string::npos)
        return false;  // no user info
    a.hostHeader = authority;
    size_t colon = authority.rfind(':');
    size_t bracket = authority.rfind(']');
    // A colon counts as a port separator only after the last ']', so the colons inside a bracketed
    // IPv6 literal are not taken for one: "[::1]:8443" gives 8443, while "[::1]" keeps the default
    // port.
    if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
        std::string port = authority.substr(colon + 1);
        // At most five digits keeps stoi from overflowing; 0 and values above 65535 are refused
        // after it.
        if (port.empty() || port.size() > 5)
            return false;
        for (char c : port) {
            if (!std::isdigit(static_cast<unsigned char>(c)))
                return false;
        }
        a.port = std::stoi(port);
        if (a.port <= 0 || a.port > 65535)
            return false;
        a.host = authority.substr(0, colon);
    } else {
        a.host = authority;
    }
    // Only host loses the brackets, for connecting; hostHeader keeps them, so "[::1]" connects to
    // "::1".
    if (a.host.size() >= 2 && a.host.front() == '[' && a.host.back() == ']') {
        a.host = a.host.substr(1, a.host.size() - 2);
    }
    if (a.host.empty())
        return false;
    *out = a;
    return true;
}

std::string ServerUrl(const std::string& server, const char* path) {
    std::string base = server;
    if (base.find("://") == std::string::npos)
        base = "https://" + base;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + path;
}

namespace {

bool Fail(std::string* error, const std::string& why) {
    if (error)
        *error = why;
    return false;
}

}  // namespace

bool FetchUrl(const std::string& url, const FetchOptions& o, std::string* body, int* status,
              std::string* error) {
    // Zeroed first, so a caller sees 0 after any failure that comes before a status line.
    if (status)
        *status = 0;
    if (!body)
        return Fail(error, "no output");
    body->clear();
    HttpAddress a;
    if (!SplitHttpAddress(url, &a))
        return Fail(error, "not an http:// or https:// address");

    VumoHttpTranByOpenSSL http;
    http.SetCancelFlag(o.cancel);
    if (a.tls)
        http.EnableTls(o.trustFile);
    http.Create();
    // t is reset before each connect, send and read, so each step gets the full timeoutMs rather
    // than sharing one budget.
    int t = o.timeoutMs;
    if (!http.Connect(a.host.c_str(), a.port, &t)) {
        return Fail(error, http.TlsError().empty() ? "cannot connect" : http.TlsError());
    }
    // With Connection: close the server ends the connection after its reply, which the read-to-end
    // case below relies on.
    std::string request = "GET " + a.path + " HTTP/1.1\r\nUser-Agent: " + o.userAgent +
                          "\r\nHost: " + a.hostHeader +
                          "\r\nConnection: close\r\nCache-Control: no-cache\r\n"
                          "Pragma: no-cache\r\n\r\n";
    t = o.timeoutMs;
    if (!http.Send(request.data(), request.size(), &t))
        return Fail(error, "cannot send");

    std::vector<char> line(8192);
    int err = 0;
    t = o.timeoutMs;
    if (http.ReadLine(line.data(), static_cast<int>(line.size()), &t, &err) == 0) {
        return Fail(error, "no status line");
    }
    int code = ParseStatusCode(line.data(), true);
    if (status)
        *status = code;
    // -1 means no Content-Length was seen; when several are sent, the last one counts.
    int64_t length = -1;
    bool chunked = false;
    for (;;) {
        t = o.timeoutMs;
        int n = http.ReadLine(line.data(), static_cast<int>(line.size()), &t, &err);
        if (n == 0)
            return Fail(error, "header cut short");
        // Lines keep their ending, so the blank line that ends the header reads "\r\n" or "\n".
        if (std::strcmp(line.data(), "\r\n") == 0 || std::strcmp(line.data(), "\n") == 0)
            break;
        int64_t l = GetContentLength(line.data());
        if (l >= 0)
            length = l;
        if (strncasecmp(line.data(), "transfer-encoding:", 18) == 0 &&
            strcasestr(line.data() + 18, "chunked")) {
            chunked = true;
        }
    }
    // Any status but 200, redirects included, fails; the status is checked only after the whole
    // header has been read.
    if (code != 200)
        return Fail(error, "status " + std::to_string(code));

    auto readExact = [&](std::string* into, int64_t n) {
        // This keeps the whole body within maxBytes: with 10 bytes left below the cap, a 20-byte
        // piece is refused before anything is read.
        if (static_cast<uint64_t>(n) > o.maxBytes - std::min(o.maxBytes, into->size())) {
            return false;
        }
        size_t start = into->size();
        into->resize(start + static_cast<size_t>(n));
        int64_t got = 0;
        while (got < n) {
            t = o.timeoutMs;
            // Reads go in pieces of at most 64 KiB, so each length fits an int.
            int want = static_cast<int>(std::min<int64_t>(n - got, 65536));
            int r = http.Receive(&(*into)[start + static_cast<size_t>(got)], want, &t);
            if (r <= 0)
                return false;
            got += r;
        }
        return true;
    };

    if (chunked) {
        for (;;) {
            t = o.timeoutMs;
            if (http.ReadLine(line.data(), static_cast<int>(line.size()), &t, &err) == 0) {
                return Fail(error, "chunk cut short");
            }
            char* end = nullptr;
            // Sizes are hexadecimal, and parsing stops at a ";" that begins chunk extensions; no
            // digits at all is an error.
            unsigned long long n = std::strtoull(line.data(), &end, 16);
            if (end == line.data())
                return Fail(error, "bad chunk size");
            if (n == 0)
                break;
            // The size is compared with maxBytes before the cast, so a size above the int64_t
            // range cannot turn negative.
            if (n > o.maxBytes || !readExact(body, static_cast<int64_t>(n))) {
                body->clear();
                return Fail(error, "body cut short or too large");
            }
            t = o.timeoutMs;
            // This consumes the line ending that follows each chunk's data.
            if (http.ReadLine(line.data(), static_cast<int>(line.size()), &t, &err) == 0) {
                body->clear();
                return Fail(error, "chunk cut short");
            }
        }
    } else if (length >= 0) {
        if (!readExact(body, length)) {
            body->clear();
            return Fail(error, "body cut short or too large");
        }
        // More bytes than the length: the length is wrong, and so is the body.
        char extra;
        // The wait for a trailing byte is kept short, so a correct reply is not held up for the
        // full timeout.
        t = std::min(o.timeoutMs, kTrailingBytesWaitMs);
        if (http.Receive(&extra, 1, &t) > 0) {
            body->clear();
            return Fail(error, "more bytes than the Content-Length");
        }
    } else {
        t = o.timeoutMs;
        // Without a length, the body is read until the server closes the connection, up to
        // maxBytes.
        if (!http.ReceiveAll(body, &t, o.maxBytes)) {
            body->clear();
            return Fail(error, "no body");
        }
    }
    http.Close();
    return true;
}

CatalogueFetch FetchFirmwareCatalogues(const UpdateServers& servers, FetchOptions options) {
    // options is taken by value, so filling in trustFile leaves the caller's copy unchanged.
    if (options.trustFile.empty())
        options.trustFile = servers.trustFile;
    std::string body;
    if (!FetchUrl(ServerUrl(servers.primary, kFirmwareCataloguePath), options, &body)) {
        return CatalogueFetch::PrimaryFailed;
    }
    // The parse result is ignored, so the fetch counts as done; body is reused for the next fetch,
    // which clears it first.
    GetFirmwareCatalogue().Parse(body, 0);
    // The secondary server is asked only after the primary's catalogue has been fetched.
    if (!FetchUrl(ServerUrl(servers.secondary, kRegionalFirmwareCataloguePath), options, &body)) {
        return CatalogueFetch::SecondaryFailed;
    }
    GetFirmwareCatalogue().Parse(body, 1);
    return CatalogueFetch::Ok;
}

bool FetchSoftwareCatalogue(const UpdateServers& servers, FetchOptions options) {
    if (options.trustFile.empty())
        options.trustFile = servers.trustFile;
    std::string body;
    if (!FetchUrl(ServerUrl(servers.primary, kSoftwareCataloguePath), options, &body))
        return false;
    GetSoftwareCatalogue().Parse(body);
    return true;
}

}  // namespace px
