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
const Json kStatusOne = {{"status", 1}, {"item255", nullptr}};
const Json kStatusZero = {{"status", 0}, {"item255", nullptr}};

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

std::vector<OpCase> Cases() {
    const char* m = kTable;
    const std::string admin = TextHex("admin");
    std::vector<OpCase> c;
    c.push_back({"CheckLogin",
                 3,
                 {11, 10},
                 {{11, admin}, {10, admin}},
                 [m](Vide_VID_Dll& e, const ProgressLink*) { return e.CheckLogin(m); },
                 -4,
                 1,
                 kStatusOne,
                 -4});
    c.push_back({"GetServerDetails",
                 5,
                 {},
                 {},
                 [m](Vide_VID_Dll& e, const ProgressLink* l) {
                     uint8_t buf[kMaxDatagramSize];
                     int len = 0;
                     int rc = e.GetServerDetails(m, buf, 64, &len, l);
                     // Cut to the caller's size.
                     return rc == 1 && (len < kHeaderSize || len > 64) ? -100 : rc;
                 },
                 1,
                 1,
                 kStatusOne,
                 1});
    c.push_back(
        {"SendHostName",
         17,
         {5, 11, 10},
         {{5, TextHex("ws-host")}},
         [m](Vide_VID_Dll& e, const ProgressLink* l) { return e.SendHostName(m, "ws-host", l); },
         -4,
         -6,
         kStatusOne,
         -6});
    c.push_back({"SetServerFlag",
                 18,
                 {11, 10, 32},
                 {{32, IntHex(1)}},
                 [m](Vide_VID_Dll& e, const ProgressLink* l) { return e.SetServerFlag(m, 1, l); },
                 1,
                 1,
                 kStatusOne,
                 1});
    c.push_back({"GetDiskInfo",
                 18,
                 {11, 10},
                 {{11, admin}},
                 [m](Vide_VID_Dll& e, const ProgressLink* l) {
                     int32_t v[10];
                     int status = 99;
                     int rc = e.GetDiskInfo(m, v, sizeof v, &status, l);
                     return rc == 1 && (v[8] != 255 || v[9] != 255) ? -100 : rc;
                 },
                 1,
                 1,
                 kStatusOne,
                 1});
    c.push_back(
        {"SetServerName",
         19,
         {11, 10, 1},
         {{1, TextHex("NAS-NEW")}},
         [m](Vide_VID_Dll& e, const ProgressLink* l) { return e.SetServerName(m, "NAS-NEW", l); },
         -4,
         -6,
         kStatusZero,
         -6});
    c.push_back({"ChangePassword",
                 20,
                 {11, 10, 51, 52},
                 {{11, admin}, {10, TextHex("secret")}, {51, admin}, {52, admin}},
                 [m](Vide_VID_Dll& e, const ProgressLink* l) {
                     return e.ChangePassword(m, "admin", "secret", l);
                 },
                 -4,
                 -6,
                 kStatusZero,
                 -6});
    c.push_back({"SetDateTime by hand",
                 21,
                 {33, 3, 4, 42, 11, 10},
                 {{33, IntHex(4)},
                  {3, TextHex("12312024")},
                  {4, TextHex("235959")},
                  {42, TextHex("FALSE")}},
                 [m](Vide_VID_Dll& e, const ProgressLink* l) {
                     return e.SetDateTime(m, 4, true, "12312024", "235959", false, "", l);
                 },
                 -4,
                 -6,
                 kStatusZero,
                 -6});
    c.push_back({"SetDateTime by time server",
                 21,
                 {33, 42, 49, 11, 10},
                 {{42, TextHex("TRUE")}, {49, TextHex("pool.test")}},
                 [m](Vide_VID_Dll& e, const ProgressLink* l) {
                     return e.SetDateTime(m, 2, false, "", "", true, "pool.test", l);
                 },
                 -4,
                 -6,
                 kStatusZero,
                 -6});
    c.push_back(
        {"SetLanguage",
         22,
         {11, 10, 35},
         {{35, TextHex("cp850")}},
         [m](Vide_VID_Dll& e, const ProgressLink* l) { return e.SetLanguage(m, "cp850", l); },
         -4,
         -6,
         kStatusZero,
         -6});
    c.push_back({"SetNetwork single fixed",
                 23,
                 {8, 5, 7, 6, 452, 43, 44, 11, 10},
                 {{8, "02"},
                  {5, "0a291010"},
                  {7, "ffff0000"},
                  {6, "0a290002"},
                  {452, IntHex(0)},
                  {43, "0a290002"}},
                 [m](Vide_VID_Dll& e, const ProgressLink* l) {
                     NetworkSingle n;
                     n.iface = Fixed(10, 41, 16, 16);
                     n.dns1[0] = 10, n.dns1[1] = 41, n.dns1[3] = 2;
                     return e.SetNetwork(m, n, l);
                 },
                 -4,
                 -6,
                 kStatusZero,
                 -6});
    c.push_back({"SetNetwork single DHCP",
                 23,
                 {8, 452, 11, 10},
                 {{8, "01"}, {452, IntHex(1)}},
                 [m](Vide_VID_Dll& e, const ProgressLink* l) {
                     NetworkSingle n;
                     n.dnsMode = 1;
                     return e.SetNetwork(m, n, l);
                 },
                 -4,
                 -6,
                 kStatusZero,
                 -6});
    c.push_back({"SetNetwork several interfaces",
                 23,
                 {71, 74, 75, 8, 5, 7, 6, 26, 180, 150, 170, 160, 43, 44, 11, 10},
                 {{71, IntHex(14)}, {74, "01000000"}, {26, "01"}, {180, "02"}, {150, "0a291011"}},
                 [m](Vide_VID_Dll& e, const ProgressLink* l) {
                     NetworkMulti n;
                     n.interfaceMode = 14;
                     n.modeParam[0] = 1;
                     n.interfaces = {Fixed(10, 41, 16, 16), NetInterface(),
                                     Fixed(10, 41, 16, 17)};
                     return e.SetNetwork(m, n, l);
                 },
                 -4,
                 -6,
                 kStatusZero,
                 -6});
    c.push_back({"SetNetwork interface records",
                 23,
                 {75, 452, 43, 44, 11, 10, 400, 401, 453, 402, 403},
                 {{400, IntHex(1)}, {401, IntHex(2)}, {453, IntHex(7)}},
                 [m](Vide_VID_Dll& e, const ProgressLink* l) {
                     NetworkRecords n;
                     n.modeValue = 7;
                     std::vector<uint8_t> rec(48, 0);
                     memcpy(rec.data(), "eth0", 4);
                     rec[35] = 10, rec[36] = 41, rec[37] = 16, rec[38] = 16;
                     n.records = {rec, std::vector<uint8_t>(20, 0)};  // short one is padded
                     return e.SetNetwork(m, n, l);
                 },
                 1,
                 1,
                 kStatusZero,
                 1});
    c.push_back({"SetupDisks",
                 24,
                 {34, 11, 10},
                 {{34, IntHex(3)}},
                 [m](Vide_VID_Dll& e, const ProgressLink* l) { return e.SetupDisks(m, 3, l); },
                 -4,
                 -6,
                 kStatusOne,
                 -6});
    c.push_back(
        {"RestartServer",
         25,
         {11, 10, 32},
         {{32, IntHex(1)}},
         [m](Vide_VID_Dll& e, const ProgressLink* l) { return e.RestartServer(m, 0, true, l); },
         -4,
         -6,
         kStatusOne,
         -6});
    c.push_back({"ShutdownServer",
                 25,
                 {11, 10, 50},
                 {{50, IntHex(1)}},
                 [m](Vide_VID_Dll& e, const ProgressLink* l) { return e.ShutdownServer(m, l); },
                 -4,
                 -6,
                 kStatusOne,
                 -6});
    // Firmware "4.23" compares above "4.2.0": the newer command.
    c.push_back(
        {"OpenUploadPort",
         45,
         {11, 10, 53},
         {{53, TextHex("8099")}},
         [m](Vide_VID_Dll& e, const ProgressLink* l) { return e.OpenUploadPort(m, 8099, l); },
         -4,
         -6,
         kStatusZero,
         -6});
    c.push_back({"SetServerAddress",
                 33,
                 {11, 10, 5},
                 {{5, TextHex("10.41.1.16")}},
                 [m](Vide_VID_Dll& e, const ProgressLink* l) {
                     return e.SetServerAddress(m, "10.41.1.16", l);
                 },
                 -4,
                 -6,
                 kStatusZero,
                 -6});
    c.push_back({"GetStatusValue",
                 34,
                 {11, 10},
                 {},
                 [m](Vide_VID_Dll& e, const ProgressLink* l) {
                     int32_t v = 0;
                     return e.GetStatusValue(m, &v, l);
                 },
                 -4,
                 1,
                 kStatusOne,
                 1});
    c.push_back({"GetServerAddress",
                 35,
                 {},
                 {},
                 [m](Vide_VID_Dll& e, const ProgressLink* l) {
                     uint8_t a[4] = {};
                     int rc = e.GetServerAddress(m, a, l);
                     bool right = a[0] == 10 && a[1] == 41 && a[2] == 1 && a[3] == 16;
                     return rc == 1 && !right ? -100 : rc;
                 },
                 1,
                 -6,
                 kStatusZero,
                 -6});
    c.push_back(
        {"OpenUploadPortEx",
         41,
         {11, 10, 53, 103},
         {{53, IntHex(8099)}, {103, IntHex(7)}},
         [m](Vide_VID_Dll& e, const ProgressLink* l) { return e.OpenUploadPortEx(m, 8099, 7, l); },
         -4,
         -6,
         kStatusZero,
         -6});
    c.push_back({"RunRemoteCommand",
                 200,
                 {11, 10, 200},
                 {{200, TextHex("/bin/true")}},
                 [m](Vide_VID_Dll& e, const ProgressLink* l) {
                     return e.RunRemoteCommand(m, "/bin/true", l);
                 },
                 -4,
                 -6,
                 kStatusZero,
                 -6});
    c.push_back(
        {"SetStandardMode",
         200,
         {11, 10, 200},
         {{200, TextHex("/bin/touch /mnt/DATA_ROOT/.std")}},
         [m](Vide_VID_Dll& e, const ProgressLink* l) { return e.SetStandardMode(m, "STD", l); },
         -4,
         -6,
         kStatusZero,
         -6});
    return c;
}

