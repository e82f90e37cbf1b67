/*
 * Builds and broadcasts Wake-on-LAN magic packets. A MAC text is stripped of dashes and read as
 * six hexadecimal byte pairs. The packet is six 0xFF bytes followed by sixteen copies of those six
 * bytes. SendMagicPackets sends each packet through its own broadcast UDP socket, bound locally to
 * kWolPort and sending to that port.
 */
#include "wol/magic_packet.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace px {

namespace {

// Returns -1 for any character that is not a hex digit.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One or two hexadecimal digits (the last pair of an odd-length text has
// one); anything else reads as 0.
uint8_t ReadPair(const std::string& pair) {
    if (pair.empty())
        return 0;
    int value = 0;
    for (char c : pair) {
        int d = HexDigit(c);
        if (d < 0)
            return 0;
        value = value * 16 + d;
    }
    return static_cast<uint8_t>(value);
}

// Opens the sending socket; -1 when any step fails.
int OpenBroadcastSocket() {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(kWolPort);
    int on = 1;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// Only dashes are removed, and missing pairs read as 0. For example, "00-1A-2B" gives 00 1A 2B 00
// 00 00. An odd tail such as "C" reads as 0x0C, any other separator makes its pair 0, and digits
// past twelve are ignored.
std::array<uint8_t, 6> ParseWolMac(const std::string& macText) {
    std::string hex;
    hex.reserve(macText.size());
    for (char c : macText)
        if (c != '-')
            hex.push_back(c);
    std::array<uint8_t, 6> mac{};
    for (size_t i = 0; i < mac.size(); ++i) {
        size_t pos = i * 2;
        mac[i] = pos < hex.size() ? ReadPair(hex.substr(pos, 2)) : 0;
    }
    return mac;
}

MagicPacket BuildMagicPacket(const std::string& macText) {
    const std::array<uint8_t, 6> mac = ParseWolMac(macText);
    MagicPacket packet{};
    std::memset(packet.data(), 0xFF, 6);
    for (size_t rep = 0; rep < 16; ++rep) std::memcpy(packet.data() + 6 + rep * 6, mac.data(), 6);
    // The last six bytes stay zero.
    return packet;
}

// Counts only packets sent in full; a short send is not counted. The first socket that fails to
// open ends the loop, so the remaining addresses are not sent.
int SendMagicPackets(const std::vector<std::string>& macTexts) {
    sockaddr_in dest{};
    dest.sin_family = AF_INET;
    dest.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    dest.sin_port = htons(kWolPort);
    int sent = 0;
    for (const auto& text : macTexts) {
        const MagicPacket packet = BuildMagicPacket(text);
        // Each packet gets its own socket, which is closed before the next is opened, so the local
        // port is free again when the next bind comes.
        int fd = OpenBroadcastSocket();
        if (fd < 0)
            break;
        ssize_t n = sendto(fd, packet.data(), packet.size(), 0,
                           reinterpret_cast<const sockaddr*>(&dest), sizeof dest);
        if (n == static_cast<ssize_t>(packet.size()))
            ++sent;
        close(fd);
    }
    return sent;
}

}  // namespace px
