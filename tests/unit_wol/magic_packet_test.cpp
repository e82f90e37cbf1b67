// Building the wake-on-LAN magic packet from a MAC text (no sending here).
#include <array>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "wol/magic_packet.h"

namespace px {
namespace {

using Mac = std::array<uint8_t, 6>;

TEST(MagicPacketTest, MacTextsAreReadPairByPairAfterDroppingHyphens) {
    struct Case {
        const char* text;
        Mac bytes;
    } const cases[] = {
        {"00-1B-2C-0A-FF-01", {0x00, 0x1B, 0x2C, 0x0A, 0xFF, 0x01}},
        {"a0-b1-c2-d3-e4-f5", {0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5}},
        {"001B2C0AFF01", {0x00, 0x1B, 0x2C, 0x0A, 0xFF, 0x01}},
        {"0-01B-2C0A-FF-01", {0x00, 0x1B, 0x2C, 0x0A, 0xFF, 0x01}},  // hyphens anywhere
        // Only "-" is removed, so colons shift the pairs: ":1", "B:" and the
        // like are not numbers and give 0.
        {"00:1B:2C:0A:FF:01", {0x00, 0x00, 0x00, 0x2C, 0x00, 0x00}},
        {"GG-1B-2C-0A-FF-0Z", {0x00, 0x1B, 0x2C, 0x0A, 0xFF, 0x00}},
        {"00-1B-2C", {0x00, 0x1B, 0x2C, 0x00, 0x00, 0x00}},              // missing pairs
        {"00-1B-2C-0A-FF-1", {0x00, 0x1B, 0x2C, 0x0A, 0xFF, 0x01}},      // last pair one digit
        {"00-1B-2C-0A-FF-01-77", {0x00, 0x1B, 0x2C, 0x0A, 0xFF, 0x01}},  // extra ignored
        {"", {0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseWolMac(c.text), c.bytes) << "\"" << c.text << "\"";
}

TEST(MagicPacketTest, PacketIsSyncBytesSixteenCopiesAndSixZeros) {
    const MagicPacket p = BuildMagicPacket("00-1B-2C-0A-FF-01");
    ASSERT_EQ(p.size(), 108u);
    const uint8_t mac[6] = {0x00, 0x1B, 0x2C, 0x0A, 0xFF, 0x01};
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(p[i], 0xFF) << i;
    for (size_t i = 6; i < 102; ++i) EXPECT_EQ(p[i], mac[(i - 6) % 6]) << i;
    for (size_t i = 102; i < 108; ++i) EXPECT_EQ(p[i], 0x00) << i;
}

}  // namespace
}  // namespace px
