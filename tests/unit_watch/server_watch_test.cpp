// Change detection over search rounds and the other-networks list.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/ini_file.h"
#include "protocol/search_networks.h"
#include "protocol/server_watch.h"
#include "test_support.h"

namespace px {
namespace {

// The defaults make a node that is set up (Initialized 1) and on firmware 1.2.
SERVER_NODE Node(const char* mac, uint32_t ip, const char* name, const char* fw = "1.2",
                 int setUp = 1) {
    SERVER_NODE n{};
    CopyText(n.MacText, sizeof n.MacText, mac);
    CopyText(n.ServerName, sizeof n.ServerName, name);
    CopyText(n.FirmwareVersion, sizeof n.FirmwareVersion, fw);
    n.IpAddress = ip;
    n.Initialized = static_cast<uint8_t>(setUp);
    return n;
}

// Each event becomes "kind:name", then "+field" for each changed field, then a blank, so a round
// without events gives "".
std::string Summary(const std::vector<WatchEvent>& events) {
    std::string s;
    for (const auto& e : events) {
        s += std::string(WatchEventName(e.kind)) + ":" + e.node.ServerName;
        for (const auto& f : e.changed) s += "+" + f;
        s += " ";
    }
    return s;
}

TEST(ServerWatch, AppearChangeOfflineAfterThreeMissedRoundsAndBack) {
    ServerWatch w;
    // Alpha's MAC is lower case and Beta's upper case. A later step sends Alpha's MAC in upper
    // case, and it still matches the same entry.
    const SERVER_NODE a = Node("00-1b-2c-00-00-01", 0x0A290401, "Alpha");
    const SERVER_NODE b = Node("00-1B-2C-00-00-02", 0x0A290402, "Beta");
    SERVER_NODE a2 = a;
    CopyText(a2.ServerName, sizeof a2.ServerName, "Alpha2");
    a2.IpAddress = 0x0A290409;
    SERVER_NODE a3 = a2;
    CopyText(a3.FirmwareVersion, sizeof a3.FirmwareVersion, "1.3");
    a3.Initialized = 0;
    // Upper-case MAC of the same server: no new row.
    SERVER_NODE aUpper = a3;
    CopyText(aUpper.MacText, sizeof aUpper.MacText, "00-1B-2C-00-00-01");
    SERVER_NODE noFirmware = aUpper;
    noFirmware.FirmwareVersion[0] = 0;

    // Each step is one Round with a later time. With the default limit, Beta is missing from steps
    // 2, 3 and 4 and goes offline in step 4, the third missed round. A node whose firmware is
    // empty does not count as a firmware change.
    struct Step {
        std::vector<SERVER_NODE> heard;
        const char* expected;
    } steps[] = {
        {{a, b, a}, "appeared:Alpha appeared:Beta "},
        {{a, b}, ""},
        {{a2}, "changed:Alpha2+name+address "},     // Beta missed 1
        {{a3}, "changed:Alpha2+firmware+set_up "},  // Beta missed 2
        {{aUpper}, "offline:Beta "},                // Beta missed 3
        {{noFirmware}, ""},  // an incomplete reply is no firmware change; Beta stays offline
        {{}, ""},
        {{}, ""},
        {{}, "offline:Alpha2 "},
        {{b, aUpper}, "back:Beta back:Alpha2 "},
    };
    std::time_t t = 1000;
    for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
        EXPECT_EQ(Summary(w.Round(steps[i].heard, ++t)), steps[i].expected) << "round " << i;
    }
    // The repeated Alpha in the first round and the change of case in its MAC added no rows, so
    // there are two servers in all.
    EXPECT_EQ(w.Entries().size(), 2u);
    ASSERT_NE(w.Find("00-1b-2c-00-00-02"), nullptr);
    EXPECT_FALSE(w.Find("00-1b-2c-00-00-02")->offline);

    // The offline time is the round's time, and the record is the last reply.
    ServerWatch w2(3);
    // With the limit set to 3, Alpha missing at times 20, 30 and 40 goes offline at 40. Its event
    // carries the record from its last reply, at time 10.
    w2.Round({a}, 10);
    w2.Round({}, 20);
    w2.Round({}, 30);
    auto ev = w2.Round({}, 40);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].offlineSince, 40);
    EXPECT_STREQ(ev[0].node.ServerName, "Alpha");
    EXPECT_TRUE(w2.Find(a.MacText)->offline);
    EXPECT_EQ(w2.Find(a.MacText)->offlineSince, 40);
}

