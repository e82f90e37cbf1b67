// Simulated servers with several network interfaces, as the configuration
// dialog's network pages show them.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace px::test {

// Four ports in the classic layout: the first with a fixed address left
// empty, the others on DHCP.
nlohmann::json QuadPortServer(const std::string& mac, const std::string& ip,
                              const std::string& name);

// Four ports as interface records: bond0 over ports 1 and 2 with a fixed
// address, an unused record, eth2 and eth3 on DHCP.
nlohmann::json InterfaceRecordServer(const std::string& mac, const std::string& ip,
                                     const std::string& name);

}  // namespace px::test
