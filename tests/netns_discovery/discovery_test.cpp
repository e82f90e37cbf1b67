// Discovery end to end: the request on the wire, records built from the
// fleet's replies, refreshes, details requests, datagrams to drop, and a
// workstation on two networks.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "fixture.h"

namespace px {
namespace {

using test::PeerProcess;
using test::WaitFor;

// Exact bytes of a discovery broadcast, written as the hex text that the peer logs for each
// received datagram, so the comparison is plain string equality.
const char kDiscoveryHex[] = "000000000000436c0000010000002504";

// Refresh must drop every listed record, send the discovery request exactly three times at
// widening intervals, and then list only the servers that answer.
TEST_F(EngineTest, RefreshClearsTheListAndBroadcastsThreeTimes) {
    PeerProcess peer(1);
    ASSERT_NO_FATAL_FAILURE(
        StartPeer(peer, Fleet({CompleteServer("00-1B-2C-00-00-01", "10.41.1.1", "NAS-01")})));
    // No peer answers for this MAC, so its absence after Refresh shows that the list was emptied
    // rather than merged with the new replies.
    SERVER_NODE stale{};
    std::strcpy(stale.MacText, "02-00-00-00-00-77");
    m_engine.Servers().AddServer(stale);

    m_engine.Refresh();
    // Waits up to 3000 ms for the three broadcasts to reach the peer on LAN 1.
    ASSERT_TRUE(WaitFor([&] { return peer.Received(1).size() >= 3; }, 3000));
    // A fourth broadcast, if one were sent, would show up in the peer log during this pause and
    // fail the count below.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // no fourth one
    auto rx = peer.Received(1);
    ASSERT_EQ(rx.size(), 3u);
    for (const auto& e : rx) {
        EXPECT_EQ(e["hex"], kDiscoveryHex);
        // Each broadcast leaves from the workstation's address on LAN 1 and from port 8097, the
        // same port that the replies then reach.
        EXPECT_EQ(e["src"], test::EnvOr("PX_WS_IP1") + ":8097");
    }
    // Offsets are taken from the first broadcast using the peer's timestamps in seconds; the
    // windows accept a second send after about 0.15 to 0.5 s and a third after about 0.55 to 1.0
    // s.
    double second = rx[1]["t"].get<double>() - rx[0]["t"].get<double>();
    double third = rx[2]["t"].get<double>() - rx[0]["t"].get<double>();
    EXPECT_GT(second, 0.15);
    EXPECT_LT(second, 0.5);
    EXPECT_GT(third, 0.55);
    EXPECT_LT(third, 1.0);

    // After the refresh only the one peer server is listed, and the stale MAC no longer resolves
    // to an index.
    ASSERT_TRUE(WaitServers(1));
    EXPECT_EQ(m_engine.GetServerCount(), 1);
    EXPECT_LT(m_engine.FindServerIndex("02-00-00-00-00-77"), 0);
}

// Expected record of one fleet entry.
struct RecordCase {
    json server;
    std::string name, version, build, model, internalModel, displayModel, adminUser, cloud;
    // Expected numeric fields of the stored record; regionCode is what the record holds, not the
    // region value sent by the peer.
    int initialized, webPort, nicCount, ftpPort, protocolVersion, regionCode;
    // Expected text of each MacAddress slot, in slot order; slots past the end of this list are
    // not checked.
    std::vector<std::string> macSlots;
    // The version and model strings that the server callback receives, which can differ from the
    // record's own fields.
    std::string shownVersion, shownModel;
};

TEST_F(EngineTest, FleetFoundWithEveryField) {
    // The expected values show how a reply is turned into a record. Version "4203" with region
    // 1003 becomes "4.23.EUR" with RegionCode 3, and the shown version adds the build in
    // parentheses. A missing cloud name is reported as "--", and the model passed to the callback
    // prefers the display model when there is one.
    const std::vector<RecordCase> cases = {
        {FleetServer("00-1B-2C-00-00-01", "10.41.1.1",
                     {{"name", "NAS-01"},
                      {"version_hex", "4203"},
                      {"product_line", "Storage"},
                      {"admin_user", "admin"},
                      {"mac1", "00-1B-2C-00-00-01"},
                      {"mac2", "00-1B-2C-00-00-02"},
                      {"initialized", 1},
                      {"model", "NX-238"},
                      {"internal_model", "NX-238i"},
                      {"build", "20160101"},
                      {"web_port", 8080},
                      {"nic_count", 2},
                      {"ftp_port", 2121},
                      {"display_model", "NX-238 Pro"},
                      {"protocol_version", 50331648},
                      {"cloud_name", "home-cloud"},
                      {"region", 1003}}),
         "NAS-01",
         "4.23.EUR",
         "20160101",
         "NX-238",
         "NX-238i",
         "NX-238 Pro",
         "admin",
         "home-cloud",
         1,
         8080,
         2,
         2121,
         50331648,
         3,
         {"00-1B-2C-00-00-01", "00-1B-2C-00-00-02"},
         "4.23.EUR (20160101)",
         "NX-238 Pro"},
        // Agent code 1 and an 8-byte version; the product line names the recorder.
        {FleetServer("00-1B-2C-00-00-10", "10.41.1.2",
                     {{"name", "Rec"},
                      {"version_hex", "4203626574610000"},
                      {"product_line", "kestrom"},
                      {"model", "NX-138"},
                      {"initialized", 0},
                      {"tag255", 0}},
                     {{"agent", 1}}),
         "Rec",
         "w4.23beta",
         "",
         "Kestrom",
         "",
         "",
         "",
         "--",
         0,
         0,
         1,
         0,
         0x2000000,
         0,
         {"00-1B-2C-00-00-10"},
         "w4.23beta",
         "Kestrom"},
        // Answers to the sender only; web port forced for this model.
        {FleetServer("00-1B-2C-00-00-20", "10.41.1.3",
                     {{"name", "Tav"},
                      {"version_hex", "38FE"},
                      {"model", "Tavlin"},
                      {"web_port", 8000},
                      {"nic_count", 3},
                      {"mac1", "00-1B-2C-00-00-20"},
                      {"mac2", "00-1B-2C-00-00-21"},
                      {"extra_macs", {"00-1B-2C-00-00-22"}},
                      {"cloud_name", ""},
                      {"region", 1006}},
                     {{"reply_to", "unicast"}}),
         "Tav",
         "3.8.USA",
         "",
         "Tavlin",
         "",
         "",
         "",
         "--",
         1,
         80,
         3,
         0,
         0,
         6,
         {"00-1B-2C-00-00-20", "00-1B-2C-00-00-21", "00-1B-2C-00-00-22"},
         "3.8.USA",
         "Tavlin"},
    };
    // All three servers are described to a single peer on LAN 1, in the same order as the cases.
    std::vector<json> servers;
    for (const auto& c : cases) servers.push_back(c.server);
    PeerProcess peer(1);
    ASSERT_NO_FATAL_FAILURE(StartPeer(peer, Fleet(servers)));

    m_engine.Refresh();
    // Each case must produce its own record, so the wait is for the full count.
    ASSERT_TRUE(WaitServers(static_cast<int>(cases.size())));
    // Every record, including the one that answers by unicast, must be bound to the endpoint on
    // ws1, because that is the only LAN with servers.
    const int ws1 = EndpointOf("ws1");
    for (const auto& c : cases) {
        std::string mac = c.server["mac"];
        SCOPED_TRACE(mac);
        // Zero-initialised so that a failed lookup leaves empty strings and zeros instead of stack
        // garbage.
        SERVER_NODE n{};
        ASSERT_GE(m_engine.FindServer(mac.c_str(), &n), 0);
        EXPECT_STREQ(n.MacText, mac.c_str());
        EXPECT_EQ(FormatIp(n.IpAddress), c.server["ip"].get<std::string>());
        EXPECT_STREQ(n.ServerName, c.name.c_str());
        EXPECT_STREQ(n.FirmwareVersion, c.version.c_str());
        EXPECT_STREQ(n.FirmwareBuild, c.build.c_str());
        EXPECT_STREQ(n.ModelName, c.model.c_str());
        EXPECT_STREQ(n.InternalModel, c.internalModel.c_str());
        EXPECT_STREQ(n.DisplayModel, c.displayModel.c_str());
        EXPECT_STREQ(n.AdminUser, c.adminUser.c_str());
        // The password never comes from a reply; it stays empty until credentials are set.
        EXPECT_STREQ(n.AdminPassword, "");
        EXPECT_STREQ(n.CloudDeviceName, c.cloud.c_str());
        EXPECT_EQ(n.Initialized, c.initialized);
        EXPECT_EQ(n.WebPort, c.webPort);
        EXPECT_EQ(n.NicCount, c.nicCount);
        EXPECT_EQ(n.FtpPort, c.ftpPort);
        EXPECT_EQ(n.ProtocolVersion, c.protocolVersion);
        EXPECT_EQ(n.RegionCode, c.regionCode);
        // For the third case the extra_macs entry fills slot 2, after mac1 and mac2.
        for (size_t i = 0; i < c.macSlots.size(); ++i)
            EXPECT_EQ(FormatMacText(n.MacAddress[i]), c.macSlots[i]) << "slot " << i;
        // PacketHeader holds the MAC of the reply's header, which is formatted the same way as
        // MacText.
        EXPECT_EQ(FormatMacText(n.PacketHeader), mac);
        // A record built from a complete reply starts numbering at 1, has no request outstanding,
        // and is marked as reported.
        EXPECT_EQ(n.Sequence, 1);
        EXPECT_EQ(n.AwaitingReply, 0);
        EXPECT_EQ(n.Reported, 1);
        EXPECT_EQ(n.SocketIndex, ws1);

        // A server may be reported once for each of the three broadcasts, so only the most recent
        // event is checked.
        auto events = m_recorder.EventsFor(mac);
        ASSERT_FALSE(events.empty());
        const auto& e = events.back();
        EXPECT_STREQ(e.node.ServerName, c.name.c_str());
        EXPECT_EQ(e.address, c.server["ip"].get<std::string>());
        EXPECT_EQ(e.version, c.shownVersion);
        EXPECT_EQ(e.model, c.shownModel);
        EXPECT_EQ(e.cloud, c.cloud);
        EXPECT_EQ(e.extra, "");
    }
    EXPECT_EQ(m_engine.GetServerCount(), static_cast<int>(cases.size()));
    // Command 5 is the details request; with complete replies the peer must never receive one.
    EXPECT_TRUE(peer.Received(5).empty()) << "complete records need no details request";
}

// A later reply for a known MAC must overwrite the record in its existing slot while keeping the
// password that was set locally.
TEST_F(EngineTest, SecondReplyUpdatesInPlaceAndKeepsThePassword) {
    const std::string mac = "00-1B-2C-00-00-31";
    PeerProcess peer(1);
    ASSERT_NO_FATAL_FAILURE(
        StartPeer(peer, Fleet({CompleteServer("00-1B-2C-00-00-30", "10.41.1.10", "First"),
                               CompleteServer(mac, "10.41.1.11", "Second")})));
    m_engine.Refresh();
    ASSERT_TRUE(WaitServers(2));
    // The index is kept to prove that the second reply updates this slot instead of appending a
    // new one.
    int index = m_engine.FindServerIndex(mac.c_str());
    ASSERT_GE(index, 0);
    // Any letter case names the server.
    ASSERT_EQ(m_engine.SetServerCredentials("00-1b-2c-00-00-31", "admin", "s3cret"), index);

    // Patch changes what the peer answers for this MAC from now on; "ok" in its response confirms
    // that the change took effect.
    ASSERT_TRUE(
        peer.Patch(mac, {{"discovery", {{"name", "Renamed"}, {"admin_user", "root"}}}})["ok"]);
    // A single discovery is sent instead of Refresh, so the list is not emptied and the stored
    // password has a chance to survive.
    m_engine.SendDiscovery();
    // Node returns an empty record while the MAC is unknown, so the check stays false until the
    // renamed reply is processed.
    ASSERT_TRUE(WaitFor([&] { return std::string(Node(mac).ServerName) == "Renamed"; }, 3000));
    SERVER_NODE n = Node(mac);
    EXPECT_EQ(m_engine.GetServerCount(), 2);
    EXPECT_EQ(m_engine.FindServerIndex(mac.c_str()), index);
    // The admin user is overwritten by the reply's value, but the password set earlier survives
    // the update.
    EXPECT_STREQ(n.AdminPassword, "s3cret");
    EXPECT_STREQ(n.AdminUser, "root");
    EXPECT_EQ(m_recorder.EventsFor(mac).back().node.ServerName, std::string("Renamed"));
}

// A reply that lacks model and version data triggers exactly one details request, and the details
// reply fills in the missing fields.
TEST_F(EngineTest, IncompleteRecordIsCompletedByADetailsRequest) {
    const std::string mac = "00-1B-2C-00-00-40";
    // Without a model or version this reply leaves the record incomplete; the "details" keys are
    // what the peer answers to command 5.
    json server = FleetServer(mac, "10.41.1.20", {{"name", "Fresh"}, {"initialized", 0}});
    server["details"] = {{"model", "NX-146"},
                         {"version_hex", "4203"},
                         {"internal_model", "NX-146"},
                         {"display_model", "NX-146 Mini"}};
    PeerProcess peer(1);
    ASSERT_NO_FATAL_FAILURE(StartPeer(peer, Fleet({server})));

    m_engine.Refresh();
    // The first discovery reply asks for details; the later ones are
    // completed from the details reply instead of asking again.
    ASSERT_TRUE(WaitFor([&] { return peer.Received(1).size() >= 3; }, 4000));
    ASSERT_TRUE(WaitFor([&] { return std::string(Node(mac).ModelName) == "NX-146"; }, 2000));
    // A second details request, if one were sent, would reach the peer log during this pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    auto requests = peer.Received(5);
    ASSERT_EQ(requests.size(), 1u);
    for (const auto& r : requests) {
        EXPECT_EQ(r["mac"], mac);
        EXPECT_EQ(r["origin"], "Cl");
        // The details request carries sequence 2, one above the 1 that a freshly built record
        // starts with.
        EXPECT_EQ(r["seq"], 2);
        EXPECT_EQ(r["cmd"], 5);
        EXPECT_EQ(r["status"], 0);
        // The agent value echoes the default set by FleetServer for every fleet entry.
        EXPECT_EQ(r["agent"], 1061);
        EXPECT_EQ(r["len"], 16);
    }
    SERVER_NODE n = Node(mac);
    EXPECT_STREQ(n.FirmwareVersion, "4.23");
    EXPECT_STREQ(n.DisplayModel, "NX-146 Mini");
    EXPECT_STREQ(n.InternalModel, "NX-146");
    EXPECT_EQ(n.AwaitingReply, 0);
    // The last discovery reply rebuilt the record: its numbering starts
    // again as for a server that answers completely.
    EXPECT_EQ(n.Sequence, 1);
    const auto last = m_recorder.EventsFor(mac).back();  // a copy: the list is a temporary
    EXPECT_EQ(last.version, "4.23");
    EXPECT_EQ(last.model, "NX-146 Mini");
    // This server gives no cloud name, so the callback receives "--".
    EXPECT_EQ(last.cloud, "--");
}

// A reply larger than the reply buffer is kept only up to its first 4096 bytes.
TEST_F(EngineTest, LongReplyIsCutTo4096Bytes) {
    const std::string mac = "00-1B-2C-00-00-45";
    json server = CompleteServer(mac, "10.41.1.25", "Verbose");
    json raw = json::array();
    // Each item's 500 hex digits decode to 250 bytes, so the 20 items carry 5000 bytes, enough to
    // overflow 4096.
    for (int i = 0; i < 20; ++i) raw.push_back({{"tag", 99}, {"hex", std::string(500, 'a')}});
    server["details"] = {{"raw_items", raw}};  // about 5 KiB of items
    PeerProcess peer(1);
    ASSERT_NO_FATAL_FAILURE(StartPeer(peer, Fleet({server})));
    m_engine.Refresh();
    ASSERT_TRUE(WaitServers(1));

    ProgressLink link;
    // A single try with a 2000 ms wait; RC_OK shows that the oversized reply is still accepted.
    ASSERT_EQ(m_engine.Transact(mac.c_str(), m_engine.FindServerIndex(mac.c_str()), CMD_DETAILS,
                                nullptr, &link, 2000, 1, 0),
              RC_OK);
    auto sent = peer.Sent(CMD_DETAILS);
    ASSERT_EQ(sent.size(), 1u);
    // The peer's Sent log holds the whole datagram, which must be longer than 4096 bytes for the
    // cut to be visible.
    std::vector<uint8_t> full = test::FromHex(sent[0]["hex"]);
    ASSERT_GT(full.size(), 4096u);
    std::vector<uint8_t> reply = m_engine.GetReplyBuffer();
    ASSERT_EQ(reply.size(), 4096u);
    // The kept bytes must be an exact prefix of what the peer sent, not a tail or a mix.
    EXPECT_TRUE(std::equal(reply.begin(), reply.end(), full.begin()));
}

// A socket on the workstation's own address and interface, for sending a
// reply that looks like a server's.
int OwnSocket(const std::string& ip, const char* ifname, int port) {
    // SOCK_CLOEXEC keeps the descriptor out of any child process, such as a peer process started
    // later.
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    ::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, ifname, static_cast<socklen_t>(strlen(ifname)));
    // A 200 ms receive timeout makes recvfrom return -1 instead of blocking forever when nothing
    // arrives.
    timeval tv{0, 200000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, ip.c_str(), &sa.sin_addr);
    // On a failed bind the socket is closed and -1 is returned, which the callers assert against.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Malformed replies and a reply sent from this computer's own address must never create records or
// callback events.
TEST_F(EngineTest, DropsJunkAndThisComputersOwnDatagrams) {
    const std::string mac = "00-1B-2C-00-00-50";
    json server = CompleteServer(mac, "10.41.1.30", "Noisy");
    // Before each real reply the peer sends three junk datagrams, one of each listed kind.
    server["behaviour"] = {{"junk_replies", {"cl_origin", "zero_mac", "short"}}};
    PeerProcess peer(1);
    ASSERT_NO_FATAL_FAILURE(StartPeer(peer, Fleet({server})));

    m_engine.Refresh();
    ASSERT_TRUE(WaitServers(1));
    // Real replies are the discovery replies that the peer logged without a note; junk entries
    // carry one.
    auto realReplies = [&] {
        int n = 0;
        for (const auto& e : peer.Sent(1))
            if (e["note"].is_null()) ++n;
        return n;
    };
    // One real reply is expected per broadcast, three in all.
    ASSERT_TRUE(WaitFor([&] { return realReplies() == 3; }, 3000));
    ASSERT_TRUE(
        WaitFor([&] { return static_cast<int>(m_recorder.EventsFor(mac).size()) >= 3; }, 2000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int junk = 0;
    for (const auto& e : peer.Log())
        if (e["dir"] == "tx" && e["note"].is_string() &&
            e["note"].get<std::string>().rfind("junk", 0) == 0)
            ++junk;
    // Three junk datagrams before each of three replies gives 9.
    EXPECT_EQ(junk, 9) << "the peer sent three junk datagrams before each reply";
    // Events are counted across all MACs, so any junk that reached the callback would raise this
    // count.
    EXPECT_EQ(m_recorder.Events().size(), 3u) << "only the real replies are reported";
    EXPECT_EQ(m_engine.GetServerCount(), 1);
    EXPECT_LT(m_engine.FindServerIndex("00-00-00-00-00-00"), 0);

    // A reply-shaped datagram broadcast from this computer's own address
    // reaches the port (shown by a second socket) but never the list.
    const std::string own = test::EnvOr("PX_WS_IP1");
    // The probe listens on port 8097 on ws1 alongside the engine, to prove that the self-sent
    // broadcast really arrives there.
    int probe = OwnSocket("0.0.0.0", "ws1", 8097);
    // Port 0 lets the kernel pick the source port, while binding to the own address makes this
    // computer the sender.
    int sender = OwnSocket(own, "ws1", 0);
    ASSERT_GE(probe, 0);
    ASSERT_GE(sender, 0);
    uint8_t header[8] = {0x02, 0, 0, 0, 0, 0x99, 'S', 'v'};
    uint8_t payload[] = {1,   5,   'S', 'e', 'l', 'f', 0, 40, 7,    'N',
                         'X', '-', '2', '3', '8', 0,   2, 2,  0x42, 0x03};
    // BuildPacket writes into this 64-byte buffer and returns the number of bytes used, which is
    // the length sent.
    uint8_t datagram[64];
    int len = BuildPacket(datagram, sizeof datagram, header, CMD_DISCOVERY, 1, 0, payload,
                          sizeof payload);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(8097);
    // The limited broadcast goes out on ws1 because the socket is bound to that device.
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    ASSERT_EQ(::sendto(sender, datagram, static_cast<size_t>(len), 0,
                       reinterpret_cast<sockaddr*>(&to), sizeof to),
              len);
    bool seen = false;
    // Up to 20 reads, each ending after at most 200 ms; unrelated datagrams are skipped, and a
    // timeout ends the loop.
    for (int i = 0; i < 20 && !seen; ++i) {
        uint8_t buf[256];
        sockaddr_in from{};
        socklen_t fl = sizeof from;
        ssize_t n = ::recvfrom(probe, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
        if (n < 0) break;
        seen = n == len && std::memcmp(buf, datagram, static_cast<size_t>(len)) == 0;
    }
    ::close(probe);
    ::close(sender);
    ASSERT_TRUE(seen) << "the own broadcast did not come back to port 8097";
    // This pause gives the engine time to handle its copy of the datagram before the list is
    // checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // No record may appear for the MAC carried in the self-sent header.
    EXPECT_LT(m_engine.FindServerIndex("02-00-00-00-00-99"), 0);
    EXPECT_EQ(m_engine.GetServerCount(), 1);
}

// With a server on each LAN, each record must be bound to the endpoint of its own LAN, and
// requests must leave only through that endpoint.
TEST_F(EngineTest, TwoInterfacesFindBothNetworksAndReachEachThroughItsEndpoint) {
    const std::string mac1 = "00-1B-2C-00-01-01", mac2 = "00-1B-2C-00-02-01";
    PeerProcess lan1(1), lan2(2);
    ASSERT_NO_FATAL_FAILURE(StartPeer(lan1, Fleet({CompleteServer(mac1, "10.41.2.1", "Left")})));
    ASSERT_NO_FATAL_FAILURE(StartPeer(lan2, Fleet({CompleteServer(mac2, "10.42.2.1", "Right")})));

    m_engine.Refresh();
    ASSERT_TRUE(WaitServers(2));
    // There is one endpoint per local address, so two interfaces give two endpoints.
    ASSERT_EQ(m_engine.GetEndpointCount(), 2);
    const int ws1 = EndpointOf("ws1"), ws2 = EndpointOf("ws2");
    EXPECT_EQ(Node(mac1).SocketIndex, ws1);
    EXPECT_EQ(Node(mac2).SocketIndex, ws2);
    // Each network heard all three broadcasts, from the workstation's own address there.
    for (auto* lan : {&lan1, &lan2}) {
        // Exactly three broadcasts are expected per LAN, matching the three sent by Refresh on
        // each endpoint.
        EXPECT_TRUE(WaitFor([&] { return lan->Received(1).size() == 3; }, 2000));
        for (const auto& e : lan->Received(1))
            EXPECT_EQ(e["src"], test::EnvOr(lan == &lan1 ? "PX_WS_IP1" : "PX_WS_IP2") + ":8097");
    }

    struct Target {
        std::string mac, ip, wsIp;
        PeerProcess* own;
        PeerProcess* other;
    };
    // Each target lists the server, its IP, the workstation's address on that LAN, the peer that
    // should see the request, and the peer that must not.
    const Target targets[] = {{mac1, "10.41.2.1", test::EnvOr("PX_WS_IP1"), &lan1, &lan2},
                              {mac2, "10.42.2.1", test::EnvOr("PX_WS_IP2"), &lan2, &lan1}};
    for (const auto& t : targets) {
        SCOPED_TRACE(t.mac);
        ProgressLink link;
        int index = m_engine.FindServerIndex(t.mac.c_str());
        EXPECT_EQ(m_engine.Transact(t.mac.c_str(), index, CMD_DETAILS, nullptr, &link, 2000, 1, 0),
                  RC_OK);
        // GetReplyBuffer reports through its out parameter the address that the last reply came
        // from.
        uint32_t sender = 0;
        m_engine.GetReplyBuffer(&sender);
        EXPECT_EQ(FormatIp(sender), t.ip);
        int onOwn = 0;
        for (const auto& r : t.own->Received(5)) {
            if (r["mac"] != t.mac) continue;
            ++onOwn;
            EXPECT_EQ(r["src"], t.wsIp + ":8097");
        }
        // Exactly one request reached the server's own LAN, sent from the workstation's address
        // there, and none reached the other LAN.
        EXPECT_EQ(onOwn, 1);
        for (const auto& r : t.other->Received(5)) EXPECT_NE(r["mac"], t.mac);
    }
}

}  // namespace
}  // namespace px
