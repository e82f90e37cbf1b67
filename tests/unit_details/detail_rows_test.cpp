/*
 * Checks BuildDetailRows, which reads a details reply and turns it into the ordered label and
 * value rows of a server's details view, along with the MAC text and version number it derives.
 * Replies come from the ready-made builders in detail_replies.h, or from DetailsReply with items
 * added in a lambda. Each test compares the complete row list, blank separator rows included, so a
 * dropped or extra section shows up. The cases cover several port layouts, the URL and cloud key
 * rows, translation, oversized counts and short input, plus the helpers for trunking texts, cloud
 * keys and placeholder filling.
 */
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "detail_rows/detail_rows.h"
#include "detail_replies.h"

using namespace px;
using px::test::AddAddress;
using px::test::AddMac;
using px::test::DetailsReply;

namespace {

using Expected = std::vector<std::pair<std::string, std::string>>;
// A row with an empty label and value is a separator. A section that produces nothing still leaves
// its separator, which is why runs of kSep appear in the expectations.
const std::pair<std::string, std::string> kSep{"", ""};

// One line per row, shown in the failure message when a comparison fails.
std::string Dump(const std::vector<DetailRow>& rows) {
    std::ostringstream s;
    for (const auto& r : rows) s << "  [" << r.label << "] = [" << r.value << "]\n";
    return s.str();
}

// Compares label and value pairs in order, so a row's position matters as much as its content.
void ExpectRows(const DetailRows& got, const Expected& want) {
    Expected actual;
    for (const auto& r : got.rows) actual.emplace_back(r.label, r.value);
    EXPECT_EQ(actual, want) << "rows built:\n" << Dump(got.rows);
}

// With the default cloud text "--", the URL row shows "--" whenever the cloud rows are built.
DetailRows Build(const std::vector<uint8_t>& reply, const std::string& cloud = "--") {
    return BuildDetailRows(reply.data(), reply.size(), cloud);
}

}  // namespace

TEST(DetailRows, SingleInterfaceServer) {
    DetailRows r = Build(px::test::SingleInterfaceReply());
    ExpectRows(r, {{"Server Name", "Office NAS"},
                   {"Version", "4.23"},
                   kSep,
                   {"MAC Address", "00-1B-2C-11-22-33"},
                   {"DHCP", "Enabled"},
                   {"IP Address", "192.168.1.20"},
                   {"Subnet Mask", "255.255.255.0"},
                   {"Gateway", "192.168.1.1"},
                   kSep,
                   {"Primary DNS Server", "192.168.1.1"},
                   kSep,
                   {"Drive", "Disk 1 (2 TB, healthy)"},
                   kSep,
                   {"Serial Number", "SN12345"}});
    // macText is the first MAC in the form shown in its row.
    EXPECT_EQ(r.macText, "00-1B-2C-11-22-33");
    // This reply gives versionNumber 0, and no URL or key rows appear.
    EXPECT_EQ(r.versionNumber, 0);
}

TEST(DetailRows, FourPortServerInTrunkGroupOne) {
    DetailRows r = Build(px::test::FourPortTrunkReply(), "rack.myskyrell.example");
    // Guards the expectation below: the key row only proves something if the key for this MAC is
    // not empty.
    ASSERT_FALSE(CloudKeyText("02-4F-7D-00-00-01").empty());
    // Ports 3 and 4 form one trunk, so their block lists both MACs with their port numbers, then a
    // single set of DHCP and address rows.
    ExpectRows(r, {{"Server Name", "Rack"},
                   {"Version", "4.0.R2-1234"},
                   kSep,
                   {"Configuration of Network Interfaces", "Trunking: Ethernet 3+4"},
                   {"Trunking Mode", "IEEE 802.3ad / Link Aggregation"},
                   kSep,
                   {"LAN 1", ""},
                   {"MAC Address", "02-4F-7D-00-00-01"},
                   {"DHCP", "Disabled"},
                   {"IP Address", "10.0.0.5"},
                   {"Subnet Mask", "255.0.0.0"},
                   {"Gateway", "10.0.0.1"},
                   kSep,
                   {"LAN 2", ""},
                   {"MAC Address", "02-4F-7D-00-00-02"},
                   {"DHCP", "Enabled"},
                   // Without gating each unset value is blanked by itself.
                   {"IP Address", "--"},
                   {"Subnet Mask", "255.255.255.0"},
                   {"Gateway", "--"},
                   kSep,
                   {"MAC Address (3)", "02-4F-7D-00-00-03"},
                   {"MAC Address (4)", "02-4F-7D-00-00-04"},
                   {"DHCP", "Disabled"},
                   {"IP Address", "10.0.1.9"},
                   {"Subnet Mask", "255.255.0.0"},
                   {"Gateway", "10.0.0.1"},
                   kSep,
                   kSep,
                   kSep,
                   {"Skyrell Device URL", "rack.myskyrell.example"},
                   {"Cloud Key", CloudKeyText("02-4F-7D-00-00-01")}});
    // Here versionNumber is 400, and the URL and key rows come after the three closing separators.
    EXPECT_EQ(r.versionNumber, 400);
}

