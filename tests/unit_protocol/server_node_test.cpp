/*
 * Turns server replies into SERVER_NODE records and manages those records in a SERVER_NODE_LIST.
 * Reply serialises an ItemList into a packet with a chosen header address and overwrites the
 * 16-bit field at offset 14. BuildServerNode reads that field along with the items, and the
 * w-prefixed versions in the table show it changes formatting. The list tests add, refresh, search
 * and update records and check which fields survive a refresh. ApplyDetailsReply covers a later
 * reply that updates only the items it carries.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "protocol/datagram.h"
#include "protocol/server_node.h"

using namespace px;

namespace {

const uint8_t kMac[6] = {0x00, 0x1b, 0x2c, 0xaa, 0xbb, 0x0c};

std::vector<uint8_t> Reply(const std::function<void(ItemList&)>& fill, uint16_t agent = 1061,
                           const uint8_t* mac = kMac, uint16_t cmd = 1, uint16_t seq = 1) {
    ItemList items;
    fill(items);
    uint8_t payload[1008];
    size_t n = items.Serialise(payload, sizeof payload);
    uint8_t header[8] = {mac[0], mac[1], mac[2], mac[3], mac[4], mac[5], 'N', 'S'};
    std::vector<uint8_t> d(1024);
    // The vector is cut to BuildPacket's return, so the reply holds exactly the header and items.
    d.resize(BuildPacket(d.data(), d.size(), header, cmd, seq, 0, payload, n));
    // This is written after BuildPacket, so it replaces the value the builder stamps there. The
    // cases use 1061 or 1.
    WriteLe16(&d[14], agent);
    return d;
}

// Fills every item the first test checks. Tags 12, 27 and 190 give the interface addresses for
// slots 0, 1 and 2, as the MacAddress checks show.
void FullDiscovery(ItemList& it) {
    // Together with region value 1003, these two bytes produce the expected FirmwareVersion
    // 4.23.EUR.
    const uint8_t ver[2] = {0x42, 0x03};
    const uint8_t mac1[8] = {0x00, 0x1b, 0x2c, 0xaa, 0xbb, 0x0c, 0, 0};
    const uint8_t mac2[8] = {0x00, 0x1b, 0x2c, 0xaa, 0xbb, 0x0d, 0, 0};
    const uint8_t mac3[8] = {0x00, 0x1b, 0x2c, 0xaa, 0xbb, 0x0e, 0, 0};
    it.AddText(1, "Office");
    it.AddBytes(2, ver, 2);
    it.AddText(11, "admin");
    it.AddBytes(12, mac1, 8);
    it.AddBytes(27, mac2, 8);
    it.AddBytes(190, mac3, 8);
    // A zero byte for tag 32 gives Initialized 0. Without tag 32 the record defaults to 1, as the
    // first table case shows.
    uint8_t one = 0;
    it.AddBytes(32, &one, 1);
    it.AddText(40, "NX-446");
    it.AddText(41, "NX-446i");
    it.AddText(45, "20160101");
    it.AddInt(53, 8080);
    it.AddInt(70, 3);
    it.AddInt(72, 2121);
    it.AddText(73, "Store 4");
    it.AddInt(201, 0x3000001);
    it.AddExtText(552, "home-cloud");
    it.AddExtInt(583, 1003);
}

}  // namespace

TEST(ServerNode, BuildsEveryFieldFromAFullReply) {
    auto d = Reply(FullDiscovery);
    SERVER_NODE n;
    bool incomplete = true;
    // The IP address comes from the caller, not the reply. The reply carries both model and
    // version, so incomplete is cleared.
    ASSERT_TRUE(BuildServerNode(d.data(), d.size(), 0x0A290101, &n, &incomplete));
    EXPECT_FALSE(incomplete);
    EXPECT_STREQ(n.ServerName, "Office");
    EXPECT_STREQ(n.FirmwareVersion, "4.23.EUR");
    EXPECT_STREQ(n.FirmwareBuild, "20160101");
    EXPECT_STREQ(n.ModelName, "NX-446");
    EXPECT_STREQ(n.InternalModel, "NX-446i");
    EXPECT_STREQ(n.DisplayModel, "Store 4");
    EXPECT_STREQ(n.AdminUser, "admin");
    // No item fills the password, so it stays empty. The list keeps a password that is set later.
    EXPECT_STREQ(n.AdminPassword, "");
    EXPECT_STREQ(n.CloudDeviceName, "home-cloud");
    // MacText is the six header bytes in upper-case hex joined by dashes.
    EXPECT_STREQ(n.MacText, "00-1B-2C-AA-BB-0C");
    EXPECT_EQ(n.IpAddress, 0x0A290101u);
    EXPECT_EQ(n.Initialized, 0);
    EXPECT_EQ(n.WebPort, 8080);
    EXPECT_EQ(n.NicCount, 3);
    EXPECT_EQ(n.FtpPort, 2121);
    EXPECT_EQ(n.ProtocolVersion, 0x3000001);
    // RegionCode 3 is derived from the 1003 carried in extended tag 583.
    EXPECT_EQ(n.RegionCode, 3);
    // Sequence is copied from the reply header, where Reply put 1.
    EXPECT_EQ(n.Sequence, 1);
    EXPECT_EQ(n.SocketIndex, 0);
    EXPECT_EQ(n.MacAddress[1][5], 0x0d);
    EXPECT_EQ(n.MacAddress[2][5], 0x0e);
    EXPECT_EQ(0, std::memcmp(n.PacketHeader, d.data(), 8));
    // VersionForDisplay appends the build in brackets. ModelForDisplay prefers DisplayModel, from
    // tag 73, over ModelName.
    EXPECT_EQ(VersionForDisplay(n), "4.23.EUR (20160101)");
    EXPECT_EQ(ModelForDisplay(n), "Store 4");
}

// One BuildServerNode scenario: the items to add, the value placed at offset 14, and checks on the
// built record and its incomplete flag.
struct NodeCase {
    const char* name;
    std::function<void(ItemList&)> fill;
    uint16_t agent;
    std::function<void(const SERVER_NODE&, bool incomplete)> check;
};

TEST(ServerNode, RecordRulesTable) {
    const uint8_t v8[8] = {0x31, 0x02, 'b', 'e', 't', 'a', 0, 0};
    // A 254 in the second byte means no third number, so the suffix follows a dot, as in w3.1.rc1.
    const uint8_t v8n[8] = {0x31, 254, 'r', 'c', '1', 0, 0, 0};
    const uint8_t v2n[2] = {0x38, 254};
    // Rules in the table below. An offset-14 value of 1 puts a w before versions built from the
    // 8-byte form, and the 2-byte form ignores it. The product line from tag 9 matches in any
    // letter case. One model name forces WebPort 80. Tag 255 without 201 gives protocol 0x2000000.
    // Region values 9, 2000 and -1003 add no suffix, while 1008 adds .RUS. An empty cloud name
    // shows as --.
    const std::vector<NodeCase> cases = {
        {"no model and no version: NAS, --, incomplete", [](ItemList& it) { it.AddText(1, "x"); }, 1061,
         [](const SERVER_NODE& n, bool inc) {
             // Without tag 40 the model defaults to NAS. A missing version or cloud name shows as
             // --, and Initialized and NicCount default to 1.
             EXPECT_STREQ(n.ModelName, "NAS");
             EXPECT_STREQ(n.FirmwareVersion, "--");
             EXPECT_STREQ(n.CloudDeviceName, "--");
             EXPECT_EQ(n.Initialized, 1);
             EXPECT_EQ(n.NicCount, 1);
             EXPECT_EQ(n.ProtocolVersion, 0);
             EXPECT_TRUE(inc);
         }},
        {"8-byte version with text", [&](ItemList& it) { it.AddBytes(2, v8, 8); it.AddText(40, "M"); }, 1061,
         [](const SERVER_NODE& n, bool inc) { EXPECT_STREQ(n.FirmwareVersion, "3.12beta"); EXPECT_FALSE(inc); }},
        {"8-byte version with w", [&](ItemList& it) { it.AddBytes(2, v8, 8); }, 1,
         [](const SERVER_NODE& n, bool) { EXPECT_STREQ(n.FirmwareVersion, "w3.12beta"); }},
        {"8-byte version without third number", [&](ItemList& it) { it.AddBytes(2, v8n, 8); }, 1,
         [](const SERVER_NODE& n, bool) { EXPECT_STREQ(n.FirmwareVersion, "w3.1.rc1"); }},
        {"2-byte version ignores the w field", [&](ItemList& it) { it.AddBytes(2, v2n, 2); }, 1,
         [](const SERVER_NODE& n, bool) { EXPECT_STREQ(n.FirmwareVersion, "3.8"); }},
        {"product line Kestrom in any case", [](ItemList& it) { it.AddText(40, "NX-1"); it.AddText(9, "kESTROM"); }, 1061,
         [](const SERVER_NODE& n, bool) { EXPECT_STREQ(n.ModelName, "Kestrom"); }},
        {"Tavlin forces web port 80", [](ItemList& it) { it.AddText(40, "Tavlin"); it.AddInt(53, 8000); }, 1061,
         [](const SERVER_NODE& n, bool) { EXPECT_EQ(n.WebPort, 80); }},
        {"tag 255 without 201", [](ItemList& it) { it.AddInt(255, 0); }, 1061,
         [](const SERVER_NODE& n, bool) { EXPECT_EQ(n.ProtocolVersion, 0x2000000); }},
        {"region 9 appends nothing", [&](ItemList& it) { it.AddBytes(2, v2n, 2); it.AddExtInt(583, 9); }, 1061,
         [](const SERVER_NODE& n, bool) { EXPECT_STREQ(n.FirmwareVersion, "3.8"); EXPECT_EQ(n.RegionCode, 9); }},
        {"region 0 appends nothing", [&](ItemList& it) { it.AddBytes(2, v2n, 2); it.AddExtInt(583, 2000); }, 1061,
         [](const SERVER_NODE& n, bool) { EXPECT_STREQ(n.FirmwareVersion, "3.8"); }},
        {"negative region appends nothing", [&](ItemList& it) { it.AddBytes(2, v2n, 2); it.AddExtInt(583, -1003); }, 1061,
         [](const SERVER_NODE& n, bool) { EXPECT_STREQ(n.FirmwareVersion, "3.8"); }},
        {"region 1008 is .RUS", [&](ItemList& it) { it.AddBytes(2, v2n, 2); it.AddExtInt(583, 1008); }, 1061,
         [](const SERVER_NODE& n, bool) { EXPECT_STREQ(n.FirmwareVersion, "3.8.RUS"); }},
        {"empty cloud name shows --", [](ItemList& it) { it.AddExtText(552, ""); }, 1061,
         [](const SERVER_NODE& n, bool) { EXPECT_STREQ(n.CloudDeviceName, "--"); }},
        {"one interface still stores slot 1", [](ItemList& it) {
             // Tag 27 alone still fills slot 1, the slot it fills in a full reply.
             const uint8_t m[8] = {1, 2, 3, 4, 5, 6, 0, 0};
             it.AddBytes(27, m, 8);
         }, 1061,
         [](const SERVER_NODE& n, bool) { EXPECT_EQ(n.MacAddress[1][0], 1); }},
        {"over-long name is cut and terminated", [](ItemList& it) {
             // 128 raw bytes with no NUL are cut to 100 characters and terminated in ServerName.
             it.AddBytes(1, std::string(128, 'n').data(), 128);
         }, 1061,
         [](const SERVER_NODE& n, bool) { EXPECT_EQ(std::strlen(n.ServerName), 100u); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = Reply(c.fill, c.agent);
        SERVER_NODE n;
        bool inc = false;
        // The IP argument is unused by these checks. BuildServerNode must succeed for every case.
        ASSERT_TRUE(BuildServerNode(d.data(), d.size(), 1, &n, &inc));
        c.check(n, inc);
    }
}

TEST(ServerNode, RejectsShortAndZeroMacReplies) {
    SERVER_NODE n;
    auto d = Reply(FullDiscovery);
    // A length below the 16-byte header is refused. A null incomplete pointer is accepted, as the
    // later list tests show.
    EXPECT_FALSE(BuildServerNode(d.data(), 15, 1, &n, nullptr));
    const uint8_t zero[6] = {};
    // An address of six zero bytes is refused even with a full item set.
    auto z = Reply(FullDiscovery, 1061, zero);
    EXPECT_FALSE(BuildServerNode(z.data(), z.size(), 1, &n, nullptr));
}

TEST(ServerNode, ListRefreshKeepsPasswordAndIndex) {
    SERVER_NODE_LIST list;
    SERVER_NODE a, b;
    auto d = Reply(FullDiscovery);
    ASSERT_TRUE(BuildServerNode(d.data(), d.size(), 1, &a, nullptr));
    const uint8_t other[6] = {0, 0x1b, 0x2c, 0, 0, 1};
    auto d2 = Reply(FullDiscovery, 1061, other);
    ASSERT_TRUE(BuildServerNode(d2.data(), d2.size(), 2, &b, nullptr));
    // AddOrRefresh returns the record's index, and a new address appends at the end.
    EXPECT_EQ(list.AddOrRefresh(a), 0);
    EXPECT_EQ(list.AddOrRefresh(b), 1);
    // The MAC text is matched in any letter case, and the index of the changed record is returned.
    EXPECT_EQ(list.SetServerCredentials("00-1b-2c-aa-bb-0c", "root", "secret"), 0);

    // The same address with a new name refreshes slot 0 and does not add a third record.
    SERVER_NODE again = a;
    CopyText(again.ServerName, kTextSize, "Renamed");
    EXPECT_EQ(list.AddOrRefresh(again), 0);
    EXPECT_EQ(list.GetServerCount(), 2);
    SERVER_NODE got;
    ASSERT_EQ(list.FindServer("00-1B-2C-AA-BB-0C", &got), 0);
    EXPECT_STREQ(got.ServerName, "Renamed");
    // The stored password survives the refresh. The user name is taken from the incoming record.
    EXPECT_STREQ(got.AdminPassword, "secret");
    EXPECT_STREQ(got.AdminUser, "admin");  // the user name comes from the new reply

    // A refresh while a request waits keeps the request's state.
    list.Update(0, [](SERVER_NODE& n) {
        n.AwaitingReply = 1;
        n.AwaitedCommand = 25;
        n.Sequence = 41;
    });
    // A refresh while the stored record awaits a reply keeps its wait fields and sequence.
    list.AddOrRefresh(a);
    ASSERT_EQ(list.FindServer("00-1B-2C-AA-BB-0C", &got), 0);
    EXPECT_EQ(got.AwaitingReply, 1);
    EXPECT_EQ(got.AwaitedCommand, 25);
    EXPECT_EQ(got.Sequence, 41);

    // FindServerByHeader matches the six header bytes. FindWaitingServer matches only a record
    // with AwaitingReply set, so it gives -1 until Update sets it.
    EXPECT_EQ(list.FindServerByHeader(other), 1);
    EXPECT_EQ(list.FindServerIndex("nope"), -1);
    EXPECT_EQ(list.FindWaitingServer(other), -1);
    list.Update(1, [](SERVER_NODE& n) { n.AwaitingReply = 1; });
    EXPECT_EQ(list.FindWaitingServer(other), 1);
    list.ClearServers();
    EXPECT_EQ(list.GetServerCount(), 0);
}

TEST(ServerNode, PropertyKeys) {
    SERVER_NODE_LIST list;
    SERVER_NODE a;
    auto d = Reply(FullDiscovery);
    ASSERT_TRUE(BuildServerNode(d.data(), d.size(), 1, &a, nullptr));
    // With NicCount 1, only MacAddress1 exists, so MacAddress2 returns -1.
    a.NicCount = 1;
    list.AddServer(a);
    char buf[64];
    const char* mac = "00-1B-2C-AA-BB-0C";
    EXPECT_EQ(list.GetServerProperty(mac, "MacAddress1", buf, sizeof buf), 1);
    // Address properties come back in lower case, unlike MacText.
    EXPECT_STREQ(buf, "00-1b-2c-aa-bb-0c");
    EXPECT_EQ(list.GetServerProperty(mac, "MacAddress2", buf, sizeof buf), -1);
    EXPECT_EQ(list.GetServerProperty(mac, "ModelName", buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "NX-446");
    // A 4-byte buffer receives three characters and the NUL, and the call still returns 1.
    EXPECT_EQ(list.GetServerProperty(mac, "DisplayModel", buf, 4), 1);
    EXPECT_STREQ(buf, "Sto");
    EXPECT_EQ(list.GetServerProperty(mac, "Unknown", buf, sizeof buf), -1);
    EXPECT_EQ(list.GetServerProperty("00-00-00-00-00-01", "ModelName", buf, sizeof buf), -1);
    // A null buffer is refused with -1 even for a known key.
    EXPECT_EQ(list.GetServerProperty(mac, "ModelName", nullptr, 0), -1);
}

TEST(ServerNode, DetailsReplyRefreshesPresentItemsOnly) {
    SERVER_NODE n;
    auto d = Reply([](ItemList& it) { it.AddText(1, "x"); it.AddText(73, "Keep"); });
    ASSERT_TRUE(BuildServerNode(d.data(), d.size(), 1, &n, nullptr));
    // ApplyDetailsReply clears this and sets Reported, as the checks below show.
    n.AwaitingReply = 1;
    const uint8_t ver[2] = {0x42, 0xFE};
    auto details = Reply(
        [&](ItemList& it) {
            it.AddBytes(2, ver, 2);
            it.AddText(40, "NX-238");
            it.AddInt(70, 2);
        },
        1061, kMac, 5, 3);
    // Items present in the details reply overwrite the record. DisplayModel keeps "Keep" because
    // tag 73 is absent. The bytes 0x42, 0xFE give version 4.2.
    ApplyDetailsReply(&n, details.data(), details.size());
    EXPECT_STREQ(n.FirmwareVersion, "4.2");
    EXPECT_STREQ(n.ModelName, "NX-238");
    EXPECT_STREQ(n.DisplayModel, "Keep");
    EXPECT_EQ(n.NicCount, 2);
    EXPECT_EQ(n.Sequence, 3);
    EXPECT_EQ(n.AwaitingReply, 0);
    EXPECT_EQ(n.Reported, 1);
}
