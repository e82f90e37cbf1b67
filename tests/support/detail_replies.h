// Details replies (command 5) of a few typical servers, shared by the tests
// of the detail rows and of the detail dialog.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "protocol/datagram.h"

namespace px::test {

// A reply datagram from `mac` carrying the items `fill` adds (agent field 1061).
std::vector<uint8_t> DetailsReply(const std::function<void(ItemList&)>& fill,
                                  const uint8_t mac[6] = nullptr);

// Adds a 4-byte address or an 8-byte MAC item.
void AddAddress(ItemList& items, uint32_t tag, uint8_t a, uint8_t b, uint8_t c, uint8_t d);
void AddMac(ItemList& items, uint32_t tag, const std::string& macText);

// One interface, no items 70, 17 or 27: "Office NAS", version 4.23, DHCP.
std::vector<uint8_t> SingleInterfaceReply();
// Four ports, trunking mode 14 (802.3ad) in group 1 (ports 3 and 4 bonded),
// version 4.0 in the 8-byte form, MAC of the program's own vendor prefix.
std::vector<uint8_t> FourPortTrunkReply();
// Interface records: bond0 (ports 1 and 2), an unused record, eth2 without
// address; DNS from the extended items; version 4.51 in the 2-byte form.
std::vector<uint8_t> InterfaceRecordReply();

}  // namespace px::test
