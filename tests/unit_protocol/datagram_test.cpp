/*
 * Checks the datagram layer: packet building with its 16-byte header and size limits, ItemList
 * serialisation of plain and extended tag/length/value items, and the readers GetItem,
 * GetItemText, GetItemInt and GetAllItems that scan a datagram for a tag. Datagrams are built
 * either with BuildPacket or by hand through Dgram and then read back, so the writer's layout and
 * the reader's layout are checked against each other.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "protocol/datagram.h"

using namespace px;

namespace {

// A datagram: header + raw item bytes.
std::vector<uint8_t> Dgram(std::vector<uint8_t> items, uint16_t cmd = 1) {
    // The header is sixteen zero bytes with six address bytes, an 'N','S' origin mark in bytes 6-7
    // and the command written little-endian at offset 10. Item bytes are appended unchanged, so a
    // case can place malformed items directly.
    std::vector<uint8_t> d(16, 0);
    d[0] = 0x00; d[1] = 0x1b; d[2] = 0x2c; d[3] = 1; d[4] = 2; d[5] = 3;
    d[6] = 'N'; d[7] = 'S';
    WriteLe16(&d[10], cmd);
    d.insert(d.end(), items.begin(), items.end());
    return d;
}

}  // namespace

TEST(Datagram, DiscoveryRequestIsExactly16Bytes) {
    // The whole request is compared byte for byte, so any change to its layout fails here.
    const std::vector<uint8_t> expected = {0, 0, 0, 0, 0, 0, 'C', 'l', 0, 0, 1, 0, 0, 0, 0x25, 0x04};
    EXPECT_EQ(BuildDiscoveryRequest(), expected);
}

TEST(Datagram, BuildPacketLimits) {
    uint8_t header[8] = {1, 2, 3, 4, 5, 6, 'C', 'l'};
    uint8_t buf[1024];
    std::vector<uint8_t> payload(1008, 0xAB);
    // A 15-byte buffer cannot hold the 16-byte header, so BuildPacket writes nothing and returns
    // 0.
    EXPECT_EQ(BuildPacket(buf, 15, header, 5, 7, 0, nullptr, 0), 0);
    EXPECT_EQ(BuildPacket(buf, sizeof buf, header, 5, 7, 0, nullptr, 0), 16);
    // 16 header bytes plus 1008 payload bytes fill the 1024-byte buffer exactly. At 1009 the
    // packet no longer fits and the result is 0.
    EXPECT_EQ(BuildPacket(buf, sizeof buf, header, 5, 7, 0, payload.data(), 1008), 1024);
    EXPECT_EQ(BuildPacket(buf, sizeof buf, header, 5, 7, 0, payload.data(), 1009), 0);
    // Sequence 7 lands at offset 8 and command 5 at offset 10. The builder stamps 1061 at offset
    // 14, and the caller's eight header bytes come first.
    EXPECT_EQ(ReadLe16(buf + 8), 7);
    EXPECT_EQ(ReadLe16(buf + 10), 5);
    EXPECT_EQ(ReadLe16(buf + 14), 1061);
    EXPECT_EQ(0, std::memcmp(buf, header, 8));
}

TEST(Datagram, ItemListLimitsAndSerialisation) {
    ItemList items;
    // The stored text includes its NUL, so 127 characters make the 128-byte maximum value. A
    // refused Add leaves the list unchanged, which is why Count is 4 after four successes.
    EXPECT_TRUE(items.AddText(11, std::string(127, 'u')));   // 128 with the NUL
    EXPECT_FALSE(items.AddText(10, std::string(128, 'p')));  // 129: left out
    EXPECT_TRUE(items.AddBytes(37, std::string(128, 'x').data(), 128));
    EXPECT_FALSE(items.AddBytes(37, std::string(129, 'x').data(), 129));
    // An extended item spends five value bytes on its 4-byte extended tag and a length byte, so
    // 123 data bytes reach the same 128-byte ceiling.
    EXPECT_TRUE(items.AddExtBytes(402, std::string(123, 'r').data(), 123));
    EXPECT_FALSE(items.AddExtBytes(402, std::string(124, 'r').data(), 124));
    EXPECT_TRUE(items.AddInt(53, -2));
    EXPECT_EQ(items.Count(), 4u);

    uint8_t out[1008];
    size_t n = items.Serialise(out, sizeof out);
    // Each item costs a tag byte and a length byte plus its value, and an integer value is four
    // bytes.
    ASSERT_EQ(n, (2u + 128) + (2u + 128) + (2u + 128) + (2u + 4));
    EXPECT_EQ(out[0], 11);
    EXPECT_EQ(out[1], 128);
    EXPECT_EQ(out[129], 0);  // the text's NUL
    // The extended item starts after two items of 2 + 128 bytes each.
    size_t ext = 2 * 130;
    EXPECT_EQ(out[ext], 202);
    // The extended item is written as plain tag 202, whose value holds the little-endian extended
    // tag, the data length and then the data.
    EXPECT_EQ(out[ext + 1], 128);  // n + 5
    EXPECT_EQ(ReadLe32(out + ext + 2), 402u);
    EXPECT_EQ(out[ext + 6], 123);
    // One byte short of the exact size fails as a whole, with no partial list written.
    EXPECT_EQ(items.Serialise(out, n - 1), 0u);

    ItemList full;
    // Every Add succeeds up to kMaxItems, but the full list does not fit in 1008 bytes, so
    // Serialise refuses it.
    for (int i = 0; i < kMaxItems; ++i) ASSERT_TRUE(full.AddInt(1, i));
    EXPECT_FALSE(full.AddInt(1, 0));
    EXPECT_EQ(full.Count(), static_cast<size_t>(kMaxItems));
    EXPECT_EQ(full.Serialise(out, sizeof out), 0u);  // 1080 bytes do not fit
}

TEST(Datagram, ItemsRoundTripThroughTheReader) {
    ItemList items;
    items.AddText(1, "NAS-01");
    items.AddInt(70, 4);
    items.AddExtText(552, "cloud");
    items.AddExtInt(583, 1003);
    uint8_t payload[1008];
    size_t n = items.Serialise(payload, sizeof payload);
    uint8_t header[8] = {};
    uint8_t dgram[1024];
    int len = BuildPacket(dgram, sizeof dgram, header, 1, 0, 0, payload, n);

    char text[101];
    // The 7 counts the six characters plus the stored NUL.
    EXPECT_EQ(GetItemText(dgram, len, 1, text, sizeof text), 7);
    EXPECT_STREQ(text, "NAS-01");
    int32_t v = 0;
    EXPECT_TRUE(GetItemInt(dgram, len, 70, &v));
    EXPECT_EQ(v, 4);
    // The same readers find extended items by their extended tag.
    EXPECT_GT(GetItemText(dgram, len, 552, text, sizeof text), 0);
    EXPECT_STREQ(text, "cloud");
    EXPECT_TRUE(GetItemInt(dgram, len, 583, &v));
    EXPECT_EQ(v, 1003);
}

// One GetItem scenario: raw item bytes placed after a Dgram header, the tag searched for, the
// destination capacity, and the expected count and bytes.
struct ReadCase {
    const char* name;
    std::vector<uint8_t> items;
    uint32_t tag;
    size_t destSize;
    int expectCopied;
    std::vector<uint8_t> expectBytes;
};

TEST(Datagram, ReaderTable) {
    const std::vector<ReadCase> cases = {
        {"plain found", {1, 3, 'a', 'b', 0}, 1, 16, 3, {'a', 'b', 0}},
        {"absent", {1, 1, 'a'}, 2, 16, 0, {}},
        {"first match wins", {5, 1, 'x', 5, 1, 'y'}, 5, 16, 1, {'x'}},
        {"cut to destination", {40, 4, 'a', 'b', 'c', 'd'}, 40, 2, 2, {'a', 'b'}},
        {"integer into one byte gives low byte", {70, 4, 0x34, 0x12, 0, 0}, 70, 1, 1, {0x34}},
        {"extended after plain items", {1, 1, 'a', 9, 2, 'x', 'y', 202, 7, 0x28, 0x02, 0, 0, 2, 'h', 'i'},
         552, 16, 2, {'h', 'i'}},
        {"extended found by its extended tag", {202, 6, 0x47, 0x02, 0, 0, 1, 7}, 583, 16, 1, {7}},
        {"tag 202 is only a plain item", {202, 6, 0x47, 0x02, 0, 0, 1, 7}, 202, 16, 6,
         {0x47, 0x02, 0, 0, 1, 7}},
        {"length past the end is clipped", {1, 200, 'a', 'b'}, 1, 256, 2, {'a', 'b'}},
        {"truncated extended item", {202, 10, 0x28, 0x02}, 552, 16, 0, {}},
        {"lone trailing tag byte", {9}, 9, 16, 0, {}},
        {"skips over a long item", {1, 3, 'a', 'b', 'c', 2, 2, 0x42, 0x03}, 2, 16, 2, {0x42, 0x03}},
        {"length runs past the end before the tag", {1, 250, 'a', 2, 2, 0x42, 0x03}, 2, 16, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = Dgram(c.items);
        // Eight 0xEE sentinel bytes past destSize catch any write beyond the capacity given to
        // GetItem.
        std::vector<uint8_t> dest(c.destSize + 8, 0xEE);
        // The table shows these rules. At most destSize bytes are copied, and a length running
        // past the datagram is clipped. The first match wins. Inside a 202 item the reader looks
        // only when an extended tag is sought. Scanning stops, finding nothing, once a length
        // overruns the end before the wanted tag.
        int n = GetItem(d.data(), d.size(), c.tag, dest.data(), c.destSize);
        EXPECT_EQ(n, c.expectCopied);
        EXPECT_EQ(std::vector<uint8_t>(dest.begin(), dest.begin() + n), c.expectBytes);
        EXPECT_EQ(dest[c.destSize], 0xEE) << "wrote past the destination";
    }
}

TEST(Datagram, GetAllItemsCollectsRepeatedPlainAndExtended) {
    // Two extended 565 items sit around a plain item, and each stored name ends in a NUL.
    auto d = Dgram({202, 9, 0x35, 0x02, 0, 0, 4, 'U', 'T', 'C', 0,
                    1, 1, 'x',
                    202, 9, 0x35, 0x02, 0, 0, 4, 'C', 'E', 'T', 0});
    std::vector<std::string> zones;
    // The count of matches is returned, and each value is appended as a string in datagram order.
    EXPECT_EQ(GetAllItems(d.data(), d.size(), 565, &zones), 2);
    EXPECT_EQ(zones, (std::vector<std::string>{"UTC", "CET"}));
}

TEST(Datagram, ClientOriginAndSequenceWrap) {
    auto d = Dgram({});
    // Dgram marks bytes 6-7 'N','S', which is not client origin. Changing only those two bytes to
    // 'C','l' flips the result.
    EXPECT_FALSE(IsClientOrigin(d.data(), d.size()));
    d[6] = 'C';
    d[7] = 'l';
    EXPECT_TRUE(IsClientOrigin(d.data(), d.size()));
    // Sequence numbers wrap from 9999 back to 0.
    EXPECT_EQ(NextSequence(9999), 0);
    EXPECT_EQ(NextSequence(1), 2);
}
