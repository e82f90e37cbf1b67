// The configuration snapshot a server hands out with command 2, and the
// time-zone list of command 44, read into plain values for the pages of the
// configuration dialog.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config/model/clock.h"

namespace px {

// Interfaces a configuration page handles at most; further ones are not read.
constexpr int kMaxConfigInterfaces = 4;
constexpr size_t kInterfaceRecordBytes = 48;

using Address4 = std::array<uint8_t, 4>;
using InterfaceRecord = std::array<uint8_t, kInterfaceRecordBytes>;

// One interface in the classic several-interface layout.
struct SnapshotInterface {
    uint8_t dhcp = 0;  // non-zero: DHCP
    Address4 address{}, mask{}, gateway{};
    int32_t group = 0;  // items 220, 221, 222 + k
};

struct ConfigSnapshot {
    bool read = false;  // the reply was taken
    uint8_t setupFlag = 0;
    std::string serverName, internalModel, displayModel;
    int32_t time561 = 0;
    int32_t codePage = -1;  // -1: the language page keeps its own default
    std::string zoneText;
    int32_t timeServerFlag = 0;
    std::string timeServer;
    int32_t interfaceCount = 1;  // at most kMaxConfigInterfaces
    int32_t layoutSelector = -1;
    int32_t dnsMode = 0;
    int32_t value74 = 0, value75 = 0;
    SnapshotInterface interfaces[kMaxConfigInterfaces];
    Address4 dns1{}, dns2{};
    int32_t advanced = 0;  // extended item 400
    int32_t recordCount = 0, value453 = 0;
    std::vector<InterfaceRecord> records;  // records in use only
    int32_t perInterface[kMaxConfigInterfaces] = {};
    std::vector<std::string> zones;  // command 44, reply order
    int32_t currentZone = 0;
    // The server's clock and the local moment it was valid at.
    CivilSeconds serverClock = 0;
    CivilSeconds readAt = 0;
    bool serverClockFromServer = false;
};

// Reads a command 2 reply (header included). `now` is the local clock;
// it becomes the server clock unless the server is set up and reported a
// valid date and time.
void ReadConfigSnapshot(const uint8_t* reply, size_t len, CivilSeconds now, ConfigSnapshot* out);
// Reads a command 44 reply into the snapshot's zone list and current zone.
void ReadTimeZoneList(const uint8_t* reply, size_t len, ConfigSnapshot* out);

class Vide_VID_Dll;
// One exchange of `command` with the credentials of the server's record
// (3 tries of 3000 ms), the reply checked. Yields the result; *reply holds
// the reply on 1.
int FetchSettingsReply(Vide_VID_Dll* engine, const char* macText, uint16_t command,
                       std::vector<uint8_t>* reply);
// Reads the snapshot from the server (command 2, then command 44 for the
// zones) with the credentials of its record. Yields the result of command 2;
// on any failure the snapshot keeps its defaults (local clock included).
int FetchConfigSnapshot(Vide_VID_Dll* engine, const char* macText, ConfigSnapshot* out);

// Which network page a snapshot calls for.
enum class NetworkPageKind { Single, Several, Records };
NetworkPageKind ChooseNetworkPage(const ConfigSnapshot& s);

}  // namespace px
