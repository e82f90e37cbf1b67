// Reading a zip archive's central directory (with its zip64 forms) from
// bytes that came from the network: every offset and length is checked
// against the file before it is used.
#include "firmware/zip_listing.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace px {

namespace {

// Signatures of the end-of-directory record, the zip64 locator, the zip64 end record and one
// central directory entry, matched as little-endian 32-bit values.
constexpr uint32_t kEndOfDirectory = 0x06054b50;
constexpr uint32_t kZip64Locator = 0x07064b50;
constexpr uint32_t kZip64EndOfDirectory = 0x06064b50;
constexpr uint32_t kDirectoryEntry = 0x02014b50;
// Bounds on what a central directory may make this program read.
constexpr uint64_t kMaxDirectoryBytes = 64u << 20;
// The end record is 22 bytes and may be followed by a comment of up to 65535 bytes, so it must
// start within this many bytes of the end of the file.
constexpr size_t kEndSearch = 22 + 65535;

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

// pread leaves the file position alone and may return fewer bytes than asked, so it is repeated
// until all `n` bytes arrive. Reaching the end of the file early fails like an error does.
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

}  // namespace

bool ListZipEntries(int fd, uint64_t fileSize, std::vector<ZipEntry>* entries) {
    // Files shorter than the search window are read whole. Anything under 22 bytes cannot hold an
    // end record.
    size_t tail = static_cast<size_t>(std::min<uint64_t>(fileSize, kEndSearch));
    std::vector<unsigned char> buf;
    if (tail < 22 || !ReadAt(fd, fileSize - tail, tail, &buf))
        return false;
    size_t end = std::string::npos;
    // Scans backwards from the last position where a 22-byte record still fits (tail - 22) down to
    // 0, so the record nearest the end wins. For tail = 22 only i = 0 is tried.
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
    // Absolute file offset of the end record, needed to find the zip64 locator just before it.
    uint64_t endOffset = fileSize - tail + end;
    // Any field at its all-ones maximum means the real values live in the zip64 end record.
    if (count == 0xffff || dirSize == 0xffffffff || dirOffset == 0xffffffff) {
        std::vector<unsigned char> loc, rec;
        // The 20-byte zip64 locator sits directly before the end record, and bytes 8 to 15 of it
        // give the zip64 record's offset.
        if (endOffset < 20 || !ReadAt(fd, endOffset - 20, 20, &loc) ||
            Le32(loc.data()) != kZip64Locator)
            return false;
        uint64_t at = Le64(&loc[8]);
        // Compared as fileSize - at so that a huge offset cannot wrap; the fixed part of the zip64
        // record is 56 bytes.
        if (at > fileSize || fileSize - at < 56 || !ReadAt(fd, at, 56, &rec) ||
            Le32(rec.data()) != kZip64EndOfDirectory)
            return false;
        count = Le64(&rec[32]);
        dirSize = Le64(&rec[40]);
        dirOffset = Le64(&rec[48]);
    }
    // Written without adding dirOffset + dirSize, which a hostile 64-bit value could make wrap.
    if (dirSize > kMaxDirectoryBytes || dirOffset > fileSize || dirSize > fileSize - dirOffset)
        return false;
    std::vector<unsigned char> dir;
    if (!ReadAt(fd, dirOffset, static_cast<size_t>(dirSize), &dir))
        return false;
    size_t pos = 0;
    // `count` comes from the archive and is not trusted; each entry is bounds-checked against the
    // bytes actually read, so a count that is too high fails once they run out. Entries read
    // before a failure stay appended.
    for (uint64_t i = 0; i < count; ++i) {
        if (pos + 46 > dir.size() || Le32(&dir[pos]) != kDirectoryEntry)
            return false;
        const unsigned char* h = &dir[pos];
        // Each central entry is 46 fixed bytes followed by the name, the extra field and the
        // comment, whose lengths are at offsets 28, 30 and 32.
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
            // Extra-field blocks are a 2-byte id, a 2-byte length and the data. A block whose
            // length runs past the field stops the search, leaving the size at 0xffffffff.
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


}  // namespace px
