/*
 * Turns discovery and details replies into SERVER_NODE records and keeps them in a mutex-guarded
 * list, searched by MAC text. BuildServerNode fills a fresh node from a discovery reply.
 * ApplyDetailsReply later overwrites the version, model and interface fields from a details reply
 * and marks the node reported. The list owns each node through unique_ptr and hands out copies, so
 * callers work on snapshots and write back through SetServer, AddOrRefresh or
 * SetServerCredentials. Formatting helpers build the MAC, address, version and display texts used
 * by both.
 */
#include "server_node.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "datagram.h"

namespace px {

// Indexed by the region code. BuildServerNode appends only codes 1 to 8, so code 4 adds ".JPN".
const char* const kRegionSuffix[9] = {".GLB", ".AUS", ".CHE", ".EUR", ".JPN",
                                      ".GBR", ".USA", ".CHN", ".RUS"};

// Upper-case hex pairs joined by dashes. This is the text that list lookups compare, ignoring
// case.
std::string FormatMacText(const uint8_t mac[6]) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2X-%.2X-%.2X-%.2X-%.2X-%.2X", mac[0], mac[1], mac[2], mac[3],
                  mac[4], mac[5]);
    return buf;
}

std::string FormatIp(uint32_t a) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", (a >> 24) & 0xff, (a >> 16) & 0xff,
                  (a >> 8) & 0xff, a & 0xff);
    return buf;
}

// Copies at most size-1 bytes and always terminates. A null `src` gives an empty string. memmove
// keeps overlapping buffers correct.
void CopyText(char* dest, size_t size, const char* src) {
    if (!dest || size == 0) return;
    size_t n = src ? strnlen(src, size - 1) : 0;
    if (n) std::memmove(dest, src, n);
    dest[n] = '\0';
}

// The first byte carries major and minor as nibbles, and the second an optional third number where
// 254, or no second byte, means none. For example, {0x42, 5} gives "4.25" with no dot before the
// third number, and {0x42, 254} gives "4.2". An 8-byte value appends six text bytes, prefixed by
// "w" when agent is 1.
std::string FormatVersionText(const uint8_t* raw, size_t len, uint16_t agent) {
    if (!raw || len == 0) return std::string();
    int major = raw[0] >> 4;
    int minor = raw[0] & 0x0f;
    int third = len > 1 ? raw[1] : 254;
    char buf[160];
    if (len == 8) {
        // Bytes 2..7 hold a short text, not necessarily terminated.
        char text[7];
        std::memcpy(text, raw + 2, 6);
        text[6] = '\0';
        const char* w = agent == 1 ? "w" : "";
        if (third != 254)
            std::snprintf(buf, sizeof buf, "%s%d.%d%d%s", w, major, minor, third, text);
        else
            std::snprintf(buf, sizeof buf, "%s%d.%d.%s", w, major, minor, text);
    } else if (third != 254) {
        std::snprintf(buf, sizeof buf, "%d.%d%d", major, minor, third);
    } else {
        std::snprintf(buf, sizeof buf, "%d.%d", major, minor);
    }
    return buf;
}

namespace {

void ReadText(const uint8_t* reply, size_t len, uint32_t tag, char* dest, size_t size) {
    // Cut to the field and always terminated; an absent or empty item leaves it as it is.
    char tmp[kTextSize + 1];
    // Capping `size` at kTextSize keeps `tmp[n]` inside the buffer, because GetItem returns at
    // most `size` bytes.
    if (size > kTextSize) size = kTextSize;
    int n = GetItem(reply, len, tag, tmp, size);
    if (n <= 0) return;
    tmp[n] = '\0';
    CopyText(dest, size, tmp);
}

void ReadVersion(const uint8_t* reply, size_t len, char* dest) {
    uint8_t raw[kTextSize];
    int n = GetItem(reply, len, 2, raw, sizeof raw);
    if (n <= 0) return;
    // The agent value that selects the "w" prefix is read little-endian from header offset 14.
    std::string text = FormatVersionText(raw, static_cast<size_t>(n), ReadLe16(reply + 14));
    CopyText(dest, kTextSize, text.c_str());
}

}  // namespace

