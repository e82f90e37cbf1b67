// Small helpers shared by the fuzz targets.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace fuzz {

inline void Check(bool ok) {
    if (!ok)
        std::abort();
}

// A scratch file of this process for readers that take a path; rewritten
// with each input.
inline const std::string& WriteScratch(const uint8_t* data, size_t size) {
    static std::string path = [] {
        std::string templ =
            std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/pxfuzz-input.XXXXXX";
        int fd = ::mkstemp(templ.data());
        if (fd >= 0)
            ::close(fd);
        return templ;
    }();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        if (size)
            std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    return path;
}

}  // namespace fuzz
