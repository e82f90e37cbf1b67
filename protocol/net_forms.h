// The three forms of the network settings a server takes (command 23): one
// interface, several interfaces, or interface records. Plain data filled by
// the configuration pages and the setup wizard.
#pragma once

#include <cstdint>
#include <vector>

namespace px {

// One interface entry of the network settings: mode byte (1 = DHCP) and three addresses.
struct NetInterface {
    uint8_t mode = 1;
    uint8_t address[4] = {};
    uint8_t second[4] = {};
    uint8_t third[4] = {};
};

// A server with one interface.
struct NetworkSingle {
    NetInterface iface;
    int32_t dnsMode = 0;
    uint8_t dns1[4] = {}, dns2[4] = {};
};

// A server with several interfaces (up to eight) and an interface mode.
struct NetworkMulti {
    int32_t interfaceMode = 0;
    uint8_t modeParam[4] = {};
    uint8_t item75[4] = {};
    std::vector<NetInterface> interfaces;
    uint8_t dns1[4] = {}, dns2[4] = {};
};

// A server that describes its interfaces as 48-byte records.
struct NetworkRecords {
    uint8_t item75[4] = {};
    int32_t dnsMode = 0;
    uint8_t dns1[4] = {}, dns2[4] = {};
    int32_t modeValue = 0;                      // item 453
    std::vector<std::vector<uint8_t>> records;  // 48 bytes each
};

}  // namespace px
