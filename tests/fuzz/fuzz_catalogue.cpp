// Fuzz target: the XML reader and the release catalogues built on it must
// take any document without crashing, overrunning or running away.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "net/release_catalogue.h"
#include "net/xml_reader.h"

namespace {

// The root counts as depth 1, so with maxDepth 8 a tree of eight levels passes and a ninth fails
// the check.
size_t CountNodes(const px::XmlNode& n, int depth, int maxDepth) {
    fuzz::Check(depth <= maxDepth);
    size_t count = 1;
    for (const auto& c : n.children) count += CountNodes(*c, depth + 1, maxDepth);
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string doc(reinterpret_cast<const char*>(data), size);
    px::XmlLimits limits;
    limits.maxDepth = 8;
    limits.maxElements = 500;
    std::string error;
    auto root = px::ParseXml(doc, limits, &error);
    if (root) {
        // A successful parse must respect both the depth and the element limits.
        fuzz::Check(CountNodes(*root, 1, limits.maxDepth) <= limits.maxElements);
    } else {
        // A failed parse must give a reason.
        fuzz::Check(!error.empty());
    }

    px::FirmwareCatalogue firmware;
    // A failed firmware parse must leave no models, and every model must carry the source number
    // passed in.
    if (!firmware.Parse(doc, 1))
        fuzz::Check(firmware.Models().empty());
    for (const auto& m : firmware.Models()) fuzz::Check(m.source == 1);
    px::SoftwareCatalogue software;
    software.Parse(doc);
    for (const auto& app : software.Applications()) fuzz::Check(app.applicationName == "Pelnix");
    return 0;
}
