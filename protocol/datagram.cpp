/*
 * Reads and writes discovery datagrams. Header fields lie in bytes 0 to 15: a 6-byte MAC, 2 origin
 * bytes, then sequence, command, status and agent as little-endian 16-bit values. Items follow
 * from kHeaderSize as tag, length, value. ItemList collects items in memory and Serialise writes
 * them back to back. Locate, GetItem, GetAllItems, FindItem and GetItemInt walk a received
 * datagram, clipping each value to the datagram's length. An extended item carries tag
 * kExtendedItemTag and holds a 4-byte extended tag, an inner length and then the value.
 */
#include "datagram.h"

#include <algorithm>
#include <cstring>

namespace px {

// The bytes 0x34 and 0x12 give 0x1234.
uint16_t ReadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t ReadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void WriteLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v & 0xff);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void WriteLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Fails only on a null pointer or a datagram shorter than kHeaderSize. Nothing is written to out
// in that case.
bool ParseHeader(const uint8_t* data, size_t len, PacketHeaderFields* out) {
    if (!data || len < static_cast<size_t>(kHeaderSize)) return false;
    std::memcpy(out->mac, data, 6);
    out->origin[0] = data[6];
    out->origin[1] = data[7];
    out->sequence = ReadLe16(data + 8);
    out->command = ReadLe16(data + 10);
    out->status = ReadLe16(data + 12);
    out->agent = ReadLe16(data + 14);
    return true;
}

// Checks for the 'C','l' origin marker, which BuildDiscoveryRequest writes at bytes 6 and 7.
bool IsClientOrigin(const uint8_t* data, size_t len) {
    return data && len >= 8 && data[6] == 'C' && data[7] == 'l';
}

// header8 supplies the MAC and the origin, and the agent field is always kAgentCode. Returns the
// total length, for example kHeaderSize + 10 for a 10-byte payload, or 0 when it does not fit.
int BuildPacket(uint8_t* buffer, size_t size, const uint8_t header8[8], uint16_t command,
                uint16_t sequence, uint16_t status, const uint8_t* payload, size_t payloadLen) {
    if (!buffer || size < static_cast<size_t>(kHeaderSize)) return 0;
    if (!payload) payloadLen = 0;
    // The subtraction cannot wrap, because size was checked against kHeaderSize above.
    if (payloadLen > size - kHeaderSize) return 0;
    std::memcpy(buffer, header8, 8);
    WriteLe16(buffer + 8, sequence);
    WriteLe16(buffer + 10, command);
    WriteLe16(buffer + 12, status);
    WriteLe16(buffer + 14, kAgentCode);
    if (payloadLen) std::memcpy(buffer + kHeaderSize, payload, payloadLen);
    return static_cast<int>(kHeaderSize + payloadLen);
}

// The MAC, sequence and status are all zero and there is no payload, so the request is the header
// alone.
std::vector<uint8_t> BuildDiscoveryRequest() {
    const uint8_t header[8] = {0, 0, 0, 0, 0, 0, 'C', 'l'};
    std::vector<uint8_t> out(kHeaderSize);
    BuildPacket(out.data(), out.size(), header, CMD_DISCOVERY, 0, 0, nullptr, 0);
    return out;
}

// ---- item list ----------------------------------------------------------

bool ItemList::AddBytes(uint8_t tag, const void* data, size_t len) {
    // A full list or an overlong value leaves the list unchanged and returns false.
    if (m_items.size() >= static_cast<size_t>(kMaxItems) || len > static_cast<size_t>(kMaxItemValue))
        return false;
    if (len && !data) return false;
    Item item{};
    item.tag = tag;
    item.len = static_cast<uint8_t>(len);
    if (len) std::memcpy(item.value, data, len);
    m_items.push_back(item);
    return true;
}

bool ItemList::AddText(uint8_t tag, const std::string& text) {
    // The value is the text with its NUL; an embedded NUL ends the text.
    size_t n = std::strlen(text.c_str());
    if (n + 1 > static_cast<size_t>(kMaxItemValue)) return false;
    return AddBytes(tag, text.c_str(), n + 1);
}

bool ItemList::AddInt(uint8_t tag, int32_t value) {
    uint8_t v[4];
    WriteLe32(v, static_cast<uint32_t>(value));
    return AddBytes(tag, v, 4);
}

bool ItemList::AddExtBytes(uint32_t extTag, const void* data, size_t len) {
    if (m_items.size() >= static_cast<size_t>(kMaxItems) ||
        len > static_cast<size_t>(kMaxExtItemValue))
        return false;
    if (len && !data) return false;
    // Stored value: extended tag, inner length, value; the outer length is n + 5.
    Item item{};
    item.tag = kExtendedItemTag;
    // A 4-byte value gives an outer length of 9: 4 tag bytes, 1 inner length byte and 4 value
    // bytes.
    item.len = static_cast<uint8_t>(len + 5);
    WriteLe32(item.value, extTag);
    item.value[4] = static_cast<uint8_t>(len);
    if (len) std::memcpy(item.value + 5, data, len);
    m_items.push_back(item);
    return true;
}

bool ItemList::AddExtInt(uint32_t extTag, int32_t value) {
    uint8_t v[4];
    WriteLe32(v, static_cast<uint32_t>(value));
    return AddExtBytes(extTag, v, 4);
}

bool ItemList::AddExtText(uint32_t extTag, const std::string& text) {
    size_t n = std::strlen(text.c_str());
    if (n + 1 > static_cast<size_t>(kMaxExtItemValue)) return false;
    return AddExtBytes(extTag, text.c_str(), n + 1);
}

