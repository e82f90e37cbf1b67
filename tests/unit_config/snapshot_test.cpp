// The configuration snapshot (command 2) and the time-zone list (command 44)
// read into page values.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/model/config_snapshot.h"
#include "protocol/datagram.h"

namespace px {
namespace {

// Wraps an item list in a complete read-config reply packet with a fixed header, the form
// ReadConfigSnapshot reads; the result is trimmed to the length BuildPacket returns.
std::vector<uint8_t> Reply(const ItemList& items) {
    uint8_t header[8] = {0, 0x1B, 0x2C, 0, 0, 1, 'S', 'v'};
    std::vector<uint8_t> payload(kMaxDatagramSize);
    size_t n = items.Serialise(payload.data(), payload.size());
    std::vector<uint8_t> out(kMaxDatagramSize);
    int len = BuildPacket(out.data(), out.size(), header, CMD_READ_CONFIG, 2, 0, payload.data(), n);
    out.resize(static_cast<size_t>(len));
    return out;
}

// An address item is four raw bytes under one tag.
void AddAddr(ItemList* items, uint8_t tag, uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    const uint8_t v[4] = {a, b, c, d};
    items->AddBytes(tag, v, 4);
}

// Parses a freshly built reply. The snapshot records now as its read time and falls back to it as
// the server clock.
ConfigSnapshot Read(const ItemList& items, CivilSeconds now) {
    std::vector<uint8_t> r = Reply(items);
    ConfigSnapshot s;
    ReadConfigSnapshot(r.data(), r.size(), now, &s);
    return s;
}

// A fixed clock, so a fallback to it can be compared exactly.
const CivilSeconds kNow = ToSeconds(CivilTime{2026, 12, 13, 4, 0, 0});

TEST(ConfigSnapshot, SetUpServerGivesItsCodePageZoneAndClock) {
    ItemList items;
    uint8_t one = 1;
    // Item 32 set to 1 marks the server as set up, which lets the code page and zone text be taken
    // from the reply.
    items.AddBytes(32, &one, 1);
    items.AddText(1, "NAS-01");
    items.AddText(35, "850");
    items.AddText(33, "(GMT+01:00) Amsterdam, Berlin, Bern, Rome, Stockholm, Vienna");
    // Worked example: the date text "05262009" is read as month, day and year, and the time
    // "102030" as hours, minutes and seconds, giving the clock checked below.
    items.AddText(3, "05262009");
    items.AddText(4, "102030");
    items.AddText(42, "1");
    items.AddText(49, "pool.example.org");
    ConfigSnapshot s = Read(items, kNow);
    EXPECT_EQ(s.serverName, "NAS-01");
    // The code page arrives as the text "850" and is converted to the integer 850.
    EXPECT_EQ(s.codePage, 850);
    EXPECT_EQ(s.zoneText, "(GMT+01:00) Amsterdam, Berlin, Bern, Rome, Stockholm, Vienna");
    EXPECT_EQ(s.timeServerFlag, 1);
    EXPECT_EQ(s.timeServer, "pool.example.org");
    EXPECT_TRUE(s.serverClockFromServer);
    EXPECT_EQ(FormatDate(s.serverClock) + " " + FormatTime(s.serverClock), "2009-05-26 10:20:30");
    EXPECT_EQ(s.readAt, kNow);
}

TEST(ConfigSnapshot, ServerNotSetUpOrShortClockItemsKeepTheDefaults) {
    struct Case {
        uint8_t setup;
        const char* date;
        const char* time;
    };
    const Case cases[] = {
        {0, "05262009", "102030"},  // not set up: language default, local clock
        {1, "0526200", "102030"},   // date shorter than 8 bytes
        {1, "05262009", "10203"},   // time shorter than 6 bytes
        {1, "13262009", "102030"},  // no valid date
    };
    for (const Case& c : cases) {
        ItemList items;
        items.AddBytes(32, &c.setup, 1);
        items.AddText(35, "850");
        items.AddText(33, "(GMT) Casablanca, Monrovia");
        // Raw bytes without a terminating NUL, so the length is exact.
        items.AddBytes(3, c.date, strlen(c.date));
        items.AddBytes(4, c.time, strlen(c.time));
        ConfigSnapshot s = Read(items, kNow);
        SCOPED_TRACE(std::string(c.date) + " " + c.time);
        EXPECT_FALSE(s.serverClockFromServer);
        // Each of these cases falls back to the now given to Read.
        EXPECT_EQ(s.serverClock, kNow);
        // A server that is not set up leaves the code page at -1 and the zone text empty even
        // though both items are present; short or invalid clock items alone do not affect them.
        EXPECT_EQ(s.codePage, c.setup ? 850 : -1);
        EXPECT_EQ(s.zoneText.empty(), c.setup == 0);
    }
}

TEST(ConfigSnapshot, InterfaceCountAndLayoutPickTheNetworkPage) {
    struct Case {
        int32_t count;  // 0: item 70 absent
        int32_t advanced;
        NetworkPageKind page;
        int32_t interfaces;
    };
    // With item 70 absent there is one interface on the single page. A count of 1 stays single
    // even with layout 1. A count of 2 picks records with layout 1 and several without. A count of
    // 6 is capped at 4 interfaces.
    const Case cases[] = {
        {0, 0, NetworkPageKind::Single, 1},   {1, 1, NetworkPageKind::Single, 1},
        {2, 0, NetworkPageKind::Several, 2},  {4, 0, NetworkPageKind::Several, 4},
        {2, 1, NetworkPageKind::Records, 2},  {6, 0, NetworkPageKind::Several, 4},
    };
    for (const Case& c : cases) {
        ItemList items;
        if (c.count)
            items.AddInt(70, c.count);
        // Item 400 is always added, so the 0 rows test an explicit zero layout value.
        items.AddExtInt(400, c.advanced);
        ConfigSnapshot s = Read(items, kNow);
        EXPECT_EQ(ChooseNetworkPage(s), c.page) << c.count << "/" << c.advanced;
        EXPECT_EQ(s.interfaceCount, c.interfaces);
    }
}

TEST(ConfigSnapshot, ClassicInterfacesAreReadUpToFour) {
    ItemList items;
    // Six interfaces are announced, but the snapshot keeps only four.
    items.AddInt(70, 6);
    items.AddInt(71, 14);
    items.AddInt(74, 2);
    items.AddInt(75, 11);
    uint8_t fixed = 0, dhcp = 1;
    items.AddBytes(8, &fixed, 1);
    AddAddr(&items, 5, 10, 0, 0, 5);
    AddAddr(&items, 7, 255, 255, 255, 0);
    AddAddr(&items, 6, 10, 0, 0, 1);
    items.AddInt(220, 1);
    items.AddBytes(26, &dhcp, 1);
    items.AddInt(221, 1);
    for (uint8_t k = 0; k < 4; ++k) {  // interfaces 3 to 6
        items.AddBytes(180 + k, &fixed, 1);
        AddAddr(&items, 150 + k, 10, 0, 1, static_cast<uint8_t>(3 + k));
        items.AddInt(222 + k, 2);
    }
    AddAddr(&items, 43, 10, 0, 0, 53);
    AddAddr(&items, 44, 10, 0, 0, 54);
    ConfigSnapshot s = Read(items, kNow);
    EXPECT_EQ(s.interfaceCount, 4);
    EXPECT_EQ(s.layoutSelector, 14);
    EXPECT_EQ(s.value74, 2);
    EXPECT_EQ(s.value75, 11);
    EXPECT_EQ(s.interfaces[0].address, (Address4{10, 0, 0, 5}));
    EXPECT_EQ(s.interfaces[0].mask, (Address4{255, 255, 255, 0}));
    EXPECT_EQ(s.interfaces[0].gateway, (Address4{10, 0, 0, 1}));
    EXPECT_EQ(s.interfaces[1].dhcp, 1);
    EXPECT_EQ(s.interfaces[3].address, (Address4{10, 0, 1, 4}));
    EXPECT_EQ(s.interfaces[3].group, 2);
    EXPECT_EQ(s.dns1, (Address4{10, 0, 0, 53}));

    // DNS servers obtained automatically: items 43 and 44 are not read.
    items.AddExtInt(452, 1);
    // The list still holds items 43 and 44; the added item 452 is the only difference from the
    // first read.
    s = Read(items, kNow);
    EXPECT_EQ(s.dnsMode, 1);
    EXPECT_EQ(s.dns1, Address4{});
}

TEST(ConfigSnapshot, RecordsNotInUseAreSkipped) {
    ItemList items;
    items.AddInt(70, 2);
    items.AddExtInt(400, 1);
    // Item 401 announces three records, at tags 402 to 404.
    items.AddExtInt(401, 3);
    items.AddExtInt(453, 1);
    InterfaceRecord a{}, b{}, c{};
    memcpy(a.data(), "eth0", 4);
    c[0] = 'x';
    c[47] = 9;
    items.AddExtBytes(402, a.data(), a.size());
    items.AddExtBytes(403, b.data(), b.size());  // first byte 0: not in use
    items.AddExtBytes(404, c.data(), c.size());
    items.AddExtInt(455, 7);
    items.AddExtInt(456, 8);
    ConfigSnapshot s = Read(items, kNow);
    ASSERT_EQ(s.records.size(), 2u);
    // With b skipped, c becomes records[1], and its byte 47 reads back as 9.
    EXPECT_EQ(s.records[1][47], 9);
    EXPECT_EQ(s.value453, 1);
    // Item 456's value 8 lands in perInterface[1].
    EXPECT_EQ(s.perInterface[1], 8);
}

TEST(ConfigSnapshot, TimeZoneListKeepsReplyOrder) {
    ItemList items;
    // Both names use tag 565 and are kept in arrival order, not sorted.
    items.AddExtText(565, "zone b");
    items.AddExtText(565, "zone a");
    items.AddExtInt(566, 1);
    std::vector<uint8_t> r = Reply(items);
    ConfigSnapshot s;
    ReadTimeZoneList(r.data(), r.size(), &s);
    EXPECT_EQ(s.zones, (std::vector<std::string>{"zone b", "zone a"}));
    // Item 566 gives currentZone directly.
    EXPECT_EQ(s.currentZone, 1);
}

}  // namespace
}  // namespace px
