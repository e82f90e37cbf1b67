/*
 * Builds the fleet the fault tests run against and the helpers each test uses on it.
 * SetUpTestSuite describes two servers, starts the peer and engine once for the suite, and
 * shortens every reply wait, while SetUp skips or fails each test that lacks them. Reset puts a
 * server back to no faults, powered on, listed by the engine and with an empty log, and Patch and
 * PowerOff then inject faults through the peer. Commands, RequestsSince and LogSummary read back
 * what the peer logged.
 */
#include "fault_fixture.h"

#include <chrono>
#include <thread>

#include "test_fleet.h"
#include "test_support.h"

namespace px::test {
namespace {

// A server the wizard or the dialog can take through every step: one
// interface on DHCP, two disks without a volume that build in a moment, and
// an upload port that writes quickly.
nlohmann::json Server(const char* mac, const char* ip, const char* name, bool initialized) {
    nlohmann::json s = PlainServer(mac, ip, name, 0x3000000, initialized);
    // update replaces each listed top-level key whole, so nothing PlainServer put under network,
    // disks, upload or behaviour survives.
    s.update({{"network",
               {{"layout", "classic"},
                {"interfaces",
                 {{{"mac", mac},
                   {"dhcp", 1},
                   {"ip", nullptr},
                   {"mask", "255.255.0.0"},
                   {"gateway", "10.41.0.1"}}}}}},
              {"disks",
               {{"bays", 2},
                {"volume", false},
                {"setup_delay_s", 0},
                {"setup_seconds", 0.3},
                {"finish_seconds", 0.1},
                {"drives",
                 {{{"model", "WD20EFRX"}, {"capacity", "2000 GB"}},
                  {{"model", "WD20EFRX"}, {"capacity", "2000 GB"}}}}}},
              {"upload", {{"write_seconds", 0.3}, {"checksum", "none"}}},
              {"behaviour", {{"restart_seconds", 0.2}}}});
    return s;
}

// A request (not discovery) the peer logged for the server `mac`.
bool For(const nlohmann::json& e, const char* mac) {
    // Entries without a string server or a numeric cmd, and all discovery requests, are left out.
    const auto server = e.find("server");
    const auto cmd = e.find("cmd");
    return server != e.end() && server->is_string() && *server == mac && cmd != e.end() &&
           cmd->is_number() && *cmd != CMD_DISCOVERY;
}

}  // namespace

std::unique_ptr<PeerProcess> FaultTest::s_peer;
std::unique_ptr<Vide_VID_Dll> FaultTest::s_engine;
std::string FaultTest::s_setupError;

void FaultTest::SetUpTestSuite() {
    // Outside the test network the peer and engine stay null, and SetUp skips every test before it
    // checks them.
    if (!InTestNetwork())
        return;
    nlohmann::json fleet = {{"servers",
                             {Server(kWizardServer, "10.41.4.1", "NAS-NEW", false),
                              Server(kConfigServer, "10.41.4.2", "NAS-SET", true)}}};
    s_setupError = StartFleet(fleet, 2, &s_peer, &s_engine);
    if (s_engine) {
        // Every try of every request waits the same short time; the number
        // of tries stays the program's.
        RequestTiming timing;
        // Every wait kind gets the same kReplyWaitMs, so which wait a request uses does not change
        // how soon a silent server is given up on.
        timing.shortMs = timing.requestMs = timing.longMs = timing.hostNameMs = kReplyWaitMs;
        timing.stepMs = 0;
        s_engine->SetTiming(timing);
    }
    // Answers to the last discovery round rebuild the records.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

void FaultTest::TearDownTestSuite() {
    // The engine goes first, while the peer it talks to is still running.
    s_engine.reset();
    s_peer.reset();
}

void FaultTest::SetUp() {
    PX_SKIP_UNLESS_TESTNET();
    ASSERT_TRUE(s_peer && s_engine && s_setupError.empty()) << s_setupError;
}

void FaultTest::Reset(const char* mac) {
    // A null commands entry removes any per-command fault a previous row set, and restart_seconds
    // goes back to the 0.2 that Server gives.
    Patch(mac, {{"credentials", {{"user", "admin"}, {"password", "admin"}}},
                {"behaviour",
                 {{"commands", nullptr},
                  {"restart_seconds", 0.2},
                  {"silent", false},
                  {"after_restart", nullptr}}},
                {"upload", {{"refuse", false}}}});
    peer().Control({{"op", "power"}, {"mac", mac}, {"on", true}});
    peer().Control({{"op", "reset"}, {"mac", mac}});
    // The server is listed again (a restart or power-on rebuilt the record).
    WaitFor([&] { return engine().FindServer(mac, nullptr) >= 0; }, 3000);
    // Credentials are stored once the record is listed again, since power-on or a restart rebuilt
    // it.
    engine().SetServerCredentials(mac, "admin", "admin");
    // The log is cleared last, so that Commands and LogSummary see only what the test itself sent,
    // not the lookups of this reset.
    peer().ClearLog();
}

void FaultTest::Patch(const char* mac, const nlohmann::json& patch) {
    auto r = peer().Patch(mac, patch);
    // A failed ASSERT returns only from Patch, so the calling test goes on after it.
    ASSERT_TRUE(r.value("ok", false)) << r.dump();
}

void FaultTest::PowerOff(const char* mac) {
    peer().Control({{"op", "power"}, {"mac", mac}, {"on", false}});
}

std::vector<std::string> FaultTest::RequestsSince(const char* mac, double since) const {
    std::vector<std::string> out;
    for (const auto& e : peer().Received())
        if (For(e, mac) && e.value("t", 0.0) > since)
            out.push_back("cmd " + std::to_string(e.value("cmd", 0)));
    return out;
}

std::vector<int> FaultTest::Commands(const char* mac) const {
    std::vector<int> out;
    for (const auto& e : peer().Received())
        if (For(e, mac))
            out.push_back(e.value("cmd", 0));
    return out;
}

std::string FaultTest::LogSummary() const {
    std::string out;
    for (const auto& e : peer().Log()) {
        // Unlike Commands, this reads the whole log, replies included, and tags each line with its
        // dir.
        const auto cmd = e.find("cmd");
        if (cmd == e.end() || !cmd->is_number() || *cmd == CMD_DISCOVERY)
            continue;
        const auto note = e.find("note");
        out += e.value("dir", "?") + " cmd " + cmd->dump() + " " +
               (note != e.end() && note->is_string() ? note->get<std::string>() : "") + "\n";
    }
    return out;
}

double FaultTest::Now() {
    using namespace std::chrono;
    // Microseconds are divided into seconds, so 1500000 µs gives 1.5.
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count() / 1e6;
}

int FaultTest::Threads() {
    return ThreadCount();
}

}  // namespace px::test