TEST(DetailRows, InterfaceRecordServer) {
    DetailRows r = Build(px::test::InterfaceRecordReply(), "edge.myskyrell.example");
    // Each record in use gets a block headed by its ports' names and carrying its own trunking
    // mode.
    ExpectRows(r, {{"Server Name", "Edge"},
                   {"Version", "4.51"},
                   kSep,
                   {"Interface", "Ethernet 1+2"},
                   {"MAC Address", "02-4F-7D-0A-0B-0C"},
                   {"Port Trunking Mode", "IEEE 802.3ad / Link Aggregation"},
                   {"DHCP", "Disabled"},
                   {"IP Address", "192.168.5.10"},
                   {"Subnet Mask", "255.255.255.0"},
                   {"Gateway", "192.168.5.1"},
                   kSep,
                   // The unused record between adds nothing.
                   {"Interface", "Ethernet 3"},
                   {"MAC Address", "02-4F-7D-0A-0B-0E"},
                   {"Port Trunking Mode", "Standalone"},
                   {"DHCP", "Enabled"},
                   // Gated: an unset address blanks mask and gateway too.
                   {"IP Address", "--"},
                   {"Subnet Mask", "--"},
                   {"Gateway", "--"},
                   kSep,
                   kSep,
                   {"Primary DNS Server", "8.8.8.8"},
                   {"Secondary DNS Server", "8.8.4.4"},
                   kSep,
                   kSep});
    // A 2-byte version never enables the cloud rows, whatever the MAC.
    EXPECT_EQ(r.macText, "02-4F-7D-0A-0B-0C");
    EXPECT_EQ(r.versionNumber, 0);
}

TEST(DetailRows, RouterLayoutShowsWanAndLanSettings) {
    // Item 17 set to 1 switches to the router layout, shown as WAN and LAN settings blocks.
    auto reply = DetailsReply([](ItemList& it) {
        it.AddText(1, "Gate");
        it.AddInt(17, 1);
        AddMac(it, 12, "00-11-22-33-44-55");
        uint8_t pppoe = 3, stat = 2;
        // Connection type byte 3 shows as PPPoE, and byte 2, used for the LAN side below, shows as
        // Static.
        it.AddBytes(8, &pppoe, 1);
        AddAddress(it, 5, 0, 0, 0, 0);
        AddAddress(it, 7, 255, 255, 255, 0);
        AddAddress(it, 6, 10, 0, 0, 1);
        AddMac(it, 27, "00-00-00-00-00-00");
        it.AddBytes(26, &stat, 1);
        AddAddress(it, 23, 192, 168, 0, 1);
        AddAddress(it, 25, 255, 255, 255, 0);
        AddAddress(it, 24, 0, 0, 0, 0);
    });
    ExpectRows(Build(reply), {{"Server Name", "Gate"},
                              kSep,
                              kSep,
                              {"WAN Settings", ""},
                              {"MAC Address", "00-11-22-33-44-55"},
                              {"MAC Address (LAN 2)", "--"},
                              {"Connection Type", "PPPoE"},
                              {"IP Address", "--"},
                              {"Subnet Mask", "--"},
                              {"Gateway", "--"},
                              kSep,
                              {"LAN Settings", ""},
                              {"MAC Address", "--"},
                              {"Connection Type", "Static"},
                              {"IP Address", "192.168.0.1"},
                              {"Subnet Mask", "255.255.255.0"},
                              {"Gateway", "0.0.0.0"},
                              kSep,
                              kSep,
                              kSep});
}

TEST(DetailRows, ThreePortStandaloneAndWireless) {
    auto reply = DetailsReply([](ItemList& it) {
        it.AddText(1, "Three");
        it.AddInt(70, 3);
        // Item 71 set to 0 gives Standalone. LAN 1 and 2 have only MACs in this reply, so their
        // blocks hold nothing more.
        it.AddInt(71, 0);
        AddMac(it, 12, "00-00-00-00-00-01");
        AddMac(it, 27, "00-00-00-00-00-02");
        AddMac(it, 190, "00-00-00-00-00-00");
        uint8_t one = 1;
        // Byte 1 at item 180 makes LAN 3 show DHCP Enabled, and item 150 gives its address.
        it.AddBytes(180, &one, 1);
        AddAddress(it, 150, 10, 0, 3, 3);
        // Item 77 set to 1 adds one wireless block, numbered from 0, which takes its MAC from item
        // 196.
        it.AddInt(77, 1);
        AddMac(it, 196, "00-00-00-00-00-77");
        it.AddText(46, "USB disk");
    });
    ExpectRows(Build(reply), {{"Server Name", "Three"},
                              kSep,
                              {"Configuration of Network Interfaces", "Standalone"},
                              kSep,
                              {"LAN 1", ""},
                              {"MAC Address", "00-00-00-00-00-01"},
                              kSep,
                              {"LAN 2", ""},
                              {"MAC Address", "00-00-00-00-00-02"},
                              kSep,
                              {"LAN 3", ""},
                              {"MAC Address", "--"},
                              {"DHCP", "Enabled"},
                              {"IP Address", "10.0.3.3"},
                              {"WLAN 0", ""},
                              {"MAC Address", "00-00-00-00-00-77"},
                              kSep,
                              kSep,
                              kSep,
                              // The second slot keeps its number when the first is empty.
                              {"Drive 2", "USB disk"},
                              kSep});
}

