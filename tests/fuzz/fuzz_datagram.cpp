// Fuzz target: the datagram reader and record building must never read
// outside a received datagram or overrun a destination, whatever its bytes.
//
// Input layout: byte 0 and 1 = tag (little-endian, so plain and extended
// tags are both reached), byte 2 = destination size, the rest = datagram.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "protocol/datagram.h"
#include "protocol/server_node.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

void CheckTexts(const px::SERVER_NODE& n) {
    const char* fields[] = {n.ServerName,    n.CloudDeviceName, n.FirmwareVersion, n.FirmwareBuild,
                            n.ModelName,     n.InternalModel,   n.DisplayModel,    n.AdminUser,
                            n.AdminPassword, n.MacText};
    for (const char* f : fields) Check(memchr(f, '\0', px::kTextSize) != nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 3) return 0;
    const uint32_t tag = input[0] | (static_cast<uint32_t>(input[1]) << 8);
    const size_t destSize = input[2];
    // The datagram in a buffer of its exact size, so any over-read is caught.
    const size_t len = size - 3;
    std::vector<uint8_t> datagram(input + 3, input + size);
    const uint8_t* data = datagram.empty() ? nullptr : datagram.data();
    uint8_t empty = 0;
    if (!data) data = &empty;

    std::vector<uint8_t> dest(destSize ? destSize : 1);
    int got = px::GetItem(data, len, tag, dest.data(), destSize);
    Check(got >= 0 && static_cast<size_t>(got) <= destSize);

    std::vector<char> text(destSize ? destSize : 1);
    got = px::GetItemText(data, len, tag, text.data(), destSize);
    Check(got >= 0 && static_cast<size_t>(got) <= destSize);
    if (static_cast<size_t>(got) < destSize) Check(text[static_cast<size_t>(got)] == '\0');

    std::vector<std::string> all;
    int count = px::GetAllItems(data, len, tag, &all);
    Check(count >= 0 && static_cast<size_t>(count) == all.size());
    for (const auto& s : all) Check(s.size() <= 260 && s.size() <= len);

    std::vector<uint8_t> value;
    if (px::FindItem(data, len, tag, &value)) Check(value.size() <= len);
    int32_t number = 0;
    px::GetItemInt(data, len, tag, &number);

    px::PacketHeaderFields header;
    px::ParseHeader(data, len, &header);

    px::SERVER_NODE node;
    bool incomplete = false;
    if (px::BuildServerNode(data, len, 0x0A290101u, &node, &incomplete)) {
        CheckTexts(node);
    } else {
        std::memset(&node, 0, sizeof node);
    }
    px::ApplyDetailsReply(&node, data, len);
    CheckTexts(node);
    px::VersionForDisplay(node);
    px::ModelForDisplay(node);
    return 0;
}
