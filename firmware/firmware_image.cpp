/*
 * Reads the fixed 74-byte trailer at the end of a firmware image, checks the image's model against
 * a server's, and compares version texts. ReadTrailer is the only code that touches the file.
 * ReadImageInfo and CheckImage both fill the same kind of buffer through it and then slice it with
 * Field at fixed offsets. CompareVersions and IsDowngrade work on text only, with SplitVersion and
 * Decimal doing the parsing.
 */
#include "firmware/firmware_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace px {

namespace {

// CannotOpen covers open, stat and short-read failures and non-regular files. BadFormat covers a
// file shorter than the trailer or a wrong signature.
enum class Trailer { Ok, CannotOpen, BadFormat };

// Offsets inside the trailer.
constexpr int kModelAt = 10, kVersionAt = 26, kBuildAt = 42, kExtraAt = 58;
// The model spans bytes 10 to 25, the version 26 to 41 and the build 42 to 57.
constexpr int kFieldSize = 16;

std::string Field(const unsigned char* t, int at) {
    const char* p = reinterpret_cast<const char*>(t + at);
    // strnlen stops at the first NUL or after 16 bytes, so a field that fills all 16 bytes without
    // a terminator yields exactly 16 characters and never runs into the next field.
    return std::string(p, strnlen(p, kFieldSize));
}

Trailer ReadTrailer(const std::string& path, unsigned char trailer[kImageTrailerSize]) {
    // O_NONBLOCK keeps a named pipe from stalling the open; only regular files
    // count as images.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return Trailer::CannotOpen;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Trailer::CannotOpen;
    }
    if (st.st_size < kImageTrailerSize) {
        ::close(fd);
        return Trailer::BadFormat;
    }
    size_t got = 0;
    // For example, a 1000-byte file is read from offset 926; pread leaves the file position
    // untouched.
    off_t at = st.st_size - kImageTrailerSize;
    while (got < static_cast<size_t>(kImageTrailerSize)) {
        ssize_t n = ::pread(fd, trailer + got, kImageTrailerSize - got, at + got);
        // An interrupted read is retried. A zero read, from a file that shrank after fstat, ends
        // the loop, and the short count becomes CannotOpen below.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    if (got != static_cast<size_t>(kImageTrailerSize))
        return Trailer::CannotOpen;
    // Six bytes are compared: the signature's length without its terminator.
    if (std::memcmp(trailer, kImageSignature, 6) != 0)
        return Trailer::BadFormat;
    return Trailer::Ok;
}

bool OneOf(const char* s, const char* a, const char* b, const char* c) {
    return std::strcmp(s, a) == 0 || std::strcmp(s, b) == 0 || std::strcmp(s, c) == 0;
}

// Decimal value of the leading digits (after blanks), as atoi reads them,
// without overflowing on absurdly long numbers.
long long Decimal(const char* p, const char* end) {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+'))
        negative = *p++ == '-';
    long long v = 0;
    while (p < end && std::isdigit(static_cast<unsigned char>(*p))) {
        // Digits past this bound are still consumed but no longer added, so values of up to 18
        // digits are exact and longer ones stay below the limit of long long.
        if (v < 100000000000000000LL)
            v = v * 10 + (*p - '0');
        ++p;
    }
    return negative ? -v : v;
}

void SplitVersion(const std::string& text, std::string* version, long long* build) {
    // For example, "4.1.2 (20150824)" gives the version "4.1.2 " with its trailing blank, and the
    // build 20150824 from at most eight characters after '('. Text without '(' is all version,
    // with build 0.
    size_t paren = text.find('(');
    if (paren == std::string::npos) {
        *version = text;
        *build = 0;
        return;
    }
    *version = text.substr(0, paren);
    std::string digits = text.substr(paren + 1, 8);
    *build = Decimal(digits.data(), digits.data() + digits.size());
}

}  // namespace

const char* ImageCheckMessage(int code) {
    switch (code) {
        case kImageNoPath:
            return kImageNoPathText;
        case kImageCannotOpen:
            return kImageCannotOpenText;
        case kImageBadFormat:
            return kImageBadFormatText;
        case kImageWrongModel:
            return kImageWrongModelText;
        default:
            return "";
    }
}

