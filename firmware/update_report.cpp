/*
 * Writes the update report as JSON Lines, one object per server, and copies a finished report
 * elsewhere. FillFromServer fills an entry's identity and its before or after firmware from a
 * server record. ReportLine turns an entry into one line through JsonString, which caps each
 * field, escapes control characters and replaces invalid UTF-8 bytes. WriteUpdateReport puts every
 * line into a newly created file named after the batch's start in UTC. Both writers refuse
 * symbolic links, create with mode 0600, fsync before closing and report failure through an
 * optional error string.
 */
#include "firmware/update_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "protocol/paths.h"
#include "protocol/server_node.h"

namespace px {

namespace {

// The longest a single field is written: a record is small by nature.
constexpr size_t kMaxField = 512;
// A report is a few lines per server; a copy of anything bigger is refused.
constexpr off_t kMaxReportSize = 16 * 1024 * 1024;

// `path` made (mode 0700 where new) and a real directory of this user.
bool MakeReportFolder(const std::string& path) {
    // lstat does not follow a symbolic link at `path`, so a link fails S_ISDIR; the owner must be
    // the effective user.
    struct stat st;
    return MakePrivateFolders(path) && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == geteuid();
}

bool WriteAll(int fd, const std::string& data) {
    return WriteWhole(fd, data.data(), data.size());
}

// Length of the valid UTF-8 sequence at `s[i]`, or 0.
size_t Utf8Length(const std::string& s, size_t i) {
    auto c = static_cast<unsigned char>(s[i]);
    // The lead byte sets the length as UTF-8 defines it: 0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3,
    // 11110xxx 4. A continuation byte or 0xF8 and above gives 0; for 0xC3, c >> 5 is 6, so 2.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // A sequence cut off by the end of the string is invalid.
    if (len == 0 || i + len > s.size())
        return 0;
    for (size_t k = 1; k < len; ++k) {
        // Every following byte must have the form 10xxxxxx.
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
            return 0;
    }
    // Lead bytes 0xC0 and 0xC1 could only encode values below 0x80.
    if (len == 2 && c < 0xC2)
        return 0;  // overlong
    if (len == 3) {
        auto c1 = static_cast<unsigned char>(s[i + 1]);
        if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0))
            return 0;  // overlong or a surrogate
    }
    if (len == 4) {
        auto c1 = static_cast<unsigned char>(s[i + 1]);
        // A second byte below 0x90 after 0xF0 is overlong; a lead above 0xF4, or 0xF4 followed by
        // 0x90 or more, lies beyond U+10FFFF.
        if ((c == 0xF0 && c1 < 0x90) || c > 0xF4 || (c == 0xF4 && c1 >= 0x90))
            return 0;
    }
    return len;
}

std::string FieldText(const char* text) {
    // strnlen stops at kTextSize, so a field without a terminator is still read only within that
    // size.
    return std::string(text, strnlen(text, kTextSize));
}

}  // namespace

void FillFromServer(const SERVER_NODE& node, bool after, UpdateReportEntry* entry) {
    entry->name = FieldText(node.ServerName);
    entry->mac = FieldText(node.MacText);
    entry->address = FormatIp(node.IpAddress);
    entry->model = FieldText(node.DisplayModel[0] ? node.DisplayModel : node.ModelName);
    // `after` picks only the version and build pair; name, MAC, address and model are overwritten
    // on either call.
    std::string& version = after ? entry->versionAfter : entry->versionBefore;
    std::string& build = after ? entry->buildAfter : entry->buildBefore;
    version = FieldText(node.FirmwareVersion);
    build = FieldText(node.FirmwareBuild);
}

