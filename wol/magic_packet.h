// The wake-on-LAN magic packet and its sending.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace px {

constexpr uint16_t kWolPort = 40000;
constexpr size_t kMagicPacketSize = 108;

using MagicPacket = std::array<uint8_t, kMagicPacketSize>;

// Six bytes from a MAC text: every "-" is removed, then the characters are
// read in pairs (0-1, 2-3, ..., 10-11) as hexadecimal numbers; a pair that is
// missing or not hexadecimal gives 0. "AA:BB:..." therefore gives wrong bytes.
std::array<uint8_t, 6> ParseWolMac(const std::string& macText);

// 6 bytes 0xFF, the MAC 16 times, 6 zero bytes.
MagicPacket BuildMagicPacket(const std::string& macText);

// Sends one packet per text, in order, to 255.255.255.255:40000 from a UDP
// socket bound to port 40000 with broadcasting on. Stops at the first socket
// that cannot be opened, bound or switched to broadcasting. Returns the number
// of packets handed to the network; callers report success regardless.
int SendMagicPackets(const std::vector<std::string>& macTexts);

}  // namespace px