// The first pass totals the sizes, so a buffer that is too small gets nothing written and 0 back.
// An empty list also yields 0.
size_t ItemList::Serialise(uint8_t* out, size_t size) const {
    size_t total = 0;
    for (const auto& it : m_items) total += 2u + it.len;
    if (total > size || (total && !out)) return 0;
    size_t pos = 0;
    for (const auto& it : m_items) {
        out[pos++] = it.tag;
        out[pos++] = it.len;
        std::memcpy(out + pos, it.value, it.len);
        pos += it.len;
    }
    return pos;
}

// ---- item reader ----------------------------------------------------------

namespace {

// Locates the first item with `tag`. Plain tags (0..255) match the item's
// first byte; larger tags match an extended item's 4-byte tag. The value
// pointer and length are clipped to the datagram.
bool Locate(const uint8_t* data, size_t len, uint32_t tag, const uint8_t** value, size_t* vlen) {
    // Items start at kHeaderSize, so a header-only datagram has none.
    if (!data || len <= static_cast<size_t>(kHeaderSize)) return false;
    size_t pos = kHeaderSize;
    while (pos < len) {
        uint8_t b = data[pos];
        // The plain match is tested first. A plain tag equal to kExtendedItemTag therefore matches
        // the extended item's outer bytes.
        if (tag <= 255 && b == tag) {
            if (pos + 1 >= len) return false;
            size_t n = data[pos + 1];
            size_t start = pos + 2;
            *value = data + start;
            *vlen = start >= len ? 0 : std::min(n, len - start);
            return true;
        }
        // In an extended item the extended tag sits at pos+2, the inner length at pos+6 and the
        // value from pos+7. The check pos+6 < len guarantees the inner length byte exists.
        if (b == kExtendedItemTag && pos + 6 < len) {
            uint32_t ext = ReadLe32(data + pos + 2);
            if (ext == tag) {
                size_t n = data[pos + 6];
                size_t start = pos + 7;
                *value = data + start;
                *vlen = start >= len ? 0 : std::min(n, len - start);
                return true;
            }
        }
        if (pos + 1 >= len) break;
        // Extended and plain items alike are skipped by their outer length.
        pos += static_cast<size_t>(data[pos + 1]) + 2;
    }
    return false;
}

}  // namespace

// Returns the number of bytes copied, at most size. 0 means either no such item or an empty value.
int GetItem(const uint8_t* data, size_t len, uint32_t tag, void* dest, size_t size) {
    const uint8_t* v = nullptr;
    size_t n = 0;
    if (!dest || !Locate(data, len, tag, &v, &n)) return 0;
    size_t copy = std::min(n, size);
    if (copy) std::memcpy(dest, v, copy);
    return static_cast<int>(copy);
}

int GetItemText(const uint8_t* data, size_t len, uint32_t tag, char* dest, size_t size) {
    if (!dest || size == 0) return 0;
    int n = GetItem(data, len, tag, dest, size);
    // A NUL follows the copied bytes only when n < size.
    if (static_cast<size_t>(n) < size) dest[n] = '\0';
    return n;
}

// Collects every match rather than the first. Each string is cut to 260 bytes and at its first
// NUL. The count is returned even when out is null.
int GetAllItems(const uint8_t* data, size_t len, uint32_t tag, std::vector<std::string>* out) {
    if (!data || len <= static_cast<size_t>(kHeaderSize)) return 0;
    int found = 0;
    size_t pos = kHeaderSize;
    // Both the tag byte and the length byte must lie inside the datagram.
    while (pos + 1 < len) {
        uint8_t b = data[pos];
        size_t itemLen = data[pos + 1];
        const uint8_t* v = nullptr;
        size_t n = 0;
        if (tag <= 255 && b == tag) {
            v = data + pos + 2;
            n = itemLen;
        } else if (b == kExtendedItemTag && pos + 6 < len && ReadLe32(data + pos + 2) == tag) {
            v = data + pos + 7;
            n = data[pos + 6];
        }
        if (v) {
            size_t start = static_cast<size_t>(v - data);
            n = start >= len ? 0 : std::min(n, len - start);
            n = std::min<size_t>(n, 260);
            std::string s(reinterpret_cast<const char*>(v), n);
            size_t nul = s.find('\0');
            if (nul != std::string::npos) s.resize(nul);
            if (out) out->push_back(s);
            ++found;
        }
        pos += itemLen + 2;
    }
    return found;
}

bool FindItem(const uint8_t* data, size_t len, uint32_t tag, std::vector<uint8_t>* value) {
    const uint8_t* v = nullptr;
    size_t n = 0;
    if (!Locate(data, len, tag, &v, &n)) return false;
    if (value) value->assign(v, v + n);
    return true;
}

// Short values are zero-padded: the 2-byte value 0x01 0x02 gives 0x0201. Longer values use their
// first 4 bytes.
bool GetItemInt(const uint8_t* data, size_t len, uint32_t tag, int32_t* value) {
    uint8_t buf[4] = {0, 0, 0, 0};
    const uint8_t* v = nullptr;
    size_t n = 0;
    if (!Locate(data, len, tag, &v, &n)) return false;
    std::memcpy(buf, v, std::min<size_t>(n, 4));
    if (value) *value = static_cast<int32_t>(ReadLe32(buf));
    return true;
}

}  // namespace px
