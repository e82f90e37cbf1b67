// Fuzz target: the central directory of a downloaded archive is read from
// bytes that came from the network, whatever their offsets and lengths say.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "firmware/zip_listing.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = fuzz::WriteScratch(data, size);
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return 0;
    std::vector<px::ZipEntry> entries;
    bool ok = px::ListZipEntries(fd, size, &entries);
    ::close(fd);
    // Every entry takes at least a 46-byte header of the input.
    fuzz::Check(entries.size() * 46 <= size);
    if (size < 22)
        fuzz::Check(!ok);
    return 0;
}
