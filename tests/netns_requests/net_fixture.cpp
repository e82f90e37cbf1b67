/*
 * Implements the shared request-test fixture: a fleet of seven simulated servers built once per
 * suite and started with a scripted login prompt, plus helpers that restore one server and read
 * back what the peer received. Each SetUp restores default engine settings and empties the
 * prompt's records. Reset restores a single server through the peer's patch and control
 * operations, then clears the log, so later Received calls see only that test's traffic. TextHex
 * and IntHex give the hex form that tests compare wire items against.
 */
#include "net_fixture.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace px::test {

namespace {

// kOld alone gets the lower protocol value the version-gate tests rely on; the other servers
// differ in network layout, model or reported address.
nlohmann::json Fleet() {
    nlohmann::json servers = nlohmann::json::array();
    servers.push_back(PlainServer(kTable, "10.41.1.16", "NAS-TABLE", 0x3000000));
    servers.push_back(PlainServer(kUpload, "10.41.1.1", "NAS-UP", 0x3000000));
    servers.push_back(PlainServer(kOld, "10.41.1.2", "NAS-OLD", 0x2000000));
    auto records = PlainServer(kRecords, "10.41.1.3", "NAS-REC", 0x3000000);
    // The first record's address is not usable; the second is the server's.
    records["network"] = {{"layout", "records"},
                          {"interfaces",
                           {{{"name", "eth0"}, {"ip", "0.0.0.0"}, {"mac", "00-1B-2C-00-00-03"}},
                            {{"name", "eth1"}, {"ip", "10.41.1.3"}, {"mac", "00-1B-2C-00-01-03"}}}},
                          {"dns", {"10.41.0.2", "0.0.0.0"}}};
    servers.push_back(records);
    auto silent = PlainServer(kSilent, "10.41.1.7", "NAS-QUIET", 0x3000000);
    silent["discovery"]["model"] = silent["discovery"]["internal_model"] = "MPX-7000";
    servers.push_back(silent);
    for (auto [mac, ip] :
         {std::pair<const char*, const char*>{kFallback, "10.41.1.4"}, {kSearch, "10.41.1.5"}}) {
        auto s = PlainServer(mac, ip, "NAS-AWAY", 0x3000000);
        // The details report an address nobody answers at.
        s["network"] = {{"layout", "classic"},
                        {"interfaces", {{{"ip", "10.41.200.200"}, {"mask", "255.255.0.0"}}}}};
        servers.push_back(s);
    }
    return {{"servers", servers}};
}

}  // namespace

SuiteFleet NetTest::s_fleet;
FakeLogin* NetTest::s_login = nullptr;

// Two lowercase hex digits per byte, plus "00" for the terminating NUL: "ab" gives "616200".
std::string TextHex(const std::string& text) {
    std::string out;
    char b[3];
    for (unsigned char c : text) {
        snprintf(b, sizeof b, "%02x", c);
        out += b;
    }
    return out + "00";
}

// Writes the lowest byte first: IntHex(1) is "01000000", IntHex(8099) is "a31f0000", and
// IntHex(-1) is "ffffffff" through the unsigned cast. The nine bytes hold the eight digits and the
// NUL.
std::string IntHex(int32_t value) {
    char b[9];
    uint32_t v = static_cast<uint32_t>(value);
    snprintf(b, sizeof b, "%02x%02x%02x%02x", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, v >> 24);
    return b;
}

// Records the server name and the offered user before anything else, so a cancelled ask is
// recorded too; each answer is used once, from the front.
bool FakeLogin::AskLogin(void*, const std::string& serverName, std::string* user,
                         std::string* password) {
    names.push_back(serverName);
    prefilled.push_back(*user);
    if (answers.empty())
        return false;
    *user = answers.front().first;
    *password = answers.front().second;
    answers.erase(answers.begin());
    return true;
}

