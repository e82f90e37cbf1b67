/*
 * Validates a gettext .mo catalogue in memory before the toolkit loads it. The magic number fixes
 * the byte order, and the revision's major part must be 0 or 1. The hash table and both string
 * descriptor tables, each string with its NUL, must fit in the buffer. IsValidCatalogueFile reads
 * a whole regular file and applies the same check. FirstDamagedCatalogue walks the paths the
 * loader would try and returns the first present one that fails.
 */
#include "app/catalogue_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace px::app {

namespace {

constexpr uint32_t kMagic = 0x950412de;
// A catalogue written in the other byte order reads as this value when taken little-endian, which
// selects swapped reads for the rest of the header.
constexpr uint32_t kMagicSwapped = 0xde120495;
constexpr size_t kHeaderSize = 28;

uint32_t Read32(const uint8_t* p, bool swapped) {
    // Assembles the bytes little-endian, then reverses them for a swapped file: bytes 01 00 00 00
    // give 1, or 0x01000000 when swapped.
    uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                 static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    if (swapped)
        v = (v >> 24) | ((v >> 8) & 0xff00) | ((v << 8) & 0xff0000) | (v << 24);
    return v;
}

// `count` entries of `entrySize` bytes at `offset` lie inside `size`.
bool TableFits(uint64_t offset, uint64_t count, uint64_t entrySize, uint64_t size) {
    // Dividing the room that is left avoids overflowing count * entrySize. For example, offset 20
    // with size 28 and entrySize 8 allows one entry.
    return offset <= size && count <= (size - offset) / entrySize;
}

// A table of (length, offset) descriptors whose strings, each followed by a
// NUL, lie inside the buffer.
bool StringsFit(const uint8_t* data, size_t size, uint32_t table, uint32_t count, bool swapped) {
    if (!TableFits(table, count, 8, size))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* d = data + table + static_cast<size_t>(i) * 8;
        uint64_t length = Read32(d, swapped);
        uint64_t offset = Read32(d + 4, swapped);
        // Requiring length < size - offset leaves room for the NUL at offset + length. With size
        // 100 and offset 90, lengths up to 9 pass.
        if (offset > size || length >= size - offset)
            return false;
        if (data[offset + length] != '\0')
            return false;
    }
    return true;
}

}  // namespace

bool IsValidCatalogue(const uint8_t* data, size_t size) {
    if (!data || size < kHeaderSize || size > kCatalogueMaxBytes)
        return false;
    uint32_t magic = Read32(data, false);
    if (magic != kMagic && magic != kMagicSwapped)
        return false;
    const bool swapped = magic == kMagicSwapped;
    uint32_t revision = Read32(data + 4, swapped);
    // The major revision is the high 16 bits, so 0x00010000 passes and 0x00020000 fails.
    if ((revision >> 16) > 1)
        return false;  // a major revision no loader knows
    uint32_t count = Read32(data + 8, swapped);
    uint32_t originals = Read32(data + 12, swapped);
    uint32_t translations = Read32(data + 16, swapped);
    uint32_t hashSize = Read32(data + 20, swapped);
    uint32_t hashOffset = Read32(data + 24, swapped);
    // A zero hash size means there is no hash table, and its offset is then ignored.
    if (hashSize != 0 && !TableFits(hashOffset, hashSize, 4, size))
        return false;
    return StringsFit(data, size, originals, count, swapped) &&
           StringsFit(data, size, translations, count, swapped);
}

bool IsValidCatalogueFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    std::vector<uint8_t> bytes;
    // O_NONBLOCK keeps open from waiting on a FIFO, which S_ISREG then rejects. Files above
    // kCatalogueMaxBytes are refused before any byte is read.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              static_cast<uint64_t>(st.st_size) <= kCatalogueMaxBytes;
    if (ok) {
        bytes.resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (got < bytes.size()) {
            ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        // A short read, from an error or from a file that shrank, leaves got below the size and
        // fails the check.
        ok = got == bytes.size();
    }
    close(fd);
    return ok && IsValidCatalogue(bytes.data(), bytes.size());
}

std::string FirstDamagedCatalogue(const std::string& langDir, const std::string& canonical,
                                  const std::string& domain) {
    std::vector<std::string> names = {canonical};
    // The language part before '_', '@' or '.' is tried as well: "de_DE" adds "de". A separator at
    // position 0 adds nothing.
    size_t sep = canonical.find_first_of("_@.");
    if (sep != std::string::npos && sep > 0)
        names.push_back(canonical.substr(0, sep));
    for (const std::string& name : names) {
        for (const char* sub : {"/LC_MESSAGES/", "/"}) {
            std::string path = langDir + "/" + name + sub + domain + ".mo";
            if (access(path.c_str(), F_OK) != 0)
                continue;
            // The loader takes the first one present for each name.
            if (!IsValidCatalogueFile(path))
                return path;
            // Only the first present path of each name is checked, since that is the one the
            // loader takes. Absent paths are skipped, so no file at all yields an empty result.
            break;
        }
    }
    return std::string();
}

}  // namespace px::app
