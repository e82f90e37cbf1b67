/*
 * Builds JSON descriptions of simulated four-port servers for the peer's fleet file. Both public
 * builders hand their own network object to the shared FourPortServer, which wraps it with the
 * address, the agent number and a fixed discovery block, so only the network part differs between
 * the two layouts.
 */
#include "network_servers.h"

#include <utility>

namespace px::test {

namespace {

// Every field except mac, ip, name and network is the same for each server made here, so two
// servers built here differ only in those four; the network object is moved into the result.
nlohmann::json FourPortServer(const std::string& mac, const std::string& ip,
                              const std::string& name, nlohmann::json network) {
    return {{"mac", mac},
            {"ip", ip},
            {"agent", 1061},
            {"discovery",
             {{"name", name},
              {"model", "NX-446"},
              {"version_hex", "4203"},
              {"initialized", 1},
              {"protocol_version", 50331648},
              {"nic_count", 4}}},
            {"network", std::move(network)}};
}

}  // namespace

// The first interface has DHCP off but a null ip, so it carries a mask and gateway without an
// address; the other three carry only dhcp and extra.
nlohmann::json QuadPortServer(const std::string& mac, const std::string& ip,
                              const std::string& name) {
    return FourPortServer(mac, ip, name,
                          {{"layout", "classic"},
                           {"mode", 0},
                           {"value75", 0},
                           {"dns", {"0.0.0.0", "0.0.0.0"}},
                           {"interfaces",
                            {{{"dhcp", 0},
                              {"ip", nullptr},
                              {"mask", "255.255.0.0"},
                              {"gateway", "10.41.0.1"},
                              {"extra", 1}},
                             {{"dhcp", 1}, {"extra", 1}},
                             {{"dhcp", 1}, {"extra", 1}},
                             {{"dhcp", 1}, {"extra", 1}}}}});
}

// Record 0 is a bond whose members list holds ports 0 and 1, record 1 holds only an unused flag,
// and records 2 and 3 each list a single port, so each of the four ports belongs to exactly one
// record.
nlohmann::json InterfaceRecordServer(const std::string& mac, const std::string& ip,
                                     const std::string& name) {
    return FourPortServer(mac, ip, name,
                          {{"layout", "records"},
                           {"nic_count", 4},
                           {"record_mode", 1},
                           {"value75", 10},
                           {"dns_mode", 1},
                           {"interfaces",
                            {{{"name", "bond0"},
                              {"mac", "00-1B-2C-00-0D-01"},
                              {"flag23", 7},
                              {"bond_mode", 14},
                              {"members", {0, 1}},
                              {"trunk_group", 1},
                              {"dhcp", 0},
                              {"ip", "10.41.3.50"},
                              {"mask", "255.255.0.0"},
                              {"gateway", "10.41.0.1"}},
                             {{"unused", true}},
                             {{"name", "eth2"},
                              {"mac", "00-1B-2C-00-0D-03"},
                              {"members", {2}},
                              {"dhcp", 1},
                              {"ip", "0.0.0.0"}},
                             {{"name", "eth3"},
                              {"mac", "00-1B-2C-00-0D-04"},
                              {"members", {3}},
                              {"dhcp", 1},
                              {"ip", "0.0.0.0"}}}}});
}

}  // namespace px::test
