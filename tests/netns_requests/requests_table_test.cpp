// Every management request against the simulated server: the items it puts on
// the wire and the result it makes of success, refused credentials and the
// two ways a server reports failure; then the retry cost of silence.
#include <chrono>
#include <cstring>
#include <functional>
#include <map>

#include "net_fixture.h"

namespace px::test {
namespace {

using Json = nlohmann::json;

// Peer settings that make a command fail by item 255 or by header status alone.
const Json kFail255 = {{"item255", -1}};
// Both drop item 255, so only the header status reports the failure. Each case picks the status
// value its command treats as failure.
const Json kStatusOne = {{"status", 1}, {"item255", nullptr}};
const Json kStatusZero = {{"status", 0}, {"item255", nullptr}};

// One row per request: the command, its item tags in order and chosen values, and the code
// expected for wrong stored credentials, for item 255 = -1 and for the statusFailure reply. Run
// returns -100 when a success leaves wrong output, so the success check fails.
struct OpCase {
    const char* name;
    int command;
    std::vector<int> tags;              // items on the wire, in order
    std::map<int, std::string> values;  // hex of selected item values
    std::function<int(Vide_VID_Dll&, const ProgressLink*)> run;
    int refused;         // stored credentials wrong
    int failed255;       // item 255 = -1
    Json statusFailure;  // a failure told by the header status alone
    int failedStatus;
};

NetInterface Fixed(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    NetInterface f;
    f.mode = 2;
    const uint8_t addr[4] = {a, b, c, d};
    const uint8_t mask[4] = {255, 255, 0, 0};
    const uint8_t gw[4] = {10, 41, 0, 2};
    memcpy(f.address, addr, 4);
    memcpy(f.second, mask, 4);
    memcpy(f.third, gw, 4);
    return f;
}

// Every case targets kTable. The codes show how requests differ: reads that send no credentials
// still return RC_OK with wrong stored ones, and reads whose value sits in item 255 do not treat
// -1 there as failure.
std::vector<OpCase> Cases() {
    const char* m = kTable;
    const std::string admin = TextHex("admin");
    std::vector<OpCase> c;
    c.push_back({"CheckLogin",
                 CMD_CHECK_LOGIN,
                 {ITEM_USER, ITEM_PASSWORD},
                 {{ITEM_USER, admin}, {ITEM_PASSWORD, admin}},
                 [m](Vide_VID_Dll& e, const ProgressLink*) { return e.CheckLogin(m); },
                 RC_REFUSED,
                 RC_OK,
                 kStatusOne,
                 RC_REFUSED});
    // Details send no items, so wrong credentials and both failure forms still give RC_OK.
    c.push_back({"GetServerDetails",
                 CMD_DETAILS,
                 {},
                 {},
                 [m](Vide_VID_Dll& e, const ProgressLink* l) {
                     uint8_t buf[kMaxDatagramSize];
                     int len = 0;
                     // Asked for at most 64 bytes, the length must lie between one header and 64;
                     // -100 makes a wrong length fail the success check.
                     int rc = e.GetServerDetails(m, buf, 64, &len, l);
                     // Cut to the caller's size.
                     return rc == 1 && (len < kHeaderSize || len > 64) ? -100 : rc;
                 },
                 RC_OK,
                 RC_OK,
                 kStatusOne,
                 RC_OK});
    c.push_back(
        {"SendHostName",
         CMD_HOST_NAME,
         {ITEM_ADDRESS, ITEM_USER, ITEM_PASSWORD},
         {{ITEM_ADDRESS, TextHex("ws-host")}},
         [m](Vide_VID_Dll& e, const ProgressLink* l) { return e.SendHostName(m, "ws-host", l); },
         RC_REFUSED,
         RC_FAILED,
         kStatusOne,
         RC_FAILED});
    c.push_back({"SetServerFlag",
                 CMD_SERVER_FLAG,
                 {ITEM_USER, ITEM_PASSWORD, ITEM_FLAG},
                 {{ITEM_FLAG, IntHex(1)}},
                 [m](Vide_VID_Dll& e, const ProgressLink* l) { return e.SetServerFlag(m, 1, l); },
                 RC_REFUSED,
                 RC_FAILED,
                 kStatusOne,
                 RC_FAILED});
    // Sends the same command as SetServerFlag but without the flag item; on success the last two
    // of the ten slots must hold 255.
    c.push_back({"GetDiskInfo",
                 CMD_SERVER_FLAG,
                 {ITEM_USER, ITEM_PASSWORD},
                 {{ITEM_USER, admin}},
                 [m](Vide_VID_Dll& e, const ProgressLink* l) {
                     int32_t v[10];
                     int status = 99;
                     int rc = e.GetDiskInfo(m, v, sizeof v, &status, l);
                     return rc == 1 && (v[8] != 255 || v[9] != 255) ? -100 : rc;
                 },
                 RC_OK,
                 RC_OK,
                 kStatusOne,
                 RC_OK});
    c.push_back(
        {"SetServerName",
         CMD_SET_NAME,
         {ITEM_USER, ITEM_PASSWORD, ITEM_NAME},
         {{ITEM_NAME, TextHex("NAS-NEW")}},
         [m](Vide_VID_Dll& e, const ProgressLink* l) { return e.SetServerName(m, "NAS-NEW", l); },
         RC_REFUSED,
         RC_FAILED,
         kStatusZero,
         RC_FAILED});
    // The new account goes in the user and password items, the current one in the two old-account
    // items.
    c.push_back({"ChangePassword",
                 CMD_CHANGE_ACCOUNT,
                 {ITEM_USER, ITEM_PASSWORD, ITEM_OLD_USER, ITEM_OLD_PASSWORD},
                 {{ITEM_USER, admin},
                  {ITEM_PASSWORD, TextHex("secret")},
                  {ITEM_OLD_USER, admin},
                  {ITEM_OLD_PASSWORD, admin}},
                 [m](Vide_VID_Dll& e, const ProgressLink* l) {
                     return e.ChangePassword(m, "admin", "secret", l);
                 },
                 RC_REFUSED,
                 RC_FAILED,
                 kStatusZero,
                 RC_FAILED});
    // Setting the time by hand sends zone, date and time, with the time-server switch as the text
    // "FALSE" and no time-server name item.
    c.push_back(
        {"SetDateTime by hand",
         CMD_SET_TIME,
         {ITEM_TIME_ZONE, ITEM_DATE, ITEM_TIME, ITEM_USE_TIME_SERVER, ITEM_USER, ITEM_PASSWORD},
         {{ITEM_TIME_ZONE, IntHex(4)},
          {ITEM_DATE, TextHex("12312024")},
          {ITEM_TIME, TextHex("235959")},
          {ITEM_USE_TIME_SERVER, TextHex("FALSE")}},
         [m](Vide_VID_Dll& e, const ProgressLink* l) {
             return e.SetDateTime(m, 4, true, "12312024", "235959", false, "", l);
         },
         RC_REFUSED,
         RC_FAILED,
         kStatusZero,
         RC_FAILED});
    // With the time server chosen, the date and time items are left out and the switch is the text
    // "TRUE".
    c.push_back(
        {"SetDateTime by time server",
         CMD_SET_TIME,
         {ITEM_TIME_ZONE, ITEM_USE_TIME_SERVER, ITEM_TIME_SERVER, ITEM_USER, ITEM_PASSWORD},
         {{ITEM_USE_TIME_SERVER, TextHex("TRUE")}, {ITEM_TIME_SERVER, TextHex("pool.test")}},
         [m](Vide_VID_Dll& e, const ProgressLink* l) {
             return e.SetDateTime(m, 2, false, "", "", true, "pool.test", l);
         },
         RC_REFUSED,
         RC_FAILED,
         kStatusZero,
         RC_FAILED});
    c.push_back(
        {"SetLanguage",
         CMD_SET_LANGUAGE,
         {ITEM_USER, ITEM_PASSWORD, ITEM_LANGUAGE},
         {{ITEM_LANGUAGE, TextHex("cp850")}},
         [m](Vide_VID_Dll& e, const ProgressLink* l) { return e.SetLanguage(m, "cp850", l); },
         RC_REFUSED,
         RC_FAILED,
         kStatusZero,
         RC_FAILED});
    c.push_back({"SetNetwork single fixed",
                 CMD_SET_NETWORK,
                 {ITEM_DHCP, ITEM_ADDRESS, ITEM_NETMASK, ITEM_GATEWAY, ITEM_DNS_MODE, ITEM_DNS_1,
                  ITEM_DNS_2, ITEM_USER, ITEM_PASSWORD},
                 {{ITEM_DHCP, "02"},
                  {ITEM_ADDRESS, "0a291010"},
                  {ITEM_NETMASK, "ffff0000"},
                  {ITEM_GATEWAY, "0a290002"},
                  {ITEM_DNS_MODE, IntHex(0)},
                  {ITEM_DNS_1, "0a290002"}},
                 [m](Vide_VID_Dll& e, const ProgressLink* l) {
                     NetworkSingle n;
                     n.iface = Fixed(10, 41, 16, 16);
                     n.dns1[0] = 10, n.dns1[1] = 41, n.dns1[3] = 2;
                     return e.SetNetwork(m, n, l);
                 },
                 RC_REFUSED,
                 RC_FAILED,
                 kStatusZero,
                 RC_FAILED});
    c.push_back({"SetNetwork single DHCP",
                 CMD_SET_NETWORK,
                 {ITEM_DHCP, ITEM_DNS_MODE, ITEM_USER, ITEM_PASSWORD},
                 {{ITEM_DHCP, "01"}, {ITEM_DNS_MODE, IntHex(1)}},
                 [m](Vide_VID_Dll& e, const ProgressLink* l) {
                     NetworkSingle n;
                     // With DHCP, only the DHCP flag "01" and the DNS mode go out besides the
                     // credentials: no address, mask, gateway or DNS server items.
                     n.dnsMode = 1;
                     return e.SetNetwork(m, n, l);
                 },
                 RC_REFUSED,
                 RC_FAILED,
                 kStatusZero,
                 RC_FAILED});
    c.push_back(
        {"SetNetwork several interfaces",
         CMD_SET_NETWORK,
         {ITEM_INTERFACE_MODE, ITEM_MODE_PARAM, ITEM_NETWORK_75, ITEM_DHCP, ITEM_ADDRESS,
          ITEM_NETMASK, ITEM_GATEWAY, ITEM_DHCP_2, ITEM_DHCP_N + 2, ITEM_ADDRESS_N + 2,
          ITEM_NETMASK_N + 2, ITEM_GATEWAY_N + 2, ITEM_DNS_1, ITEM_DNS_2, ITEM_USER, ITEM_PASSWORD},
         {{ITEM_INTERFACE_MODE, IntHex(14)},
          {ITEM_MODE_PARAM, "01000000"},
          {ITEM_DHCP_2, "01"},
          {ITEM_DHCP_N + 2, "02"},
          {ITEM_ADDRESS_N + 2, "0a291011"}},
         [m](Vide_VID_Dll& e, const ProgressLink* l) {
             NetworkMulti n;
             n.interfaceMode = 14;
             n.modeParam[0] = 1;
             n.interfaces = {Fixed(10, 41, 16, 16), NetInterface(), Fixed(10, 41, 16, 17)};
             return e.SetNetwork(m, n, l);
         },
         RC_REFUSED,
         RC_FAILED,
         kStatusZero,
         RC_FAILED});
    // This form sends count 2 and mode 7 after the credentials, then one item per record from
    // ITEM_RECORD_FIRST. Wrong credentials and both failure forms still give RC_OK here.
    c.push_back({"SetNetwork interface records",
                 CMD_SET_NETWORK,
                 {ITEM_NETWORK_75, ITEM_DNS_MODE, ITEM_DNS_1, ITEM_DNS_2, ITEM_USER, ITEM_PASSWORD,
                  ITEM_RECORD_LAYOUT, ITEM_RECORD_COUNT, ITEM_RECORD_MODE, ITEM_RECORD_FIRST,
                  ITEM_RECORD_FIRST + 1},
                 {{ITEM_RECORD_LAYOUT, IntHex(1)},
                  {ITEM_RECORD_COUNT, IntHex(2)},
                  {ITEM_RECORD_MODE, IntHex(7)}},
                 [m](Vide_VID_Dll& e, const ProgressLink* l) {
                     NetworkRecords n;
                     n.modeValue = 7;
                     std::vector<uint8_t> rec(48, 0);
                     memcpy(rec.data(), "eth0", 4);
                     // The record carries "eth0" in its first bytes and 10, 41, 16, 16 at offsets
                     // 35 to 38.
                     rec[35] = 10, rec[36] = 41, rec[37] = 16, rec[38] = 16;
                     n.records = {rec, std::vector<uint8_t>(20, 0)};  // short one is padded
                     return e.SetNetwork(m, n, l);
                 },
                 RC_OK,
                 RC_OK,
                 kStatusZero,
                 RC_OK});
    c.push_back({"SetupDisks",
                 CMD_SETUP_DISKS,
                 {ITEM_DISK_OPTION, ITEM_USER, ITEM_PASSWORD},
                 {{ITEM_DISK_OPTION, IntHex(3)}},
                 [m](Vide_VID_Dll& e, const ProgressLink* l) { return e.SetupDisks(m, 3, l); },
                 RC_REFUSED,
                 RC_FAILED,
                 kStatusOne,
                 RC_FAILED});
    // A wait of 0 with the flag argument true sends ITEM_FLAG as 1 and times no wait for the
    // server's return.
    c.push_back(
        {"RestartServer",
         CMD_RESTART,
         {ITEM_USER, ITEM_PASSWORD, ITEM_FLAG},
         {{ITEM_FLAG, IntHex(1)}},
         [m](Vide_VID_Dll& e, const ProgressLink* l) { return e.RestartServer(m, 0, true, l); },
         RC_REFUSED,
         RC_FAILED,
         kStatusOne,
         RC_FAILED});
    // Shutdown shares the restart command and is told apart by ITEM_SHUTDOWN in place of the flag.
    c.push_back({"ShutdownServer",
                 CMD_RESTART,
                 {ITEM_USER, ITEM_PASSWORD, ITEM_SHUTDOWN},
                 {{ITEM_SHUTDOWN, IntHex(1)}},
                 [m](Vide_VID_Dll& e, const ProgressLink* l) { return e.ShutdownServer(m, l); },
                 RC_REFUSED,
                 RC_FAILED,
                 kStatusOne,
                 RC_FAILED});
    // Firmware "4.23" compares above "4.2.0": the newer command.
    c.push_back(
        {"OpenUploadPort",
         CMD_OPEN_UPLOAD,
         {ITEM_USER, ITEM_PASSWORD, ITEM_PORT},
         {{ITEM_PORT, TextHex("8099")}},
         [m](Vide_VID_Dll& e, const ProgressLink* l) { return e.OpenUploadPort(m, 8099, l); },
         RC_REFUSED,
         RC_FAILED,
         kStatusZero,
         RC_FAILED});
    c.push_back({"SetServerAddress",
                 CMD_SET_ADDRESS,
                 {ITEM_USER, ITEM_PASSWORD, ITEM_ADDRESS},
                 {{ITEM_ADDRESS, TextHex("10.41.1.16")}},
                 [m](Vide_VID_Dll& e, const ProgressLink* l) {
                     return e.SetServerAddress(m, "10.41.1.16", l);
                 },
                 RC_REFUSED,
                 RC_FAILED,
                 kStatusZero,
                 RC_FAILED});
    // The value itself is carried in item 255, so -1 there is a value, not a failure, and gives
    // RC_OK.
    c.push_back({"GetStatusValue",
                 CMD_STATUS_VALUE,
                 {ITEM_USER, ITEM_PASSWORD},
                 {},
                 [m](Vide_VID_Dll& e, const ProgressLink* l) {
                     int32_t v = 0;
                     return e.GetStatusValue(m, &v, l);
                 },
                 RC_REFUSED,
                 RC_OK,
                 kStatusOne,
                 RC_OK});
    // No credentials are sent; success also requires the address kTable has in the fleet,
    // 10.41.1.16.
    c.push_back({"GetServerAddress",
                 CMD_GET_ADDRESS,
                 {},
                 {},
                 [m](Vide_VID_Dll& e, const ProgressLink* l) {
                     uint8_t a[4] = {};
                     int rc = e.GetServerAddress(m, a, l);
                     bool right = a[0] == 10 && a[1] == 41 && a[2] == 1 && a[3] == 16;
                     return rc == 1 && !right ? -100 : rc;
                 },
                 RC_OK,
                 RC_FAILED,
                 kStatusZero,
                 RC_FAILED});
    // OpenUploadPort sends the port as the text "8099"; this form sends 8099 and the extra value 7
    // as little-endian integers.
    c.push_back(
        {"OpenUploadPortEx",
         CMD_OPEN_UPLOAD_EX,
         {ITEM_USER, ITEM_PASSWORD, ITEM_PORT, ITEM_PORT_VALUE},
         {{ITEM_PORT, IntHex(8099)}, {ITEM_PORT_VALUE, IntHex(7)}},
         [m](Vide_VID_Dll& e, const ProgressLink* l) { return e.OpenUploadPortEx(m, 8099, 7, l); },
         RC_REFUSED,
         RC_FAILED,
         kStatusZero,
         RC_FAILED});
    c.push_back({"RunRemoteCommand",
                 CMD_REMOTE_COMMAND,
                 {ITEM_USER, ITEM_PASSWORD, ITEM_COMMAND_LINE},
                 {{ITEM_COMMAND_LINE, TextHex("/bin/true")}},
                 [m](Vide_VID_Dll& e, const ProgressLink* l) {
                     return e.RunRemoteCommand(m, "/bin/true", l);
                 },
                 RC_REFUSED,
                 RC_FAILED,
                 kStatusZero,
                 RC_FAILED});
    // The mode name "STD" becomes a remote command line that touches a marker file, sent as
    // RunRemoteCommand sends its line.
    c.push_back(
        {"SetStandardMode",
         CMD_REMOTE_COMMAND,
         {ITEM_USER, ITEM_PASSWORD, ITEM_COMMAND_LINE},
         {{ITEM_COMMAND_LINE, TextHex("/bin/touch /mnt/DATA_ROOT/.std")}},
         [m](Vide_VID_Dll& e, const ProgressLink* l) { return e.SetStandardMode(m, "STD", l); },
         RC_REFUSED,
         RC_FAILED,
         kStatusZero,
         RC_FAILED});
    return c;
}

class RequestTable : public NetTest {};

// Each case runs four times, each after a Reset so no patch or stored password carries over: plain
// success, wrong stored password, item 255 = -1 on its command, then its header-status failure.
TEST_F(RequestTable, ItemsOnTheWireAndResultCodes) {
    for (const OpCase& op : Cases()) {
        SCOPED_TRACE(op.name);
        // Success, and what went out.
        Reset(kTable);
        EXPECT_EQ(op.run(engine(), &m_link), 1);
        auto rx = Received(kTable, op.command);
        // Exactly one datagram: a request answered on the first try is not repeated.
        ASSERT_EQ(rx.size(), 1u) << LogSummary();
        auto items = Items(rx[0]);
        std::vector<int> tags;
        for (auto& [tag, hex] : items) tags.push_back(tag);
        EXPECT_EQ(tags, op.tags);
        // Each listed value must match every item with its tag, and at least one such item must
        // exist.
        for (auto& [tag, hex] : op.values) {
            bool found = false;
            for (auto& it : items)
                if (it.first == tag) {
                    EXPECT_EQ(it.second, hex) << "item " << tag;
                    found = true;
                }
            EXPECT_TRUE(found) << "item " << tag;
        }

        Reset(kTable);
        engine().SetServerCredentials(kTable, "admin", "wrong");
        EXPECT_EQ(op.run(engine(), &m_link), op.refused) << "refused credentials";

        Reset(kTable);
        // Peer command overrides are keyed by the command number as a decimal string.
        Patch(kTable, {{"behaviour", {{"commands", {{std::to_string(op.command), kFail255}}}}}});
        EXPECT_EQ(op.run(engine(), &m_link), op.failed255) << "item 255 = -1";

        Reset(kTable);
        Patch(kTable,
              {{"behaviour", {{"commands", {{std::to_string(op.command), op.statusFailure}}}}}});
        EXPECT_EQ(op.run(engine(), &m_link), op.failedStatus)
            << "status failure " << op.statusFailure.dump();
    }
}

TEST_F(RequestTable, CommandLineTooLongForItsItemIsNotSent) {
    Reset(kTable);
    // 128 characters are refused with -1 before anything is sent, while 127 go through, so the
    // single logged command-200 datagram is the 127-character one.
    EXPECT_EQ(engine().RunRemoteCommand(kTable, std::string(128, 'x'), &m_link), -1);
    EXPECT_EQ(engine().RunRemoteCommand(kTable, std::string(127, 'x'), &m_link), 1);
    EXPECT_EQ(Received(kTable, 200).size(), 1u);
}

TEST_F(RequestTable, CancelledRequestSendsNothing) {
    Reset(kTable);
    // With cancel set beforehand, both calls return RC_CANCELLED, and the log checks below show
    // nothing reached the peer.
    m_cancel = 1;
    EXPECT_EQ(engine().SetServerName(kTable, "Never", &m_link), RC_CANCELLED);
    EXPECT_EQ(engine().SetupDisks(kTable, 2, &m_link), RC_CANCELLED);
    m_cancel = 0;
    EXPECT_TRUE(Received(kTable, 19).empty()) << LogSummary();
    EXPECT_TRUE(Received(kTable, 24).empty()) << LogSummary();
}

TEST_F(RequestTable, DiskInfoWithoutBlockIsAll255AndStatusComesFromItem255) {
    Reset(kTable);
    // Eight status values 0, 1, 2, 255, 0, 0, 0, 0 as the block.
    std::string block = IntHex(0) + IntHex(1) + IntHex(2) + IntHex(255) + IntHex(0) + IntHex(0) +
                        IntHex(0) + IntHex(0);
    Patch(kTable, {{"disks", {{"block_hex", block}, {"percent", 42}}}});
    int32_t v[10];
    int status = 0;
    // The eight block values fill v[0..7], the two slots past the block stay 255, and status comes
    // from the disks percent, 42.
    EXPECT_EQ(engine().GetDiskInfo(kTable, v, sizeof v, &status, &m_link), 1);
    EXPECT_EQ(std::vector<int32_t>(v, v + 10),
              (std::vector<int32_t>{0, 1, 2, 255, 0, 0, 0, 0, 255, 255}));
    EXPECT_EQ(status, 42);

    // Omitting item 37 from the reply leaves no block, so all ten slots are 255.
    Patch(kTable, {{"behaviour", {{"commands", {{"18", {{"omit_tags", {37}}}}}}}}});
    EXPECT_EQ(engine().GetDiskInfo(kTable, v, sizeof v, &status, &m_link), 1);
    EXPECT_EQ(std::vector<int32_t>(v, v + 10), std::vector<int32_t>(10, 255));
    // Without item 255 the header status is handed back.
    Patch(kTable, {{"behaviour", {{"commands", {{"18", {{"status", 3}, {"item255", nullptr}}}}}}}});
    EXPECT_EQ(engine().GetDiskInfo(kTable, v, sizeof v, &status, &m_link), 1);
    EXPECT_EQ(status, 3);
    // Reset does not touch the disks section, so this test removes it itself.
    Patch(kTable, {{"disks", nullptr}});
}

TEST_F(RequestTable, StatusValueComesBackInItem255) {
    Reset(kTable);
    // Reset clears the upload section, so the 57 set here cannot leak into later tests.
    Patch(kTable, {{"upload", {{"status_value", 57}}}});
    int32_t v = 0;
    EXPECT_EQ(engine().GetStatusValue(kTable, &v, &m_link), 1);
    EXPECT_EQ(v, 57);
    // Without the item the caller's value stays.
    Patch(kTable, {{"behaviour", {{"commands", {{"34", {{"item255", nullptr}}}}}}}});
    v = 1234;
    EXPECT_EQ(engine().GetStatusValue(kTable, &v, &m_link), 1);
    EXPECT_EQ(v, 1234);
}

TEST_F(RequestTable, ChangePasswordKeepsTheStoredPasswordOfAnotherUser) {
    Reset(kTable);
    // The stored record changes only when the changed account is the stored user, so "operator"
    // leaves the admin password in place.
    EXPECT_EQ(engine().ChangePassword(kTable, "operator", "pw2", &m_link), 1);
    EXPECT_STREQ(Record(kTable).AdminPassword, "admin");
    // The same account in another letter case takes the new password.
    Reset(kTable);
    EXPECT_EQ(engine().ChangePassword(kTable, "ADMIN", "pw3", &m_link), 1);
    EXPECT_STREQ(Record(kTable).AdminPassword, "pw3");
    // A refused change leaves it too.
    Reset(kTable);
    engine().SetServerCredentials(kTable, "admin", "wrong");
    EXPECT_EQ(engine().ChangePassword(kTable, "admin", "pw4", &m_link), -4);
    // After the refusal, the record still holds the password set by SetServerCredentials, not the
    // requested one.
    EXPECT_STREQ(Record(kTable).AdminPassword, "wrong");
}

TEST_F(RequestTable, UploadPortPreparesTheUpdateAreaOnNewServersOfOneModel) {
    Reset(kTable);
    // Firmware "4.2.0" with the last old build: the old command; the
    // preparation runs only for a server that is not set up yet.
    // Version "4.2.0" (the form with a text part after the minor number).
    Patch(kTable, {{"discovery",
                    {{"model", "NX-546"},
                     {"version_hex", "42fe300000000000"},
                     {"build", "20150824"},
                     {"initialized", 0},
                     {"protocol_version", 50397586}}}});
    // The announcement makes the engine rebuild the record from the patched discovery data; the
    // wait polls the stored model name for up to 3 s.
    peer().Control({{"op", "announce"}, {"mac", kTable}});
    ASSERT_TRUE(WaitFor([&] { return std::string(Record(kTable).ModelName) == "NX-546"; }, 3000));
    ASSERT_STREQ(Record(kTable).FirmwareVersion, "4.2.0");
    peer().ClearLog();
    // With this model, version and an uninitialised server, the port request uses command 27
    // rather than 45, along with two remote commands: one mounting a RAM disk on the update area,
    // one linking it.
    EXPECT_EQ(engine().OpenUploadPort(kTable, 8099, &m_link), 1);
    EXPECT_EQ(Received(kTable, 27).size(), 1u);
    EXPECT_EQ(Received(kTable, 45).size(), 0u);
    auto rx = Received(kTable, 200);
    ASSERT_EQ(rx.size(), 2u);
    EXPECT_EQ(Items(rx[0])[2].second,
              TextHex("/bin/mkdir -p /mnt/DATA_ROOT/update; /sbin/mke2fs /dev/ram2; /bin/mount "
                      "/dev/ram2 /mnt/DATA_ROOT/update"));
    EXPECT_EQ(Items(rx[1])[2].second, TextHex("/bin/ln -sf /mnt/DATA_ROOT/update /mnt/update"));
    // Closing the port (0) prepares nothing.
    EXPECT_EQ(engine().OpenUploadPort(kTable, 0, &m_link), 1);
    EXPECT_EQ(Received(kTable, 200).size(), 2u);

    // Sets kTable back to an initialised server with protocol 0x3000000, the value Fleet gave it,
    // and announces it so later tests see that record.
    Patch(kTable, {{"discovery",
                    {{"model", "NX-238"},
                     {"version_hex", "4203"},
                     {"build", "20160101"},
                     {"initialized", 1},
                     {"protocol_version", 0x3000000}}}});
    peer().Control({{"op", "announce"}, {"mac", kTable}});
    WaitFor([&] { return std::string(Record(kTable).ModelName) == "NX-238"; }, 3000);
}

// A silent server costs the whole schedule on every endpoint: three tries
// with growing waits on each. After the first pass every try moves on to the
// next endpoint, so the peer hears the tries that come round to its own
// network again. (The schedule's duration is measured in bench/.)
TEST_F(RequestTable, SilentServerCostsTheFullRetrySchedule) {
    Reset(kTable);
    // Only command 34 goes silent, so GetStatusValue never gets a reply.
    Patch(kTable, {{"behaviour", {{"commands", {{"34", {{"silent", true}}}}}}}});
    const int endpoints = engine().GetEndpointCount();
    // The record's socket index is the endpoint the first pass uses.
    const int first = Record(kTable).SocketIndex;
    size_t heard = 0;
    int index = first;
    // Counts the tries that land on the first endpoint: the first pass keeps all three there, and
    // later passes move on with each try. With 2 endpoints starting at 0 that is 3 + 1 = 4; with 3
    // endpoints it is 3 + 1 + 1 = 5.
    for (int pass = 0; pass < endpoints; ++pass) {
        for (int j = 0; j < 3; ++j) {
            if (pass > 0)
                index = (index + 1) % endpoints;
            if (index == first)
                ++heard;
        }
    }
    int32_t v = 0;
    // -3 comes after the last try of the last pass.
    EXPECT_EQ(engine().GetStatusValue(kTable, &v, &m_link), -3);
    auto rx = Received(kTable, 34);
    ASSERT_EQ(rx.size(), heard);
    // The first pass's waits grow from try to try.
    ASSERT_GE(rx.size(), 3u);
    // The first three datagrams heard are the first pass, all on one endpoint, so their spacing
    // shows the growing waits.
    double gap1 = rx[1]["t"].get<double>() - rx[0]["t"].get<double>();
    double gap2 = rx[2]["t"].get<double>() - rx[1]["t"].get<double>();
    EXPECT_LT(gap1, gap2);
    for (const auto& r : rx) EXPECT_EQ(r["seq"], rx[0]["seq"]) << "a retry repeats the request";
}

}  // namespace
}  // namespace px::test
