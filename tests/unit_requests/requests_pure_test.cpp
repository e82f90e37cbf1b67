// Result rules, upload command choice, action masks, desktop addresses and the
// upload address choice: the pieces of the management requests that need no
// network.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/datagram.h"
#include "protocol/engine.h"
#include "protocol/requests.h"

namespace px {
namespace {

// Header address shared by every reply built here and by Node.
const uint8_t kMac[6] = {0x00, 0x1B, 0x2C, 0x00, 0x00, 0x01};

// A server reply: header with the given status, then the items.
std::vector<uint8_t> Reply(uint16_t status, const ItemList& items) {
    // The reply uses command 23, sequence 2 and the given status, with 'S','v' in bytes 6-7.
    uint8_t header[8];
    memcpy(header, kMac, 6);
    header[6] = 'S';
    header[7] = 'v';
    uint8_t payload[kMaxRequestSize];
    size_t n = items.Serialise(payload, sizeof payload);
    std::vector<uint8_t> out(kMaxDatagramSize);
    int len = BuildPacket(out.data(), out.size(), header, 23, 2, status, payload, n);
    out.resize(static_cast<size_t>(len));
    return out;
}

// A reply whose only item is tag 255 with a 32-bit value.
std::vector<uint8_t> ReplyWith255(uint16_t status, int32_t value) {
    ItemList items;
    items.AddInt(255, value);
    return Reply(status, items);
}

TEST(ResultRule, MapsItem255AndStatusPerRule) {
    struct Case {
        ResultRule rule;
        bool has255;
        int32_t value;
        uint16_t status;
        int expected;
    };
    // With item 255 present, 0 succeeds and -2 is refused under every rule. Other values fail,
    // except under AnythingButRefusalSucceeds. Without the item, the status decides: zero
    // succeeds, nonzero succeeds, always fails or always succeeds, in rule order.
    const Case cases[] = {
        // Item 255 decides whatever the status says.
        {ResultRule::ZeroStatusSucceeds, true, 0, 1, RC_OK},
        {ResultRule::ZeroStatusSucceeds, true, -2, 0, RC_REFUSED},
        {ResultRule::ZeroStatusSucceeds, true, -1, 0, RC_FAILED},
        {ResultRule::NonzeroStatusSucceeds, true, 0, 0, RC_OK},
        {ResultRule::NonzeroStatusSucceeds, true, 7, 1, RC_FAILED},
        {ResultRule::ResultItemRequired, true, 0, 0, RC_OK},
        {ResultRule::ResultItemRequired, true, -2, 0, RC_REFUSED},
        {ResultRule::AnythingButRefusalSucceeds, true, -2, 0, RC_REFUSED},
        {ResultRule::AnythingButRefusalSucceeds, true, -1, 0, RC_OK},
        {ResultRule::AnythingButRefusalSucceeds, true, 42, 0, RC_OK},
        // Without it each rule reads the status its own way.
        {ResultRule::ZeroStatusSucceeds, false, 0, 0, RC_OK},
        {ResultRule::ZeroStatusSucceeds, false, 0, 3, RC_FAILED},
        {ResultRule::NonzeroStatusSucceeds, false, 0, 0, RC_FAILED},
        {ResultRule::NonzeroStatusSucceeds, false, 0, 3, RC_OK},
        {ResultRule::ResultItemRequired, false, 0, 0, RC_FAILED},
        {ResultRule::ResultItemRequired, false, 0, 1, RC_FAILED},
        {ResultRule::AnythingButRefusalSucceeds, false, 0, 5, RC_OK},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> reply =
            c.has255 ? ReplyWith255(c.status, c.value) : Reply(c.status, ItemList());
        // The value is written only when item 255 is present, so the sentinel 12345 shows whether
        // it was touched.
        int32_t handed = 12345;
        int rc = ApplyResultRule(c.rule, reply.data(), reply.size(), c.status, &handed);
        EXPECT_EQ(rc, c.expected) << "rule " << static_cast<int>(c.rule) << " has255 " << c.has255
                                  << " value " << c.value << " status " << c.status;
        EXPECT_EQ(handed, c.has255 ? c.value : 12345);
    }
    // A reply cut inside item 255 carries no result, under any rule: its
    // first byte alone would read -1 as 255 and 0 as success.
    for (ResultRule rule : {ResultRule::ZeroStatusSucceeds, ResultRule::NonzeroStatusSucceeds,
                            ResultRule::ResultItemRequired,
                            ResultRule::AnythingButRefusalSucceeds}) {
        for (int32_t value : {0, -1}) {
            for (size_t cut = 1; cut < 4; ++cut) {
                std::vector<uint8_t> reply = ReplyWith255(0, value);
                // kHeaderSize + 2 + cut keeps only 1 to 3 of the four value bytes. The result must
                // be RC_UNKNOWN, and a null value pointer is accepted.
                reply.resize(kHeaderSize + 2 + cut);
                EXPECT_EQ(ApplyResultRule(rule, reply.data(), reply.size(), 0, nullptr),
                          RC_UNKNOWN)
                    << "rule " << static_cast<int>(rule) << " value " << value << " cut " << cut;
            }
        }
    }
}

TEST(UploadPortCommand, ComparesVersionThenBuildByteWise) {
    struct Case {
        const char* version;
        const char* build;
        uint16_t expected;
    };
    // Versions above 4.2.0 give 45 and versions below give 27. At exactly 4.2.0 the build is
    // compared byte-wise against 20150824, so "20150825", "2015082400" and "a" exceed it while ""
    // does not. Byte-wise order also explains "10.0.0" giving 27 ('1' sorts below '4') and
    // "w4.2.0" giving 45.
    const Case cases[] = {
        {"4.2.0", "20150824", 27},
        {"4.2.0", "20150825", 45},
        {"4.2.0", "2015082400", 45},
        {"4.2.0", "", 27},
        {"4.2.0", "a", 45},
        {"--", "29991231", 27},
        {"4.1.9", "29991231", 27},
        {"4.2.1", "", 45},
        {"4.23", "", 45},
        {"4.2.0.EUR", "", 45},
        {"10.0.0", "", 27},
        {"w4.2.0", "", 45},
        {"", "", 27},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UploadPortCommand(c.version, c.build), c.expected)
            << c.version << " / " << c.build;
}

SERVER_NODE Node(const char* model, int initialized, int32_t protocol) {
    SERVER_NODE n;
    memset(&n, 0, sizeof n);
    CopyText(n.ModelName, sizeof n.ModelName, model);
    CopyText(n.MacText, sizeof n.MacText, "00-1B-2C-00-00-01");
    memcpy(n.PacketHeader, kMac, 6);
    n.Initialized = static_cast<uint8_t>(initialized);
    n.ProtocolVersion = protocol;
    n.IpAddress = (10u << 24) | (41u << 16) | (1u << 8) | 7u;
    n.NicCount = 1;
    return n;
}

TEST(CapabilityMask, FollowsSetUpStateProtocolAndSettings) {
    EngineSettings plain;
    EngineSettings ignore;
    ignore.ignoreProtocolVersion = true;
    EngineSettings reinstall;
    reinstall.allowWizardReinstall = true;
    struct Case {
        const char* model;
        int initialized;
        int32_t protocol;
        const EngineSettings* settings;
        int expected;
    };
    // Bits 0x016 are always set. Initialized adds 0x001, 0x080 and 0x200, and 0x008 is added for a
    // positive protocol only when not initialized unless allowWizardReinstall is set. At 0x3000000
    // and above, 0x160 joins. Models starting with the exact upper-case prefix in the table lose
    // 0x100, while the lower-case spelling keeps it. ignoreProtocolVersion treats protocol 0 as
    // new, and a negative protocol adds nothing.
    const Case cases[] = {
        {"NX-238", 0, 0, &plain, 0x016},
        {"NX-238", 1, 0, &plain, 0x016 | 0x001 | 0x080 | 0x200},
        {"NX-238", 0, 1, &plain, 0x016 | 0x008},
        {"NX-238", 1, 1, &plain, 0x016 | 0x001 | 0x080 | 0x200},
        {"NX-238", 1, 1, &reinstall, 0x016 | 0x001 | 0x008 | 0x080 | 0x200},
        {"NX-238", 1, 0x2FFFFFF, &plain, 0x016 | 0x001 | 0x080 | 0x200},
        {"NX-238", 1, 0x3000000, &plain, 0x3F7},
        {"MPX-7000", 1, 0x3000000, &plain, 0x2F7},
        {"MPX-7000P", 0, 0x3000000, &plain, 0x016 | 0x008 | 0x060},
        {"mpx-7000", 0, 0x3000000, &plain, 0x016 | 0x008 | 0x160},
        {"NX-238", 0, 0, &ignore, 0x016 | 0x008 | 0x160},
        {"NX-238", 0, -5, &plain, 0x016},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CapabilityMask(Node(c.model, c.initialized, c.protocol), *c.settings), c.expected)
            << c.model << " init " << c.initialized << " protocol " << c.protocol;
}

TEST(DesktopAddresses, WebAdminPortAndPageRules) {
    SERVER_NODE n = Node("NX-238", 1, 0x3000000);
    // With WebPort 0, the first model falls back to port 6000 and the root page. A set port on an
    // initialized server adds index.html unless a page is given, and an uninitialized server gets
    // the root.
    EXPECT_EQ(WebAdminUrl(n, nullptr), "http://10.41.1.7:6000/");
    n.WebPort = 8080;
    EXPECT_EQ(WebAdminUrl(n, nullptr), "http://10.41.1.7:8080/index.html");
    EXPECT_EQ(WebAdminUrl(n, "setup.cgi"), "http://10.41.1.7:8080/setup.cgi");
    n.Initialized = 0;
    EXPECT_EQ(WebAdminUrl(n, nullptr), "http://10.41.1.7:8080/");
    SERVER_NODE other = Node("NX-446", 1, 0x3000000);
    // The second model has no fallback port, so it yields an empty address.
    EXPECT_EQ(WebAdminUrl(other, nullptr), "");  // no port at all
    other.WebPort = 80;
    EXPECT_EQ(WebAdminUrl(other, nullptr), "http://10.41.1.7:80/index.html");
}

TEST(DesktopAddresses, FtpAddressEncodesTheUserName) {
    SERVER_NODE n = Node("NX-238", 1, 0x3000000);
    CopyText(n.AdminUser, sizeof n.AdminUser, "admin");
    // FtpPort 0 falls back to 21.
    EXPECT_EQ(FtpUrl(n), "ftp://admin@10.41.1.7:21/");
    n.FtpPort = 2121;
    // A user name from the network must not be able to move the address
    // elsewhere or add a path.
    CopyText(n.AdminUser, sizeof n.AdminUser, "x@evil.example:99/p?q#f %");
    // Every URL delimiter, the space and the percent sign in the user name are percent-encoded.
    // The host part stays the server's IP and port.
    EXPECT_EQ(FtpUrl(n), "ftp://x%40evil.example%3A99%2Fp%3Fq%23f%20%25@10.41.1.7:2121/");
    // Unreserved characters pass through unchanged, and byte 0xE9 becomes %E9.
    EXPECT_EQ(PercentEncode("a-Z_0.~\xE9"), "a-Z_0.~%E9");
}

// A details reply in the layout with interface records.
std::vector<uint8_t> RecordsReply(const std::vector<std::vector<uint8_t>>& addresses, int count) {
    // Extended item 400 is set to 1, and 401 carries the count unless the count is negative. Each
    // 48-byte record from tag 402 upward holds the IPv4 address at offset 35.
    ItemList items;
    items.AddExtInt(400, 1);
    if (count >= 0)
        items.AddExtInt(401, count);
    for (size_t i = 0; i < addresses.size(); ++i) {
        uint8_t record[48] = {};
        memcpy(record, "eth0", 4);
        memcpy(record + 35, addresses[i].data(), 4);
        items.AddExtBytes(402 + static_cast<uint32_t>(i), record, sizeof record);
    }
    return Reply(0, items);
}

TEST(UploadCandidates, InterfaceRecordsSkipUnusableAddresses) {
    auto reply =
        RecordsReply({{0, 0, 0, 0}, {10, 41, 1, 2}, {255, 255, 255, 255}, {10, 42, 0, 9}}, 4);
    EXPECT_EQ(UploadCandidates(reply.data(), reply.size()),
              (std::vector<uint32_t>{0x0A290102u, 0x0A2A0009u}));
    // Without a count (or with 0) only the first record is looked at.
    auto one = RecordsReply({{10, 41, 1, 2}, {10, 41, 1, 3}}, -1);
    EXPECT_EQ(UploadCandidates(one.data(), one.size()), (std::vector<uint32_t>{0x0A290102u}));
    auto zero = RecordsReply({{10, 41, 1, 2}, {10, 41, 1, 3}}, 0);
    EXPECT_EQ(UploadCandidates(zero.data(), zero.size()), (std::vector<uint32_t>{0x0A290102u}));
}

TEST(UploadCandidates, ClassicLayoutUsesItem5ThenItem23PerFurtherInterface) {
    const uint8_t first[4] = {10, 41, 1, 1};
    const uint8_t second[4] = {10, 41, 1, 2};
    auto build = [&](int count, int mode) {
        ItemList items;
        if (count > 0)
            items.AddInt(70, count);
        if (mode >= 0)
            items.AddInt(71, mode);
        items.AddBytes(5, first, 4);
        items.AddBytes(23, second, 4);
        return Reply(0, items);
    };
    // Item 70 counts only when item 71 says standalone.
    auto standalone = build(3, 0);
    EXPECT_EQ(UploadCandidates(standalone.data(), standalone.size()),
              (std::vector<uint32_t>{0x0A290101u, 0x0A290102u, 0x0A290102u}));
    // Mode 1, or no item 71 at all, leaves a single interface.
    auto bonded = build(3, 1);
    EXPECT_EQ(UploadCandidates(bonded.data(), bonded.size()), (std::vector<uint32_t>{0x0A290101u}));
    auto noMode = build(3, -1);
    EXPECT_EQ(UploadCandidates(noMode.data(), noMode.size()), (std::vector<uint32_t>{0x0A290101u}));
    // An interface without an address is not one to connect to.
    ItemList none;
    // A zero address in item 5 leaves no candidates.
    none.AddBytes(5, "\0\0\0\0", 4);
    auto empty = Reply(0, none);
    EXPECT_TRUE(UploadCandidates(empty.data(), empty.size()).empty());
}

// ---- main-window operations on a list filled by hand (no endpoints) -----

class RecordingOpener : public IUrlOpener {
public:
    // Records every URL and returns the preset result, so tests see what would have been opened.
    bool OpenUrl(const std::string& url) override {
        urls.push_back(url);
        return result;
    }
    std::vector<std::string> urls;
    bool result = true;
};

class MainOpsTest : public ::testing::Test {
protected:
    // Two servers are set up. The first is initialized, at protocol 0x2000000, with user root. The
    // second is uninitialized, at protocol 0x3000000, with ports 80 and 2121 and a user name
    // containing a space. Its interface slot, header byte 5 and MacText are all changed to end in
    // 02, so every lookup tells the two apart.
    void SetUp() override {
        engine.SetUrlOpener(&opener);
        SERVER_NODE old = Node("NX-238", 1, 0x2000000);
        CopyText(old.AdminUser, sizeof old.AdminUser, "root");
        engine.Servers().AddServer(old);
        SERVER_NODE fresh = Node("NX-446", 0, 0x3000000);
        fresh.MacAddress[0][5] = 2;
        fresh.PacketHeader[5] = 2;
        CopyText(fresh.MacText, sizeof fresh.MacText, "00-1B-2C-00-00-02");
        fresh.WebPort = 80;
        fresh.FtpPort = 2121;
        CopyText(fresh.AdminUser, sizeof fresh.AdminUser, "ad min");
        engine.Servers().AddServer(fresh);
    }
    Vide_VID_Dll engine;
    RecordingOpener opener;
};

TEST_F(MainOpsTest, ListQueriesAnswerByMacTextInAnyCase) {
    int flag = -1;
    // Returns 1 and writes the flag when found, and lower-case MAC text still matches.
    EXPECT_EQ(engine.GetInitializedFlag("00-1b-2c-00-00-02", &flag), 1);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(engine.GetInitializedFlag("00-1B-2C-00-00-09", &flag), -1);
    bool found = false;
    EXPECT_EQ(engine.GetAdminUser("00-1B-2C-00-00-01", &found), "root");
    EXPECT_TRUE(found);
    EXPECT_EQ(engine.GetAdminUser("00-1B-2C-00-00-09", &found), "");
    EXPECT_FALSE(found);
    int mask = 0;
    EXPECT_EQ(engine.GetServerCapabilities("00-1B-2C-00-00-02", &mask), 1);
    // Equals CapabilityMask for an uninitialized server at protocol 0x3000000.
    EXPECT_EQ(mask, 0x016 | 0x008 | 0x160);
    EXPECT_EQ(engine.GetServerCapabilities("00-1B-2C-00-00-09", &mask), -1);
}

TEST_F(MainOpsTest, BrowserAndFtpGoThroughTheOpener) {
    // Returns 1 only when the server is known and the opener reports success.
    EXPECT_EQ(engine.OpenWebAdmin("00-1B-2C-00-00-02"), 1);
    engine.OpenFtp("00-1B-2C-00-00-02");
    EXPECT_EQ(engine.OpenWebAdmin("00-1B-2C-00-00-09"), 0);
    opener.result = false;
    EXPECT_EQ(engine.OpenWebAdmin("00-1B-2C-00-00-01"), 0);
    // The unknown server never reaches the opener. The failing opener still received its URL, with
    // the 6000 fallback. The user name's space is encoded as %20.
    EXPECT_EQ(opener.urls,
              (std::vector<std::string>{"http://10.41.1.7:80/", "ftp://ad%20min@10.41.1.7:2121/",
                                        "http://10.41.1.7:6000/"}));
}

TEST_F(MainOpsTest, ProtocolGatesStopOldServersBeforeAnyExchange) {
    // The first server's protocol 0x2000000 stops all three with 0. GetEndpointCount staying 0
    // shows no exchange began.
    EXPECT_EQ(engine.RestartFromList("00-1B-2C-00-00-01"), 0);
    EXPECT_EQ(engine.ShutdownFromList("00-1B-2C-00-00-01"), 0);
    EXPECT_EQ(engine.OpenFirmwareUpdateDialog("00-1B-2C-00-00-01"), 0);
    EngineSettings s;
    s.ignoreProtocolVersion = true;
    engine.SetSettings(s);
    // The shut-down gate ignores the setting.
    EXPECT_EQ(engine.ShutdownFromList("00-1B-2C-00-00-01"), 0);
    EXPECT_EQ(engine.RestartFromList("00-1B-2C-00-00-09"), -1);
    EXPECT_EQ(engine.GetEndpointCount(), 0);
}

TEST_F(MainOpsTest, SkipPasswordCheckLogsInWithoutPromptOrRequest) {
    EngineSettings s;
    s.skipPasswordCheck = true;
    engine.SetSettings(s);
    // With skipPasswordCheck, Login returns 1 even for an unknown address, with no endpoint opened
    // and the stored user unchanged.
    EXPECT_EQ(engine.Login("00-1B-2C-00-00-01"), 1);
    EXPECT_EQ(engine.Login("00-1B-2C-00-00-09"), 1);
    EXPECT_EQ(engine.GetEndpointCount(), 0);
    EXPECT_EQ(engine.GetAdminUser("00-1B-2C-00-00-01"), "root");
}

TEST_F(MainOpsTest, UnknownServersFailBeforeOpeningEndpoints) {
    const char* unknown = "00-1B-2C-00-00-09";
    ProgressLink link;
    // Each request returns -1 for an unknown address before any endpoint exists.
    EXPECT_EQ(engine.CheckLogin(unknown), -1);
    EXPECT_EQ(engine.SetServerName(unknown, "x", &link), -1);
    EXPECT_EQ(engine.SendUploadFile(unknown, "/nonexistent", "", 8099, &link), -1);
    EXPECT_EQ(engine.SetStandardMode(unknown, "std", &link), -1);
    EXPECT_EQ(engine.MapServerShare(unknown), -1);
    EXPECT_EQ(engine.GetEndpointCount(), 0);
    // Too old for the standard-mode switch: no request at all.
    EXPECT_EQ(engine.SetStandardMode("00-1B-2C-00-00-01", "std", &link), 0);
}

}  // namespace
}  // namespace px