std::string ModelDisplayName(const std::string& model, int noBrand) {
    if (noBrand == 0)
        return model;
    if (model.compare(0, 3, "NX-") == 0 || model.compare(0, 3, "KR-") == 0)
        return "NAS";
    if (model.compare(0, 3, "VR-") == 0)
        return "NVR";
    return model;
}

bool ReadImageInfo(const std::string& path, ImageInfo* info, int noBrand) {
    unsigned char t[kImageTrailerSize];
    if (path.empty() || ReadTrailer(path, t) != Trailer::Ok)
        return false;
    if (info) {
        info->model = ModelDisplayName(Field(t, kModelAt), noBrand);
        info->version = Field(t, kVersionAt);
        info->build = Field(t, kBuildAt);
        std::memcpy(info->extra, t + kExtraAt, sizeof info->extra);
    }
    return true;
}

int CheckImage(const std::string& path, const char* serverModel) {
    if (path.empty())
        return kImageNoPath;
    unsigned char t[kImageTrailerSize];
    switch (ReadTrailer(path, t)) {
        case Trailer::CannotOpen:
            return kImageCannotOpen;
        case Trailer::BadFormat:
            return kImageBadFormat;
        case Trailer::Ok:
            break;
    }
    // This is tested only after the trailer is read, so a null model still rejects a missing or
    // malformed file.
    if (!serverModel)
        return kImageAccepted;
    // The raw trailer model is compared, not the display name, so the No Brand setting never
    // affects acceptance.
    std::string imageModel = Field(t, kModelAt);
    if (imageModel == serverModel)
        return kImageAccepted;
    // An image of the base model also fits its P and e variants, but not the reverse: an "NX-256P"
    // image on an "NX-256" server is the wrong model.
    if (imageModel == "NX-256" && OneOf(serverModel, "NX-256", "NX-256P", "NX-256e")) {
        return kImageAccepted;
    }
    if (imageModel == "NX-156" && OneOf(serverModel, "NX-156", "NX-156P", "NX-156e")) {
        return kImageAccepted;
    }
    return kImageWrongModel;
}

// The first unequal pair of components decides. For "4.1.2" against "4.2.0", the 4s tie, then 1 <
// 2 sets 2, and 2 > 0 is ignored, so the result is 2. Builds count only when every component ties.
int CompareVersions(const std::string& a, const std::string& b) {
    std::string va, vb;
    long long ba = 0, bb = 0;
    SplitVersion(a, &va, &ba);
    SplitVersion(b, &vb, &bb);

    int decision = 0;
    auto decide = [&decision](long long x, long long y) {
        if (decision == 0 && x != y)
            decision = x > y ? 1 : 2;
    };
    const char* pa = va.c_str();
    const char* pb = vb.c_str();
    const char* ea = pa + va.size();
    const char* eb = pb + vb.size();
    for (;;) {
        const char* da = static_cast<const char*>(std::memchr(pa, '.', ea - pa));
        const char* db = static_cast<const char*>(std::memchr(pb, '.', eb - pb));
        if (da && db) {
            decide(Decimal(pa, da), Decimal(pb, db));
            pa = da + 1;
            pb = db + 1;
            continue;
        }
        // This overrides an earlier decision: "5.0" against "4.1.2" gives 3, not 1.
        if (da || db)
            return 3;  // different numbers of components
        decide(Decimal(pa, ea), Decimal(pb, eb));
        break;
    }
    if (decision != 0)
        return decision;
    if (ba != bb)
        return ba > bb ? 1 : 2;
    return 0;
}

bool IsDowngrade(const std::string& imageVersion, const std::string& imageBuild,
                 const std::string& rowVersionText) {
    // For "4.1.2 (20150824)" the version is "4.1.2" and the build "20150824". Without a blank the
    // build stays empty, and no build sorts before that, so the result is false.
    size_t blank = rowVersionText.find(' ');
    std::string serverVersion = rowVersionText.substr(0, blank);
    std::string serverBuild;
    if (blank != std::string::npos) {
        for (char c : rowVersionText.substr(blank + 1)) {
            if (c != '(' && c != ')' && c != ' ')
                serverBuild += c;
        }
    }
    // Builds compare as text, so "9" sorts after "10".
    return imageVersion == serverVersion && imageBuild.compare(serverBuild) < 0;
}

}  // namespace px
