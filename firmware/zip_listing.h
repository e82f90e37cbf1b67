// The entries a zip archive declares in its central directory, read without
// extracting anything: what an archive holds is judged before unzip runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace px {

struct ZipEntry {
    std::string name;   // as stored, unchecked
    uint64_t size = 0;  // uncompressed, as the archive declares it
    bool link = false;  // made on Unix with the mode of a symbolic link
};

// Appends the entries of the zip archive open as `fd` (`fileSize` bytes
// long) to `entries`; false when its central directory cannot be read or
// is larger than 64 MiB.
bool ListZipEntries(int fd, uint64_t fileSize, std::vector<ZipEntry>* entries);

}  // namespace px
