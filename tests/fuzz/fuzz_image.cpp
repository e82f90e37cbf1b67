// Fuzz target: the firmware image trailer check reads any file, however
// short or damaged, and the version comparison takes whatever it found.
#include <cstdint>
#include <string>

#include "firmware/firmware_image.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = fuzz::WriteScratch(data, size);
    px::ImageInfo info;
    bool ok = px::ReadImageInfo(path, &info, size % 2);
    if (size < static_cast<size_t>(px::kImageTrailerSize))
        fuzz::Check(!ok);
    int rc = px::CheckImage(path, "NX-256P");
    fuzz::Check(rc == px::kImageAccepted || rc == px::kImageBadFormat ||
                rc == px::kImageWrongModel);
    if (ok) {
        int cmp = px::CompareVersions(info.version, "4.1.2 (20150824)");
        fuzz::Check(cmp >= 0 && cmp <= 3);
        px::IsDowngrade(info.version, info.build, info.version + " (" + info.build + ")");
    }
    return 0;
}