bool BuildServerNode(const uint8_t* reply, size_t len, uint32_t sender, SERVER_NODE* node,
                     bool* incomplete) {
    // A reply shorter than a header, or one whose first six bytes are all zero, builds no node and
    // leaves *node untouched.
    if (!reply || !node || len < static_cast<size_t>(kHeaderSize)) return false;
    static const uint8_t zero[6] = {0, 0, 0, 0, 0, 0};
    if (std::memcmp(reply, zero, 6) == 0) return false;

    // Starting from zeros makes every field not read below an empty text or 0, including the
    // password.
    std::memset(node, 0, sizeof *node);
    node->IpAddress = sender;
    node->AwaitedCommand = 0;
    node->Sequence = 1;
    node->AwaitingReply = 0;
    std::memcpy(node->PacketHeader, reply, 8);
    // The header MAC seeds the first slot as well; item 12 below replaces it when present.
    std::memcpy(node->MacAddress[0], reply, 8);
    CopyText(node->MacText, kTextSize, FormatMacText(reply).c_str());
    node->Initialized = 1;
    node->NicCount = 1;

    ReadText(reply, len, 1, node->ServerName, kTextSize);
    ReadText(reply, len, 40, node->ModelName, kTextSize);
    ReadText(reply, len, 41, node->InternalModel, kTextSize);
    ReadText(reply, len, 73, node->DisplayModel, kTextSize);
    ReadVersion(reply, len, node->FirmwareVersion);
    ReadText(reply, len, 45, node->FirmwareBuild, kTextSize);

    char line[65] = {0};
    GetItemText(reply, len, 9, line, 64);
    // Item 9 naming Kestrom, in any case, overrides whatever model name item 40 gave.
    if (strcasecmp(line, "Kestrom") == 0) CopyText(node->ModelName, kTextSize, "Kestrom");

    // Initialized and NicCount keep their defaults of 1 unless items 32 and 70 are present.
    GetItem(reply, len, 32, &node->Initialized, 1);
    GetItemInt(reply, len, 70, &node->NicCount);
    GetItem(reply, len, 12, node->MacAddress[0], 8);
    ReadText(reply, len, 552, node->CloudDeviceName, kTextSize);
    if (node->CloudDeviceName[0] == '\0') CopyText(node->CloudDeviceName, kTextSize, "--");

    GetItem(reply, len, 27, node->MacAddress[1], 8);
    // Slot 1 comes from item 27 and each further slot n from item 188+n, so slot 2 comes from 190.
    // The loop is bounded by both NicCount and kMacSlots.
    for (int n = 2; n < node->NicCount && n < kMacSlots; ++n)
        GetItem(reply, len, static_cast<uint32_t>(188 + n), node->MacAddress[n], 8);

    // Only a missing model name or version marks the node incomplete. Both get placeholder texts,
    // so the node is still usable.
    bool missing = false;
    if (node->ModelName[0] == '\0') {
        CopyText(node->ModelName, kTextSize, "NAS");
        missing = true;
    }
    if (node->FirmwareVersion[0] == '\0') {
        CopyText(node->FirmwareVersion, kTextSize, "--");
        missing = true;
    }

    ReadText(reply, len, 11, node->AdminUser, kTextSize);
    GetItemInt(reply, len, 53, &node->WebPort);
    // This model always gets web port 80, whatever item 53 said.
    if (std::strcmp(node->ModelName, "Tavlin") == 0) node->WebPort = 80;
    GetItemInt(reply, len, 72, &node->FtpPort);
    // Without item 201 the protocol version is inferred: a reply carrying item 255 counts as
    // 0x2000000, and any other reply as 0.
    if (!GetItemInt(reply, len, 201, &node->ProtocolVersion)) {
        node->ProtocolVersion = FindItem(reply, len, 255, nullptr) ? 0x2000000 : 0;
    }

    int32_t region = 0;
    GetItemInt(reply, len, 583, &region);
    // Only the last three decimal digits count. For example, 2004 gives 4 and appends ".JPN",
    // while 0, 9 to 999 and negative codes append nothing.
    node->RegionCode = region % 1000;
    if (node->RegionCode >= 1 && node->RegionCode <= 8) {
        std::string v = std::string(node->FirmwareVersion) + kRegionSuffix[node->RegionCode];
        CopyText(node->FirmwareVersion, kTextSize, v.c_str());
    }
    if (incomplete) *incomplete = missing;
    return true;
}