// Returns without starting anything outside the test network. The prompt is made first so the
// engine can be given it, and the server count is read from the fleet description.
void NetTest::SetUpTestSuite() {
    if (!InTestNetwork())
        return;
    s_login = new FakeLogin;
    FleetOptions options;
    options.login = s_login;
    const auto fleet = Fleet();
    if (!s_fleet.Start(fleet, static_cast<int>(fleet["servers"].size()), options))
        return;
    // Answers to the last discovery round rebuild the records; a request
    // already waiting would lose its reply to that.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

// Releases the engine before deleting the prompt it was started with, then stops the peer.
void NetTest::TearDownTestSuite() {
    s_fleet.engine.reset();
    delete s_login;
    s_login = nullptr;
    s_fleet.Stop();
}

// Points the progress link at this test's counters and undoes any settings or prompt records left
// by an earlier test.
void NetTest::SetUp() {
    PX_SKIP_UNLESS_TESTNET();
    ASSERT_TRUE(s_fleet.Ready());
    m_link.cancel = &m_cancel;
    m_link.percent = &m_percent;
    s_fleet.engine->SetSettings(EngineSettings());
    s_login->answers.clear();
    s_login->prefilled.clear();
    s_login->names.clear();
    s_login->refusals = 0;
}

void NetTest::TearDown() {
    if (s_fleet.engine)
        s_fleet.engine->SetSettings(EngineSettings());
}

void NetTest::Reset(const char* mac) {
    Patch(mac, {{"credentials", {{"user", "admin"}, {"password", "admin"}}},
                {"discovery", {{"admin_user", "admin"}}},
                {"behaviour",
                 {{"commands", nullptr},
                  {"silent", false},
                  {"restart_seconds", 0.3},
                  // A server powered on here must not announce itself: the
                  // announcement would rebuild the record under a request.
                  {"announce_on_boot", false}}},
                {"upload", nullptr}});
    // Power-on comes before the peer's reset op. Storing admin/admin matches the patched
    // credentials, so requests carry ones the server accepts.
    peer().Control({{"op", "power"}, {"mac", mac}, {"on", true}});
    peer().Control({{"op", "reset"}, {"mac", mac}});
    engine().SetServerCredentials(mac, "admin", "admin");
    // Cleared last, so a test's Received and LogSummary start from what that test sends.
    peer().ClearLog();
    m_cancel = 0;
    m_percent = 0;
}

nlohmann::json NetTest::Patch(const char* mac, const nlohmann::json& patch) {
    auto r = peer().Patch(mac, patch);
    // EXPECT, not ASSERT: a refused patch is reported but the test goes on, and the reply is
    // returned either way.
    EXPECT_TRUE(r.value("ok", false)) << r.dump();
    return r;
}

nlohmann::json NetTest::State(const char* mac) {
    return peer().State(mac);
}

std::vector<nlohmann::json> NetTest::Received(const char* mac, int cmd) {
    auto r = peer().Control({{"op", "log"}, {"dir", "rx"}, {"cmd", cmd}, {"server", mac}});
    std::vector<nlohmann::json> out;
    if (r.contains("log"))
        for (auto& e : r["log"]) out.push_back(e);
    return out;
}

std::string NetTest::LogSummary() {
    std::string out = "peer log:\n";
    for (auto& e : peer().Control({{"op", "log"}})["log"]) {
        // Entries longer than the 512-byte line are cut by snprintf.
        char line[512];
        snprintf(line, sizeof line, "%.3f %s %s>%s cmd %s seq %s status %s server %s %s\n",
                 e.value("t", 0.0), e.value("dir", "").c_str(), e["src"].dump().c_str(),
                 e["dst"].dump().c_str(), e["cmd"].dump().c_str(), e["seq"].dump().c_str(),
                 e["status"].dump().c_str(), e["server"].dump().c_str(), e["note"].dump().c_str());
        out += line;
    }
    return out;
}

std::vector<std::pair<int, std::string>> NetTest::Items(const nlohmann::json& entry) {
    std::vector<std::pair<int, std::string>> out;
    for (auto& it : entry["items"])
        out.emplace_back(it["tag"].get<int>(), it["hex"].get<std::string>());
    return out;
}

SERVER_NODE NetTest::Record(const char* mac) {
    // Zero-initialised, so a server the engine does not know yields an empty record next to a
    // failed expectation.
    SERVER_NODE n{};
    EXPECT_GE(engine().FindServer(mac, &n), 0);
    return n;
}

}  // namespace px::test