class RequestTable : public NetTest {};

TEST_F(RequestTable, ItemsOnTheWireAndResultCodes) {
    for (const OpCase& op : Cases()) {
        SCOPED_TRACE(op.name);
        // Success, and what went out.
        Reset(kTable);
        EXPECT_EQ(op.run(engine(), &m_link), 1);
        auto rx = Received(kTable, op.command);
        ASSERT_EQ(rx.size(), 1u) << LogSummary();
        auto items = Items(rx[0]);
        std::vector<int> tags;
        for (auto& [tag, hex] : items) tags.push_back(tag);
        EXPECT_EQ(tags, op.tags);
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
    EXPECT_EQ(engine().RunRemoteCommand(kTable, std::string(128, 'x'), &m_link), -1);
    EXPECT_EQ(engine().RunRemoteCommand(kTable, std::string(127, 'x'), &m_link), 1);
    EXPECT_EQ(Received(kTable, 200).size(), 1u);
}

TEST_F(RequestTable, DiskInfoWithoutBlockIsAll255AndStatusComesFromItem255) {
    Reset(kTable);
    // Eight status values 0, 1, 2, 255, 0, 0, 0, 0 as the block.
    std::string block = IntHex(0) + IntHex(1) + IntHex(2) + IntHex(255) + IntHex(0) + IntHex(0) +
                        IntHex(0) + IntHex(0);
    Patch(kTable, {{"disks", {{"block_hex", block}, {"percent", 42}}}});
    int32_t v[10];
    int status = 0;
    EXPECT_EQ(engine().GetDiskInfo(kTable, v, sizeof v, &status, &m_link), 1);
    EXPECT_EQ(std::vector<int32_t>(v, v + 10),
              (std::vector<int32_t>{0, 1, 2, 255, 0, 0, 0, 0, 255, 255}));
    EXPECT_EQ(status, 42);

    Patch(kTable, {{"behaviour", {{"commands", {{"18", {{"omit_tags", {37}}}}}}}}});
    EXPECT_EQ(engine().GetDiskInfo(kTable, v, sizeof v, &status, &m_link), 1);
    EXPECT_EQ(std::vector<int32_t>(v, v + 10), std::vector<int32_t>(10, 255));
    // Without item 255 the header status is handed back.
    Patch(kTable, {{"behaviour", {{"commands", {{"18", {{"status", 3}, {"item255", nullptr}}}}}}}});
    EXPECT_EQ(engine().GetDiskInfo(kTable, v, sizeof v, &status, &m_link), 1);
    EXPECT_EQ(status, 3);
    Patch(kTable, {{"disks", nullptr}});
}

TEST_F(RequestTable, StatusValueComesBackInItem255) {
    Reset(kTable);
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
    peer().Control({{"op", "announce"}, {"mac", kTable}});
    ASSERT_TRUE(WaitFor([&] { return std::string(Record(kTable).ModelName) == "NX-546"; }, 3000));
    ASSERT_STREQ(Record(kTable).FirmwareVersion, "4.2.0");
    peer().ClearLog();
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
    Patch(kTable, {{"behaviour", {{"commands", {{"34", {{"silent", true}}}}}}}});
    const int endpoints = engine().GetEndpointCount();
    const int first = Record(kTable).SocketIndex;
    size_t heard = 0;
    int index = first;
    for (int pass = 0; pass < endpoints; ++pass) {
        for (int j = 0; j < 3; ++j) {
            if (pass > 0)
                index = (index + 1) % endpoints;
            if (index == first)
                ++heard;
        }
    }
    int32_t v = 0;
    EXPECT_EQ(engine().GetStatusValue(kTable, &v, &m_link), -3);
    auto rx = Received(kTable, 34);
    ASSERT_EQ(rx.size(), heard);
    // The first pass's waits grow from try to try.
    ASSERT_GE(rx.size(), 3u);
    double gap1 = rx[1]["t"].get<double>() - rx[0]["t"].get<double>();
    double gap2 = rx[2]["t"].get<double>() - rx[1]["t"].get<double>();
    EXPECT_LT(gap1, gap2);
    for (const auto& r : rx) EXPECT_EQ(r["seq"], rx[0]["seq"]) << "a retry repeats the request";
}

}  // namespace
}  // namespace px::test