// Items the reply lacks leave their fields as they were. Name, ports and credentials are not
// touched, and no region suffix is added to the new version.
void ApplyDetailsReply(SERVER_NODE* node, const uint8_t* reply, size_t len) {
    if (!node || !reply || len < static_cast<size_t>(kHeaderSize)) return;
    ReadVersion(reply, len, node->FirmwareVersion);
    ReadText(reply, len, 40, node->ModelName, kTextSize);
    ReadText(reply, len, 41, node->InternalModel, kTextSize);
    ReadText(reply, len, 73, node->DisplayModel, kTextSize);
    GetItem(reply, len, 32, &node->Initialized, 1);
    GetItemInt(reply, len, 70, &node->NicCount);
    // The sequence is taken from header bytes 8 and 9. Clearing AwaitingReply ends the match that
    // FindWaitingServer looks for.
    node->Sequence = ReadLe16(reply + 8);
    node->AwaitingReply = 0;
    node->Reported = 1;
}

std::string VersionForDisplay(const SERVER_NODE& node) {
    // With a build, a version "4.25" and build "1234" give "4.25 (1234)". Without one, only the
    // version is shown.
    if (node.FirmwareBuild[0] == '\0') return node.FirmwareVersion;
    return std::string(node.FirmwareVersion) + " (" + node.FirmwareBuild + ")";
}

std::string ModelForDisplay(const SERVER_NODE& node) {
    // The display model wins whenever it is non-empty; otherwise the model name is shown.
    return node.DisplayModel[0] ? node.DisplayModel : node.ModelName;
}

// ---- list -------------------------------------------------------------------

int SERVER_NODE_LIST::FindLocked(const char* macText) const {
    // The caller must already hold m_mutex. The linear scan ignores case and returns the first
    // match, so a second node with the same MAC added through AddServer is never found.
    if (!macText) return -1;
    for (size_t i = 0; i < m_nodes.size(); ++i)
        if (strcasecmp(m_nodes[i]->MacText, macText) == 0) return static_cast<int>(i);
    return -1;
}

int SERVER_NODE_LIST::FindServer(const char* macText, SERVER_NODE* copy) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    int i = FindLocked(macText);
    // The copy is taken under the lock. The returned index can be stale once the lock is released
    // if the list is cleared.
    if (i >= 0 && copy) *copy = *m_nodes[i];
    return i;
}

int SERVER_NODE_LIST::FindServerIndex(const char* macText) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return FindLocked(macText);
}

int SERVER_NODE_LIST::FindServerByHeader(const uint8_t mac6[6]) const {
    // The key text is built before locking, so formatting stays outside the critical section.
    std::string text = FormatMacText(mac6);
    std::lock_guard<std::mutex> lock(m_mutex);
    return FindLocked(text.c_str());
}

int SERVER_NODE_LIST::FindWaitingServer(const uint8_t header[6]) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Matches the raw header bytes rather than the MAC text, and only nodes with a request still
    // pending.
    for (size_t i = 0; i < m_nodes.size(); ++i)
        if (std::memcmp(m_nodes[i]->PacketHeader, header, 6) == 0 && m_nodes[i]->AwaitingReply)
            return static_cast<int>(i);
    return -1;
}

int SERVER_NODE_LIST::GetServerCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_nodes.size());
}

