// Firmware image files: the trailer that describes them, the check of an
// image against a server model, and the comparison of version texts.
#pragma once

#include <cstdint>
#include <string>

namespace px {

// Size of the trailer at the end of every image; shorter files are no image.
constexpr int kImageTrailerSize = 74;
constexpr char kImageSignature[] = "zemnas";

// Results of CheckImage.
enum ImageCheckResult : int {
    kImageAccepted = 0,
    kImageNoPath = -1,
    kImageCannotOpen = -2,
    kImageBadFormat = -3,
    kImageWrongModel = -4,
};

constexpr char kImageNoPathText[] =
    "Please select the firmware file to be installed on the system.";
constexpr char kImageCannotOpenText[] =
    "Failed to open the selected firmware file, please check again.";
constexpr char kImageBadFormatText[] =
    "The selected firmware file is not in correct format, please check.";
constexpr char kImageWrongModelText[] =
    "The selected firmware file is not with the correct model, please check.";

// The (untranslated) message of a CheckImage result; empty for 0 or unknown codes.
const char* ImageCheckMessage(int code);

struct ImageInfo {
    std::string model;  // after the model display rule
    std::string version;
    std::string build;
    uint8_t extra[6] = {};  // further field, not interpreted
};

// The model display rule: with a non-zero `No Brand` setting, "NX-" and "KR-"
// models read "NAS" and "VR-" models "NVR"; otherwise unchanged.
std::string ModelDisplayName(const std::string& model, int noBrand);

// Reads the trailer of the image at `path`. False when the path is not a
// regular file that can be opened, the file is 73 bytes or shorter, or the
// signature does not begin with "zemnas". Only the trailer is read.
bool ReadImageInfo(const std::string& path, ImageInfo* info, int noBrand = 0);

// Checks the image against a server model (null: any model). One of
// ImageCheckResult. "NX-256" images fit "NX-256", "NX-256P" and "NX-256e"
// servers, "NX-156" images the "NX-156" family; otherwise the model texts must
// be equal.
int CheckImage(const std::string& path, const char* serverModel);

// Compares two version texts ("4.1.2" or "4.1.2 (20150824)"): 1 when A is
// newer, 2 when B is newer, 0 when equal, 3 when they have different numbers
// of components.
int CompareVersions(const std::string& a, const std::string& b);

// Whether installing an image of `imageVersion`/`imageBuild` on a server whose
// list shows `rowVersionText` ("version (build)") is a downgrade: same version
// text and an image build that sorts byte-wise before the server's.
bool IsDowngrade(const std::string& imageVersion, const std::string& imageBuild,
                 const std::string& rowVersionText);

}  // namespace px