TEST(SearchNetworks, ParsingAndListRules) {
    struct Case {
        const char* text;
        NetworkTextError error;
        uint32_t destination;
    } cases[] = {
        {"10.2.0.0/24", NetworkTextError::kNone, 0x0A0200FF},
        {" 192.168.7.20 ", NetworkTextError::kNone, 0xC0A80714},
        {"10.43.0.0/16", NetworkTextError::kNone, 0x0A2BFFFF},
        {"10.1.2.3/32", NetworkTextError::kNone, 0x0A010203},
        {"", NetworkTextError::kEmpty, 0},
        {"nas.example", NetworkTextError::kNotAnAddress, 0},
        {"10.1.2", NetworkTextError::kNotAnAddress, 0},
        {"010.1.2.3x", NetworkTextError::kNotAnAddress, 0},
        {"10.1.2.0/33", NetworkTextError::kBadPrefix, 0},
        {"10.1.2.0/0", NetworkTextError::kBadPrefix, 0},
        {"10.1.2.0/", NetworkTextError::kBadPrefix, 0},
        {"10.1.2.0/-1", NetworkTextError::kBadPrefix, 0},
        {"0.0.0.0", NetworkTextError::kUnusable, 0},
        {"127.0.0.1", NetworkTextError::kUnusable, 0},
        {"224.0.0.1", NetworkTextError::kUnusable, 0},
        {"255.255.255.255", NetworkTextError::kUnusable, 0},
        {"128.0.0.0/1", NetworkTextError::kUnusable, 0},
    };
    for (const auto& c : cases) {
        SearchNetwork n;
        EXPECT_EQ(ParseSearchNetwork(c.text, &n), c.error) << c.text;
        if (c.error == NetworkTextError::kNone)
            EXPECT_EQ(n.Destination(), c.destination) << c.text;
    }
    SearchNetwork net;
    ASSERT_EQ(ParseSearchNetwork("10.43.0.0/16", &net), NetworkTextError::kNone);
    EXPECT_TRUE(net.Contains(0x0A2B0401));
    EXPECT_FALSE(net.Contains(0x0A2A0401));

    // The first bad entry is named; duplicates count once; 64 is the most.
    std::vector<SearchNetwork> out;
    // badIndex is the position of the first failing entry, here 1, since 300 is not an octet.
    ListCheck bad = CheckSearchNetworks({"10.2.0.0/24", "10.2.0.300"}, &out);
    EXPECT_EQ(bad.badIndex, 1);
    EXPECT_EQ(bad.error, NetworkTextError::kNotAnAddress);
    std::vector<std::string> many;
    // 64 distinct entries plus a repeat of the first still pass and leave 64 in out. A 65th
    // distinct entry sets tooMany.
    for (int i = 0; i < 64; ++i) many.push_back("10.50." + std::to_string(i) + ".1");
    many.push_back("10.50.0.1");
    EXPECT_TRUE(CheckSearchNetworks(many, &out).Ok());
    EXPECT_EQ(out.size(), 64u);
    many.push_back("10.51.0.1");
    ListCheck tooMany = CheckSearchNetworks(many, &out);
    EXPECT_TRUE(tooMany.tooMany);
    EXPECT_FALSE(tooMany.Ok());
}

TEST(SearchNetworks, KeptInPelnixIniBesideTheOtherSettings) {
    test::TempDir dir("pxnets");
    std::string ini =
        dir.Write("Pelnix.ini", "[Setting]\nAllow QSW Reinstall=1\n\n[Info]\nVersion=9\n");
    std::vector<SearchNetwork> list;
    ASSERT_TRUE(CheckSearchNetworks({"10.2.0.0/24", "192.168.7.20"}, &list).Ok());
    // Saving rewrites only the search-networks list; the checks below show that the [Setting] and
    // [Info] keys survive.
    ASSERT_TRUE(SaveSearchNetworks(ini, list));
    EXPECT_EQ(LoadSearchNetworks(ini), list);
    IniFile f;
    ASSERT_TRUE(f.Load(ini));
    EXPECT_EQ(f.Get("Setting", "Allow QSW Reinstall"), "1");
    EXPECT_EQ(f.Get("Info", "Version"), "9");
    // A shorter list replaces the longer one; a hand-edited bad entry is skipped.
    ASSERT_TRUE(SaveSearchNetworks(ini, {list[1]}));
    EXPECT_EQ(LoadSearchNetworks(ini), std::vector<SearchNetwork>{list[1]});
    f.Load(ini);
    // Key "7" is given text that is not an address. LoadSearchNetworks skips it rather than
    // failing, so the list is still list[1] alone.
    f.Set(kSearchNetworksSection, "7", "; rm -rf /");
    f.Save(ini);
    EXPECT_EQ(LoadSearchNetworks(ini), std::vector<SearchNetwork>{list[1]});
}

}  // namespace
}  // namespace px