bool SERVER_NODE_LIST::GetServer(int index, SERVER_NODE* copy) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (index < 0 || index >= static_cast<int>(m_nodes.size()) || !copy) return false;
    *copy = *m_nodes[index];
    return true;
}

bool SERVER_NODE_LIST::SetServer(int index, const SERVER_NODE& node) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (index < 0 || index >= static_cast<int>(m_nodes.size())) return false;
    *m_nodes[index] = node;
    return true;
}

int SERVER_NODE_LIST::AddServer(const SERVER_NODE& node) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Appends without looking for an existing MAC; AddOrRefresh is the path that replaces an
    // existing entry.
    m_nodes.push_back(std::make_unique<SERVER_NODE>(node));
    return static_cast<int>(m_nodes.size()) - 1;
}

int SERVER_NODE_LIST::AddOrRefresh(const SERVER_NODE& node) {
    std::lock_guard<std::mutex> lock(m_mutex);
    int i = FindLocked(node.MacText);
    if (i < 0) {
        m_nodes.push_back(std::make_unique<SERVER_NODE>(node));
        return static_cast<int>(m_nodes.size()) - 1;
    }
    SERVER_NODE updated = node;
    const SERVER_NODE& stored = *m_nodes[i];
    // The stored password is kept, since a node built from a discovery reply has it zeroed.
    std::memcpy(updated.AdminPassword, stored.AdminPassword, kTextSize);
    // A discovery answer (ours or another client's search) must not wipe the
    // state of a request still waiting for this server, or its reply would be
    // dropped and the request retried.
    if (stored.AwaitingReply) {
        updated.AwaitingReply = stored.AwaitingReply;
        updated.AwaitedCommand = stored.AwaitedCommand;
        updated.Sequence = stored.Sequence;
    }
    *m_nodes[i] = updated;
    return i;
}

int SERVER_NODE_LIST::SetServerCredentials(const char* macText, const char* user,
                                           const char* password) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns the index, or -1 for an unknown MAC text. Both texts are cut to kTextSize-1 bytes.
    int i = FindLocked(macText);
    if (i < 0) return -1;
    CopyText(m_nodes[i]->AdminUser, kTextSize, user);
    CopyText(m_nodes[i]->AdminPassword, kTextSize, password);
    return i;
}

int SERVER_NODE_LIST::GetServerProperty(const char* macText, const char* key, char* buffer,
                                        size_t size) const {
    if (!key || !buffer || size == 0) return -1;
    SERVER_NODE n;
    // Works on a copy, so formatting runs without holding the lock.
    if (FindServer(macText, &n) < 0) return -1;
    static const char* const kMacKeys[4] = {"MacAddress1", "MacAddress2", "MacAddress3",
                                            "MacAddress4"};
    for (int slot = 0; slot < 4; ++slot) {
        if (std::strcmp(key, kMacKeys[slot]) != 0) continue;
        // MacAddress1 to MacAddress4 map to slots 0 to 3. They exist only while NicCount covers
        // the slot, and are printed in lower case, unlike MacText.
        if (n.NicCount < slot + 1) return -1;
        const uint8_t* m = n.MacAddress[slot];
        std::snprintf(buffer, size, "%02x-%02x-%02x-%02x-%02x-%02x", m[0], m[1], m[2], m[3], m[4],
                      m[5]);
        return 1;
    }
    const char* value = nullptr;
    if (std::strcmp(key, "InternalModel") == 0) value = n.InternalModel;
    else if (std::strcmp(key, "DisplayModel") == 0) value = n.DisplayModel;
    else if (std::strcmp(key, "ModelName") == 0) value = n.ModelName;
    // Any other key returns -1. A known model key returns 1 even when its text is empty. Output is
    // truncated to `size`.
    if (!value) return -1;
    std::snprintf(buffer, size, "%s", value);
    return 1;
}

void SERVER_NODE_LIST::ClearServers() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Destroys every stored node, so indices handed out earlier no longer refer to anything.
    m_nodes.clear();
}

}  // namespace px