std::string IsoUtc(int64_t seconds) {
    // Zero or less means no time was recorded and gives an empty string.
    if (seconds <= 0)
        return std::string();
    time_t t = static_cast<time_t>(seconds);
    struct tm tm;
    if (!gmtime_r(&t, &tm))
        return std::string();
    char buf[32];
    // 86400 seconds gives "1970-01-02T00:00:00Z".
    strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    size_t shown = 0;
    // `shown` counts output characters, a whole UTF-8 sequence or an escaped byte counting once,
    // so at most kMaxField are written and the rest is dropped without a mark.
    for (size_t i = 0; i < text.size() && shown < kMaxField; ++shown) {
        auto c = static_cast<unsigned char>(text[i]);
        size_t len = Utf8Length(text, i);
        if (len == 0) {
            // Only the one invalid byte is skipped, and decoding resumes at the next byte.
            out += "\\ufffd";
            ++i;
            continue;
        }
        if (len > 1) {
            out.append(text, i, len);
            i += len;
            continue;
        }
        ++i;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char esc[8];
                    std::snprintf(esc, sizeof esc, "\\u%04x", c);
                    out += esc;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

std::string ReportLine(const UpdateReportEntry& e) {
    std::string line = "{";
    auto field = [&](const char* key, const std::string& value) {
        // The line holds only "{" before its first field, so a comma precedes every field but the
        // first.
        if (line.size() > 1)
            line += ",";
        line += JsonString(key) + ":" + JsonString(value);
    };
    field("name", e.name);
    field("mac", e.mac);
    field("address", e.address);
    field("model", e.model);
    field("version_before", e.versionBefore);
    field("build_before", e.buildBefore);
    field("version_after", e.versionAfter);
    field("build_after", e.buildAfter);
    // The result goes out as a bare number, not a string.
    line += ",\"result\":" + std::to_string(e.result);
    field("result_text", e.resultText);
    field("started", IsoUtc(e.started));
    field("ended", IsoUtc(e.ended));
    return line + "}";
}

std::string WriteUpdateReport(const std::string& folder,
                              const std::vector<UpdateReportEntry>& entries, int64_t batchStart,
                              std::string* error) {
    std::string dummy;
    std::string& err = error ? *error : dummy;
    // An empty or relative folder is refused before anything is created.
    if (folder.empty() || folder[0] != '/') {
        err = "no folder for update reports";
        return std::string();
    }
    if (!MakeReportFolder(folder)) {
        err = "cannot create " + folder;
        return std::string();
    }
    std::string content;
    for (const auto& e : entries) content += ReportLine(e) + "\n";
    // With no batch start the current time names the file; colons become hyphens below.
    std::string stamp = IsoUtc(batchStart > 0 ? batchStart : std::time(nullptr));
    for (char& c : stamp) {
        if (c == ':')
            c = '-';  // file names without colons travel better
    }
    // Up to 100 names are tried: update-STAMP.jsonl, then with -1 to -99 appended.
    for (int n = 0; n < 100; ++n) {
        std::string path = folder + "/update-" + stamp + (n ? "-" + std::to_string(n) : "") +
                           ".jsonl";
        // O_EXCL with O_CREAT never opens an existing file, so a taken name falls through to the
        // next one.
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;  // a name taken (or planted): the next one
            err = "cannot create " + path + ": " + std::strerror(errno);
            return std::string();
        }
        // fsync runs only after a complete write; close always runs, and any failure removes the
        // partial file.
        bool ok = WriteAll(fd, content) && fsync(fd) == 0;
        ok = close(fd) == 0 && ok;
        if (!ok) {
            unlink(path.c_str());
            err = "cannot write " + path;
            return std::string();
        }
        return path;
    }
    err = "no free report name in " + folder;
    return std::string();
}

bool CopyUpdateReport(const std::string& from, const std::string& to, std::string* error) {
    std::string dummy;
    std::string& err = error ? *error : dummy;
    // O_NONBLOCK keeps the open from hanging on a FIFO, which S_ISREG then rejects.
    int in = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (in < 0 || fstat(in, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxReportSize) {
        if (in >= 0)
            close(in);
        err = "cannot read " + from;
        return false;
    }
    std::string content;
    char buf[8192];
    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        // A read of 0 is end of file; EINTR is retried above.
        if (n <= 0)
            break;
        content.append(buf, static_cast<size_t>(n));
    }
    close(in);
    // O_TRUNC replaces an existing target; mode 0600 applies only when the file is created.
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        err = "cannot create " + to + ": " + std::strerror(errno);
        return false;
    }
    bool ok = WriteAll(out, content) && fsync(out) == 0;
    ok = close(out) == 0 && ok;
    if (!ok)
        err = "cannot write " + to;
    return ok;
}

}  // namespace px