TEST(DetailRows, ModeAndGroupTexts) {
    const std::map<int, std::string> modes = {
        {0, "Standalone"},
        {1, "Load Balancing"},
        {2, "Active Backup (Fail Over)"},
        {11, "Active Backup (Fail Over)"},
        {10, "Balance-rr (Round-Robin)"},
        {12, "Balance XOR"},
        {13, "Broadcast"},
        {14, "IEEE 802.3ad / Link Aggregation"},
        {15, "Balance-tlb (Adaptive Transmit Load Balancing)"},
        {16, "Balance-alb (Adaptive Load Balancing)"},
        {5, "5"},
        {-7, "-7"}};
    // Codes 2 and 11 share one text, and codes outside the table print as their number, negative
    // ones included.
    for (const auto& [code, text] : modes) EXPECT_EQ(TrunkingModeName(code), text) << code;
    EXPECT_EQ(TrunkingGroupText(0), "Trunking: Ethernet 1+2");
    EXPECT_EQ(TrunkingGroupText(2), "Trunking: Ethernet 1+2, Ethernet 3+4");
    EXPECT_EQ(TrunkingGroupText(3), "Trunking: Ethernet 1+2+3+4");
    // Group 4 gives an empty string.
    EXPECT_EQ(TrunkingGroupText(4), "");

    // A mode outside the table shows as its number in the rows too.
    auto reply = DetailsReply([](ItemList& it) {
        it.AddInt(70, 2);
        it.AddInt(71, 5);
    });
    DetailRows r = Build(reply);
    // Trace: with no name or version items the rows run name row, separator, configuration row, so
    // the trunking mode falls at index 3.
    ASSERT_GE(r.rows.size(), 4u);
    EXPECT_EQ(r.rows[3].label, "Trunking Mode");
    EXPECT_EQ(r.rows[3].value, "5");
}

TEST(DetailRows, CloudRowsNeedVersionFourInTheLongForm) {
    struct Case {
        std::vector<uint8_t> version;
        std::string mac;
        std::string cloud;
        std::string url;  // "" when no URL row is expected
        bool key;
    };
    // Each case gives the bytes for item 2, the MAC, the cloud name passed in, the URL row
    // expected and whether a key row is expected. Another MAC prefix still shows the URL but no
    // key. A lowercase MAC gets a key like an uppercase one. A cloud name of another form shows as
    // "--". Changing the first or second byte, or sending only two bytes, drops both rows.
    const std::vector<Case> cases = {
        {{0x40, 254, 'a', 0, 0, 0, 0, 0},
         "02-4F-7D-00-00-09",
         "box.myskyrell.example",
         "box.myskyrell.example",
         true},
        {{0x51, 254, 0, 0, 0, 0, 0, 0},
         "00-1B-2C-00-00-09",
         "box.myskyrell.example",
         "box.myskyrell.example",
         false},                                                                 // other vendor
        {{0x40, 254, 0, 0, 0, 0, 0, 0}, "02-4f-7d-00-00-09", "--", "--", true},  // no name
        {{0x40, 254, 0, 0, 0, 0, 0, 0}, "02-4F-7D-00-00-09", "box.skyrell.net", "--", true},
        {{0x39, 254, 0, 0, 0, 0, 0, 0}, "02-4F-7D-00-00-09", "box.myskyrell.example", "", false},
        {{0x40, 0x01, 0, 0, 0, 0, 0, 0}, "02-4F-7D-00-00-09", "box.myskyrell.example", "", false},
        {{0x90, 254}, "02-4F-7D-00-00-09", "box.myskyrell.example", "", false},
    };
    for (const auto& c : cases) {
        auto reply = DetailsReply([&](ItemList& it) {
            it.AddBytes(2, c.version.data(), c.version.size());
            AddMac(it, 12, c.mac);
        });
        DetailRows r = Build(reply, c.cloud);
        // url stays empty when no URL row is built, matching the "" expectations.
        std::string url;
        bool hasKey = false;
        for (const auto& row : r.rows) {
            if (row.label == "Skyrell Device URL")
                url = row.value;
            if (row.label == "Cloud Key")
                hasKey = true;
        }
        EXPECT_EQ(url, c.url) << c.mac << " " << c.cloud << "\n" << Dump(r.rows);
        EXPECT_EQ(hasKey, c.key) << c.mac << "\n" << Dump(r.rows);
    }
}

