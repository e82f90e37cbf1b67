// Network page rules: addresses, IP settings, DNS checks, the several-
// interface modes and tabs, the interface records, the bonding grid and the
// request forms built from page values.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/model/network_rules.h"
#include "config/model/record_network.h"
#include "config/model/several_network.h"

namespace px {
namespace {

// Reachable records each pinged host and looks it up in reachable, where a host never set reads as
// false. AskUseAnyway records the question and returns answer.
class FakeCheckUi : public INetworkCheckUi {
public:
    std::map<std::string, bool> reachable;
    bool answer = false;
    std::vector<std::string> pinged, asked;
    bool Reachable(const std::string& host) override {
        pinged.push_back(host);
        return reachable[host];
    }
    bool AskUseAnyway(const char* message) override {
        asked.push_back(message);
        return answer;
    }
};

TEST(AddressRules, ValidTextsAndFieldCorrection) {
    const Address4 stored{192, 168, 1, 10};
    struct Case {
        const char* text;
        bool allowZero;
        const char* shown;  // "" keeps the text
    } cases[] = {
        {"192.168.1.20", false, ""},
        {"192.168.1.300", false, "192.168.1.10"},
        {"", false, "192.168.1.10"},
        {"1.2.3", false, "192.168.1.10"},
        {"1.2.3.4.5", false, "192.168.1.10"},
        {"1..3.4", false, "192.168.1.10"},
        {"0.0.0.0", false, "192.168.1.10"},
        {"0.0.0.0", true, ""},
        {"010.001.0.255", false, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CorrectAddressText(c.text, stored, c.allowZero), c.shown) << c.text;
}

TEST(AddressRules, OnlyPlainHostTextsArePinged) {
    EXPECT_TRUE(IsPlainHostText("pool.ntp.example"));
    EXPECT_TRUE(IsPlainHostText("10.0.0.1"));
    // Texts that are empty, start with '-' or '.', or contain spaces, tabs, ';' or '$(' are
    // refused. PingOnce also returns false for option-like text.
    for (const char* bad : {"", "-c9", "a b", "host;reboot", "$(x)", ".x", "h\tx"})
        EXPECT_FALSE(IsPlainHostText(bad)) << bad;
    EXPECT_FALSE(PingOnce("-f 10.0.0.1"));
}

TEST(IpSettings, ValidateNamesTheFirstBadFieldAndKeepsDhcpValues) {
    IpSettingsModel m;
    m.address = {10, 0, 0, 5};
    const char* msg = nullptr;
    // The texts are the address, mask and gateway in that order. A zero gateway fails with
    // kGateway and its message, and the model keeps its earlier values.
    std::string texts[3] = {"10.0.0.9", "255.255.255.0", "0.0.0.0"};
    EXPECT_EQ(m.Validate(false, texts, &msg), IpSettingsModel::kGateway);
    EXPECT_STREQ(msg, "The default gateway cannot be empty, please try again.");
    EXPECT_EQ(m.address, (Address4{10, 0, 0, 5}));  // nothing stored on failure
    texts[0] = "x";
    // Once the address is bad, it is reported before the gateway, so Validate names the first
    // failing field.
    EXPECT_EQ(m.Validate(false, texts, &msg), IpSettingsModel::kAddress);
    EXPECT_STREQ(msg, "The IP address or subnet mask cannot be empty, please try again.");
    // With DHCP (first argument true) the texts are not checked and the stored address is left
    // alone. FieldsEnabled then reports false.
    EXPECT_EQ(m.Validate(true, texts, &msg), IpSettingsModel::kNone);
    EXPECT_EQ(m.address, (Address4{10, 0, 0, 5}));
    EXPECT_FALSE(m.FieldsEnabled());
    texts[0] = "10.0.0.9", texts[2] = "10.0.0.1";
    // With all three texts valid, the parsed values are stored; here the gateway becomes 10.0.0.1.
    EXPECT_EQ(m.Validate(false, texts, &msg), IpSettingsModel::kNone);
    EXPECT_EQ(m.gateway, (Address4{10, 0, 0, 1}));
    // Clearing enabled turns off both the fields and the radio buttons.
    m.enabled = false;
    EXPECT_FALSE(m.FieldsEnabled());
    EXPECT_FALSE(m.RadiosEnabled());
}

TEST(SingleNetwork, CheckCorrectsFieldsAndAsksForUnreachableDns) {
    SingleNetworkModel m;
    m.values[SingleNetworkModel::kAddress] = {10, 0, 0, 5};
    FakeCheckUi ui;
    int focus = -1;
    // The texts follow the model's field order, with texts[3] and texts[4] holding the two DNS
    // servers. Check takes the DHCP flag, the texts, a quiet flag, the check UI and a focus
    // output.
    std::string texts[5] = {"0.0.0.0", "255.0.0.0", "10.0.0.1", "0.0.0.0", "0.0.0.0"};
    // The address field shows its stored value again; the zero DNS is never pinged.
    EXPECT_TRUE(m.Check(false, texts, false, &ui, &focus));
    EXPECT_EQ(texts[0], "10.0.0.5");
    EXPECT_TRUE(ui.pinged.empty());

    // A fixed address of 0.0.0.0 stays at fault without a message.
    SingleNetworkModel zero;
    std::string z[5] = {"0.0.0.0", "255.0.0.0", "10.0.0.1", "0.0.0.0", "0.0.0.0"};
    // This model's stored address is zero, so there is nothing to restore. Check fails and puts
    // focus on the address field.
    EXPECT_FALSE(zero.Check(false, z, false, &ui, &focus));
    EXPECT_EQ(focus, SingleNetworkModel::kAddress);
    // With DHCP the address is not looked at.
    EXPECT_TRUE(zero.Check(true, z, false, &ui, &focus));

    texts[3] = "10.0.0.53";
    EXPECT_FALSE(m.Check(false, texts, false, &ui, &focus));
    EXPECT_EQ(focus, SingleNetworkModel::kDns1);
    EXPECT_EQ(ui.asked, std::vector<std::string>{kPrimaryDnsQuestion});
    EXPECT_EQ(m.values[SingleNetworkModel::kDns1], Address4{});  // refused server forgotten
    ui.answer = true;
    // Answering yes accepts the unreachable server.
    EXPECT_TRUE(m.Check(false, texts, false, &ui, &focus));
    // Quiet checks never ping.
    ui.pinged.clear();
    EXPECT_TRUE(m.Check(false, texts, true, &ui, &focus));
    EXPECT_TRUE(ui.pinged.empty());
}

TEST(SingleNetwork, KnownDnsServersAreNotAskedAboutAgain) {
    SingleNetworkModel m;
    m.values[SingleNetworkModel::kDns1] = {10, 0, 0, 53};
    m.values[SingleNetworkModel::kDns2] = {10, 0, 0, 54};
    // RememberDns records the current servers as known. Check then pings only a DNS text that
    // differs from them.
    m.RememberDns();
    FakeCheckUi ui;
    ui.answer = true;
    int focus = -1;
    std::string texts[5] = {"0.0.0.0", "0.0.0.0", "0.0.0.0", "10.0.0.53", "10.0.0.54"};
    EXPECT_TRUE(m.Check(true, texts, false, &ui, &focus));
    EXPECT_TRUE(ui.pinged.empty());
    texts[4] = "10.0.0.55";  // only the changed server is pinged
    EXPECT_TRUE(m.Check(true, texts, false, &ui, &focus));
    EXPECT_EQ(ui.pinged, std::vector<std::string>{"10.0.0.55"});
    // Only the secondary question is asked, because only the second server changed and it is
    // unreachable in the fake.
    EXPECT_EQ(ui.asked, std::vector<std::string>{kSecondaryDnsQuestion});
}

TEST(SingleNetwork, FormCarriesFlagAddressesAndDns) {
    SingleNetworkModel m;
    m.dhcp = 0;
    m.values[0] = {10, 0, 0, 5}, m.values[1] = {255, 255, 255, 0}, m.values[2] = {10, 0, 0, 1};
    m.values[3] = {10, 0, 0, 53}, m.values[4] = {10, 0, 0, 54};
    px::NetworkSingle f = m.Form();
    EXPECT_EQ(f.iface.mode, 2);
    EXPECT_EQ(0, memcmp(f.iface.address, "\x0a\x00\x00\x05", 4));
    EXPECT_EQ(0, memcmp(f.iface.second, "\xff\xff\xff\x00", 4));
    EXPECT_EQ(0, memcmp(f.iface.third, "\x0a\x00\x00\x01", 4));
    EXPECT_EQ(0, memcmp(f.dns2, "\x0a\x00\x00\x36", 4));
    EXPECT_EQ(f.dnsMode, 0);
    // ShowsDnsChoice is false for an empty version and for 4.0.9, and true for 4.1.0.
    EXPECT_FALSE(ShowsDnsChoice(""));
    EXPECT_FALSE(ShowsDnsChoice("4.0.9"));
    EXPECT_TRUE(ShowsDnsChoice("4.1.0"));
}

// Reduces mode entries to their codes, so lists can be compared in order.
std::vector<int> Codes(const std::vector<CodedEntry>& list) {
    std::vector<int> out;
    for (const CodedEntry& e : list)
        out.push_back(e.code);
    return out;
}

// Two interfaces offer codes 0 and 20, and four interfaces in one group offer 0, 23, 22, 20 and
// 21. Moving the fourth interface to another group drops 23, and a single interface offers
// nothing.
TEST(SeveralNetwork, ModeEntriesDependOnCountAndGroups) {
    SeveralNetworkModel m;
    m.interfaceCount = 2;
    EXPECT_EQ(Codes(m.ModeEntries()), (std::vector<int>{0, 20}));
    m.interfaceCount = 4;
    for (int i = 0; i < 4; ++i)
        m.interfaces[i].group = 1;
    EXPECT_EQ(Codes(m.ModeEntries()), (std::vector<int>{0, 23, 22, 20, 21}));
    m.interfaces[3].group = 2;
    EXPECT_EQ(Codes(m.ModeEntries()), (std::vector<int>{0, 22, 20, 21}));
    m.interfaceCount = 1;
    EXPECT_TRUE(m.ModeEntries().empty());
}

TEST(SeveralNetwork, ModeUpdateKeepsOnlyASuitableGatewayInterface) {
    // ModeUpdate(code, 14) returns whether the mode trunks. It sets grouping to code minus 20 (or
    // -1 for code 0) and interfaceMode to 14, or to 0 for code 0. A suitable gateway interface is
    // kept; others are replaced. For example, code 22 turns 1 into 10, code 23 turns 11 into 10,
    // code 21 turns 3 into 0, and code 0 turns 10 into 0.
    struct Case {
        int code, gatewayBefore, grouping, gatewayAfter;
        bool trunk;
    } cases[] = {
        {20, 2, 0, 2, true},   {20, 0, 0, 10, true},  {21, 3, 1, 0, true},   {21, 10, 1, 10, true},
        {22, 11, 2, 11, true}, {22, 1, 2, 10, true},  {23, 11, 3, 10, true}, {23, 10, 3, 10, true},
        {0, 3, -1, 3, false},  {0, 10, -1, 0, false},
    };
    for (const Case& c : cases) {
        SeveralNetworkModel m;
        m.interfaceCount = 4;
        m.gatewayInterface = c.gatewayBefore;
        EXPECT_EQ(m.ModeUpdate(c.code, 14), c.trunk);
        EXPECT_EQ(m.grouping, c.grouping) << c.code;
        EXPECT_EQ(m.gatewayInterface, c.gatewayAfter) << c.code << "/" << c.gatewayBefore;
        EXPECT_EQ(m.interfaceMode, c.trunk ? 14 : 0);
    }
}

TEST(SeveralNetwork, TabLabelsPerGrouping) {
    using V = std::vector<std::string>;
    struct Case {
        int mode, grouping;
        // Without grouping each interface has its own tab. A merged pair is labelled like "1+2"
        // and the tab it absorbs gets an empty label, so every case here has one label per
        // interface.
        V labels;
    } cases[] = {
        {0, -1, {"1", "2", "3", "4"}},    {10, 0, {"1+2", "", "3", "4"}},
        {10, 1, {"1", "2", "3+4", ""}},   {10, 2, {"1+2", "", "3+4", ""}},
        {16, 3, {"1+2+3+4", "", "", ""}},
    };
    for (const Case& c : cases) {
        SeveralNetworkModel m;
        m.interfaceCount = 4;
        m.interfaceMode = c.mode;
        m.grouping = c.grouping;
        EXPECT_EQ(m.TabLabels(), c.labels) << c.grouping;
    }
    SeveralNetworkModel m;
    m.interfaceMode = 10;
    // TrunkingPosition maps mode 10 to 0 and mode 16 to 6; the unknown mode 99 also gives 6.
    EXPECT_EQ(m.TrunkingPosition(), 0);
    m.interfaceMode = 16;
    EXPECT_EQ(m.TrunkingPosition(), 6);
    m.interfaceMode = 99;
    EXPECT_EQ(m.TrunkingPosition(), 6);
}

TEST(SeveralNetwork, FormSendsEveryInterfaceAndTheDns) {
    SeveralNetworkModel m;
    m.interfaceCount = 4;
    m.interfaceMode = 14;
    m.grouping = 2;
    m.gatewayInterface = 11;
    // Interface 1 uses DHCP and the others use fixed addresses ending in 10 plus their index. In
    // the form, DHCP is sent as mode 1 and fixed as mode 2, modeParam carries grouping 2, and
    // item75 carries the gateway interface 11, each in the first of four bytes.
    for (int i = 0; i < 4; ++i) {
        m.interfaces[i].dhcp = i == 1;
        m.interfaces[i].address = {10, 0, 0, static_cast<uint8_t>(10 + i)};
    }
    m.dns1 = {10, 0, 0, 53};
    m.dns2 = {10, 0, 0, 54};
    px::NetworkMulti f = m.Form();
    EXPECT_EQ(f.interfaceMode, 14);
    EXPECT_EQ(0, memcmp(f.modeParam, "\x02\x00\x00\x00", 4));
    EXPECT_EQ(0, memcmp(f.item75, "\x0b\x00\x00\x00", 4));
    ASSERT_EQ(f.interfaces.size(), 4u);
    EXPECT_EQ(f.interfaces[1].mode, 1);
    EXPECT_EQ(f.interfaces[3].mode, 2);
    EXPECT_EQ(f.interfaces[3].address[3], 13);  // hidden tabs keep their values
    EXPECT_EQ(0, memcmp(f.dns1, "\x0a\x00\x00\x35", 4));
    EXPECT_EQ(0, memcmp(f.dns2, "\x0a\x00\x00\x36", 4));
}

// Builds a zeroed record holding the name at its start, a MAC ending in macLast, the byte 0x5A at
// kCarried, the mode, the member count and members, the dhcp flag, an address ending in addrLast,
// and the group, each at its rec offset.
InterfaceRecord Record(const char* name, uint8_t mode, std::vector<uint8_t> members, uint8_t group,
                       uint8_t macLast, uint8_t dhcp, uint8_t addrLast) {
    InterfaceRecord r{};
    memcpy(r.data(), name, strlen(name));
    const uint8_t mac[6] = {0x00, 0x1B, 0x2C, 0, 0, macLast};
    memcpy(r.data() + rec::kMac, mac, 6);
    r[rec::kCarried] = 0x5A;
    r[rec::kMode] = mode;
    r[rec::kCount] = static_cast<uint8_t>(members.size());
    for (size_t i = 0; i < members.size(); ++i)
        r[rec::kMembers + i] = members[i];
    r[rec::kDhcp] = dhcp;
    const uint8_t addr[4] = {10, 0, 0, addrLast};
    memcpy(r.data() + rec::kAddress, addr, 4);
    r[rec::kGroup] = group;
    return r;
}

TEST(RecordNetwork, OneTrunkOfFourPortsGivesOneTabAndOneBondRecord) {
    RecordNetworkModel m;
    m.portCount = 4;
    m.records = {Record("bond0", 14, {0, 1, 2, 3}, 1, 0x11, 0, 20)};
    // One bond record with all four members puts both pairs in group 1. The expected groupModes
    // are {14, 11}.
    m.DeriveGroups();
    EXPECT_EQ(m.pairGroups, (std::vector<int>{1, 1}));
    EXPECT_EQ(m.groupModes, (std::vector<int>{14, 11}));
    std::vector<RecordTab> tabs = m.LayoutTabs();
    ASSERT_EQ(tabs.size(), 1u);
    EXPECT_EQ(tabs[0].label, "1+2+3+4");
    // The bonded tab gets gateway code 10 and takes its dhcp flag and address from the record.
    EXPECT_EQ(tabs[0].gatewayCode, 10);
    EXPECT_FALSE(tabs[0].page.dhcp);
    EXPECT_EQ(tabs[0].page.address, (Address4{10, 0, 0, 20}));
    EXPECT_TRUE(RecordNetworkModel::AllFixed(tabs));

    tabs[0].page.address = {10, 0, 0, 30};
    m.gatewayInterface = 10;
    m.dnsMode = 0;
    m.dns1 = {10, 0, 0, 53};
    // Form writes the edited address back into the read record. Every other byte is kept, so the
    // result equals the input record with 30 as the last address byte. The form also carries
    // modeValue 1 and gateway 10 in item75.
    px::NetworkRecords f = m.Form(tabs);
    ASSERT_EQ(f.records.size(), 1u);
    InterfaceRecord expected = Record("bond0", 14, {0, 1, 2, 3}, 1, 0x11, 0, 30);
    EXPECT_EQ(f.records[0], std::vector<uint8_t>(expected.begin(), expected.end()));
    EXPECT_EQ(f.modeValue, 1);
    EXPECT_EQ(0, memcmp(f.item75, "\x0a\x00\x00\x00", 4));
    EXPECT_EQ(0, memcmp(f.dns1, "\x0a\x00\x00\x35", 4));
}

TEST(RecordNetwork, UnbondedPortsAndMixedLayoutsRebuildSortedRecords) {
    RecordNetworkModel m;
    m.portCount = 4;
    // One unbonded record per port, with DHCP on, a MAC ending in 0x20 plus the port, and an
    // address ending in 40 plus the port.
    for (uint8_t p = 0; p < 4; ++p) {
        std::string name = "eth" + std::to_string(p);
        m.records.push_back(Record(name.c_str(), 0, {p}, 0, static_cast<uint8_t>(0x20 + p), 1,
                                   static_cast<uint8_t>(40 + p)));
    }
    m.DeriveGroups();
    std::vector<RecordTab> tabs = m.LayoutTabs();
    std::vector<std::string> labels;
    std::vector<int> codes;
    for (const RecordTab& t : tabs)
        labels.push_back(t.label), codes.push_back(t.gatewayCode);
    EXPECT_EQ(labels, (std::vector<std::string>{"1", "2", "3", "4"}));
    // Single ports use their index as the gateway code, while a bonded tab uses 10.
    EXPECT_EQ(codes, (std::vector<int>{0, 1, 2, 3}));
    int trunks = -1;
    // The second argument receives the number of bond records. With no bonds it is zero, and each
    // rebuilt record equals the one read.
    std::vector<InterfaceRecord> built = m.BuildRecords(tabs, &trunks);
    EXPECT_EQ(trunks, 0);
    ASSERT_EQ(built.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(built[i], m.records[i]) << i;  // unchanged pages give the same records

    // Bond the second pair: its tab comes after the two single ports, its
    // record is sorted first and carries the MAC of port 2.
    m.pairGroups = {0, 1};
    m.groupModes = {12};
    tabs = m.LayoutTabs();
    ASSERT_EQ(tabs.size(), 3u);
    EXPECT_EQ(tabs[2].label, "3+4");
    EXPECT_EQ(tabs[2].gatewayCode, 10);
    EXPECT_TRUE(tabs[2].page.dhcp);  // no record yet: DHCP and zero addresses
    EXPECT_FALSE(RecordNetworkModel::AllFixed(tabs));
    tabs[2].page.dhcp = false;
    tabs[2].page.address = {10, 0, 0, 99};
    built = m.BuildRecords(tabs, &trunks);
    EXPECT_EQ(trunks, 1);
    ASSERT_EQ(built.size(), 3u);
    // The new bond takes the name bond0, mode 12 from groupModes, members 2 and 3, and group 1,
    // with DHCP off and the address typed into its tab.
    EXPECT_EQ(built[0], Record("bond0", 12, {2, 3}, 1, 0x22, 0, 99));
    EXPECT_EQ(built[1], m.records[0]);
    EXPECT_EQ(built[2], m.records[1]);
}

TEST(BondingGrid, ClicksMovePairsAndModesKeepTheirLength) {
    std::vector<int> pairs = {0, 0};
    // Four interfaces give three columns. A cell index is row * 3 + column, and rows 2k and 2k + 1
    // belong to pair k, so a click on either row moves the whole pair.
    BondingGridModel grid(4, &pairs);
    ASSERT_EQ(grid.Columns(), 3);
    // Row 1 (second interface), column 1: both rows of pair 0 take group 1.
    EXPECT_TRUE(grid.Click(1 * 3 + 1));
    EXPECT_EQ(pairs, (std::vector<int>{1, 0}));
    EXPECT_TRUE(grid.Selected(0 * 3 + 1));
    EXPECT_FALSE(grid.Selected(0 * 3 + 0));
    // Click returns false when the pair already has that group.
    EXPECT_FALSE(grid.Click(0 * 3 + 1));  // the column it already has
    // Modes map to positions, 14 to 4 and 16 to 6. A mode list shorter than the number of pairs
    // gives position 0 for every pair. ModesFromPositions maps position 0 back to mode 10.
    EXPECT_EQ(grid.InitialModePositions({14, 16}), (std::vector<int>{4, 6}));
    EXPECT_EQ(grid.InitialModePositions({14}), (std::vector<int>{0, 0}));
    EXPECT_EQ(BondingGridModel::ModesFromPositions({0, 0}), (std::vector<int>{10, 10}));
}

}  // namespace
}  // namespace px
