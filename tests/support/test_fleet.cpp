/*
 * Prepares the fleet a suite tests against. PlainServer builds one server entry, and StartFleet
 * starts the peer and an engine, then waits until the engine lists the servers. SuiteFleet keeps
 * both for a whole suite and records why starting failed.
 */
#include "test_fleet.h"

#include "test_support.h"

namespace px::test {

nlohmann::json PlainServer(const char* mac, const char* ip, const char* name, int32_t protocol,
                           bool initialized) {
    return {{"mac", mac},
            {"ip", ip},
            {"credentials", {{"user", "admin"}, {"password", "admin"}}},
            {"discovery",
             {{"name", name},
              {"version_hex", "4203"},
              {"model", "NX-238"},
              {"internal_model", "NX-238"},
              {"display_model", "NX-238"},
              {"admin_user", "admin"},
              {"initialized", initialized ? 1 : 0},
              {"build", "20160101"},
              {"nic_count", 1},
              {"protocol_version", protocol}}},
            {"behaviour", {{"restart_seconds", 0.3}}}};
}

// The engine is made only after the peer is ready; a failure after that leaves both in the
// caller's pointers, so SuiteFleet checks the error as well.
std::string StartFleet(const nlohmann::json& fleet, int servers, std::unique_ptr<PeerProcess>* peer,
                       std::unique_ptr<Vide_VID_Dll>* engine, const FleetOptions& options) {
    *peer = std::make_unique<PeerProcess>(options.lan);
    if (!(*peer)->Start(fleet)) {
        std::string error = (*peer)->Error();
        // On a failed start the peer is dropped, so a null peer means the fleet never came up.
        peer->reset();
        return error.empty() ? "the simulated fleet did not start" : error;
    }
    *engine = std::make_unique<Vide_VID_Dll>();
    Vide_VID_Dll& e = **engine;
    if (options.waitUi)
        e.SetWaitUi(options.waitUi);
    if (options.login)
        e.SetLoginPrompt(options.login);
    if (options.openSockets && !e.OpenSockets(true))
        return "the engine could not open its sockets";
    // Starts the search whose results the wait below counts.
    e.Refresh();
    auto found = [&e, servers] { return e.GetServerCount() >= servers; };
    bool ok = options.waitFor ? options.waitFor(found, options.timeoutMs)
                              : WaitFor(found, options.timeoutMs);
    // For example, with servers = 3 and two found by the deadline, the result is "the engine found
    // 2 of 3 servers".
    if (!ok)
        return "the engine found " + std::to_string(e.GetServerCount()) + " of " +
               std::to_string(servers) + " servers";
    return {};
}

bool SuiteFleet::Start(const nlohmann::json& fleet, int servers, const FleetOptions& options) {
    // Outside the test network nothing starts and error is left unchanged; on a fresh object it
    // stays empty, so Ready() fails with "no fleet started".
    if (!InTestNetwork())
        return false;
    error = StartFleet(fleet, servers, &peer, &engine, options);
    return peer && engine && error.empty();
}

::testing::AssertionResult SuiteFleet::Ready() const {
    if (peer && engine && error.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << (error.empty() ? "no fleet started" : error);
}

void SuiteFleet::Stop() {
    // The engine goes first, while the peer it talks to is still running.
    engine.reset();
    peer.reset();
}

}  // namespace px::test