TEST(DetailRows, CloudKey) {
    // This MAC prefix, and the MAC on the next line, both give no key.
    EXPECT_EQ(CloudKeyText("00-1B-2C-00-00-01"), "");
    EXPECT_EQ(CloudKeyText("02-4F-7D-00-00-00"), "");
    const std::string a = CloudKeyText("02-4F-7D-00-00-01");
    ASSERT_EQ(a.substr(0, 1), "K");
    EXPECT_EQ(a, CloudKeyText("02-4f-7d-00-00-01"));  // case of the text does not matter
    // Changing only the last pair changes the key.
    EXPECT_NE(a, CloudKeyText("02-4F-7D-00-00-02"));
    // A pair that is not hexadecimal counts as 0.
    EXPECT_EQ(CloudKeyText("02-4F-7D-zz-00-01"), a);
}

TEST(DetailRows, TranslatesLabelsAndValuesBeforeFillingFormats) {
    const std::map<std::string, std::string> de = {{"MAC Address", "MAC-Adresse"},
                                                   {"LAN %d", "Netzwerk %d"},
                                                   {"Disabled", "Deaktiviert"},
                                                   {"Server Name", "Servername"}};
    // Unknown ids come back unchanged, which is why "DHCP" stays untranslated.
    DetailTranslate tr = [&](const char* id) {
        auto it = de.find(id);
        return it == de.end() ? std::string(id) : it->second;
    };
    auto reply = DetailsReply([](ItemList& it) {
        it.AddText(1, "X");
        AddMac(it, 27, "00-00-00-00-00-02");
        uint8_t zero = 0;
        it.AddBytes(8, &zero, 1);
    });
    DetailRows r = BuildDetailRows(reply.data(), reply.size(), "--", tr);
    // "LAN %d" is translated before 2 is filled in, and the combined MAC label is built from the
    // translated pieces.
    ExpectRows(r, {{"Servername", "X"},
                   kSep,
                   {"MAC-Adresse (Netzwerk 2)", "00-00-00-00-00-02"},
                   {"DHCP", "Deaktiviert"},
                   kSep,
                   kSep,
                   kSep});
}

TEST(DetailRows, HostileCountsAndShortRepliesStayBounded) {
    auto reply = DetailsReply([](ItemList& it) {
        // Port and wireless counts far larger than any real layout.
        it.AddInt(70, 0x7fffffff);
        it.AddInt(71, 0);
        it.AddInt(77, 0x7fffffff);
    });
    DetailRows r = Build(reply);
    // The row total stays under 200 despite those counts.
    EXPECT_LT(r.rows.size(), 200u);
    auto records = DetailsReply([](ItemList& it) {
        it.AddExtInt(400, 1);
        // The record count claims far more records than follow; only one record item follows, and
        // it is three bytes long.
        it.AddExtInt(401, 0x7fffffff);
        const uint8_t shortRecord[3] = {'e', 't', 'h'};
        it.AddExtBytes(402, shortRecord, 3);
    });
    DetailRows rec = Build(records);
    // The short record is read as zero-padded: one interface without ports.
    EXPECT_EQ(rec.rows[2].label, "Interface");
    EXPECT_EQ(rec.rows[2].value, "");
    EXPECT_EQ(rec.macText, "00-00-00-00-00-00");

    // Nothing but a header, and no bytes at all: only the empty server name.
    for (size_t len : {size_t{16}, size_t{0}}) {
        // Both lengths give a Server Name row with an empty value followed by four separators.
        DetailRows empty = BuildDetailRows(reply.data(), len, "--");
        ExpectRows(empty, {{"Server Name", ""}, kSep, kSep, kSep, kSep});
    }
}

TEST(DetailRows, FillTextFields) {
    // Placeholders take their values in order, and %d is filled with a text value just as %s is.
    EXPECT_EQ(FillTextFields("%s (%s)", {"a", "b"}), "a (b)");
    EXPECT_EQ(FillTextFields("LAN %d", {"3"}), "LAN 3");
    // "%%" becomes a single "%", and a placeholder left without a value stays as written.
    EXPECT_EQ(FillTextFields("100%% %s %s", {"x"}), "100% x %s");
    // Other specifiers and a trailing "%" are copied through unchanged.
    EXPECT_EQ(FillTextFields("%n%x %", {"x"}), "%n%x %");
}
