// Fuzz target: the share listing parser takes smbclient's "-g" output and the
// mount check reads mountinfo; both take any text.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "shares/core/share_core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);

    std::vector<std::string> shares = px::ParseShareList(lines);
    fuzz::Check(shares.size() <= lines.size());
    for (const auto& name : shares) {
        fuzz::Check(!name.empty());
        fuzz::Check(name.find('|') == std::string::npos);
        fuzz::Check(name.find('\n') == std::string::npos);
        fuzz::Check(name.compare(0, 4, "IPC$") != 0);
    }

    // Unescaping never lengthens a field.
    for (const auto& line : lines) fuzz::Check(px::UnescapeMountInfo(line).size() <= line.size());
    const std::string& path = fuzz::WriteScratch(data, size);
    px::IsMountPoint("/", path);
    return 0;
}
