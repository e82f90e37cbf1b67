// One discovered storage server and the ordered list of them.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace px {

constexpr int kTextSize = 101;
constexpr int kMacSlots = 8;

struct SERVER_NODE {
    char ServerName[kTextSize];
    char CloudDeviceName[kTextSize];
    char FirmwareVersion[kTextSize];
    char FirmwareBuild[kTextSize];
    char ModelName[kTextSize];
    char InternalModel[kTextSize];
    char DisplayModel[kTextSize];
    char AdminUser[kTextSize];
    char AdminPassword[kTextSize];
    uint8_t MacAddress[kMacSlots][8];
    uint8_t PacketHeader[8];
    char MacText[kTextSize];
    uint32_t IpAddress;  // host order, first octet most significant
    uint8_t Initialized;
    int32_t WebPort;
    int32_t NicCount;
    int32_t ProtocolVersion;
    uint8_t Reported;
    int32_t Sequence;
    uint8_t AwaitingReply;
    int32_t AwaitedCommand;
    int32_t SocketIndex;
    int32_t FtpPort;
    int32_t RegionCode;
};

// Region suffixes indexed by region code (0 = none appended).
extern const char* const kRegionSuffix[9];

// "%.2X-%.2X-..." of six bytes.
std::string FormatMacText(const uint8_t mac[6]);
// "%d.%d.%d.%d" of a host-order address.
std::string FormatIp(uint32_t hostOrder);
// Firmware version text from the raw tag-2 value; `agent` is the header field at offset 14.
std::string FormatVersionText(const uint8_t* raw, size_t len, uint16_t agent);
// Bounded copy into a fixed text field (always NUL-terminated).
void CopyText(char* dest, size_t size, const char* src);

// Builds a record from a discovery reply (command 1). False when the reply is
// shorter than 16 bytes or carries an all-zero MAC. `incomplete` is set when
// the model name or the firmware version was missing.
bool BuildServerNode(const uint8_t* reply, size_t len, uint32_t senderHostOrder,
                     SERVER_NODE* out, bool* incomplete);

// Refreshes a record from a details reply (command 5).
void ApplyDetailsReply(SERVER_NODE* node, const uint8_t* reply, size_t len);

// The version text handed to the list: "ver" or "ver (build)".
std::string VersionForDisplay(const SERVER_NODE& node);
// DisplayModel when set, else ModelName.
std::string ModelForDisplay(const SERVER_NODE& node);

// Ordered list of records, keyed by MacText (case-insensitive). Every
// operation locks the list; records are copied in and out whole.
class SERVER_NODE_LIST {
public:
    int FindServer(const char* macText, SERVER_NODE* copy) const;
    int FindServerIndex(const char* macText) const;
    int FindServerByHeader(const uint8_t mac6[6]) const;
    int FindWaitingServer(const uint8_t header[6]) const;
    int GetServerCount() const;
    // Copies record `index` out; false when out of range.
    bool GetServer(int index, SERVER_NODE* copy) const;
    bool SetServer(int index, const SERVER_NODE& node);
    int AddServer(const SERVER_NODE& node);
    int SetServerCredentials(const char* macText, const char* user, const char* password);
    int GetServerProperty(const char* macText, const char* key, char* buffer, size_t size) const;
    void ClearServers();
    // Step 15 of record building: append, or overwrite keeping the stored
    // password. Yields the record's index.
    int AddOrRefresh(const SERVER_NODE& node);
    // Runs `fn` on the record under the lock; false when out of range.
    template <typename Fn>
    bool Update(int index, Fn fn) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (index < 0 || index >= static_cast<int>(m_nodes.size())) return false;
        fn(*m_nodes[index]);
        return true;
    }

    // Runs `fn` on the record with this MAC text under the lock; false when absent.
    template <typename Fn>
    bool UpdateByMac(const char* macText, Fn fn) {
        std::lock_guard<std::mutex> lock(m_mutex);
        int i = FindLocked(macText);
        if (i < 0) return false;
        fn(*m_nodes[i]);
        return true;
    }

private:
    int FindLocked(const char* macText) const;
    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<SERVER_NODE>> m_nodes;
};

}  // namespace px
