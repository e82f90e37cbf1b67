// The set-up the test-network suites share: a simulated fleet started in one
// LAN and an engine that has found it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "peer_process.h"
#include "protocol/engine.h"

namespace px::test {

// How the engine is prepared and how long the suite waits for the fleet.
struct FleetOptions {
    int lan = 1;
    int timeoutMs = 10000;
    IWaitUi* waitUi = nullptr;
    ILoginPrompt* login = nullptr;
    bool openSockets = false;  // open the engine's sockets before the first search
    // How to wait: WaitFor by default; GUI suites pass PumpUntil so that
    // their events run meanwhile.
    std::function<bool(const std::function<bool()>&, int)> waitFor;
};

// A simulated NX-238 server (tools/README.md) on firmware 4.2.3 build
// 20160101 with one interface, accepting admin/admin, restarting in 0.3 s.
nlohmann::json PlainServer(const char* mac, const char* ip, const char* name,
                           int32_t protocol = 0x3000000, bool initialized = true);

// Starts `fleet` in LAN options.lan, makes `*engine` (with the options' hooks),
// searches and waits until it lists at least `servers` servers. Returns what
// went wrong, or an empty text when the fleet is there.
std::string StartFleet(const nlohmann::json& fleet, int servers, std::unique_ptr<PeerProcess>* peer,
                       std::unique_ptr<Vide_VID_Dll>* engine, const FleetOptions& options = {});

// A fleet and an engine kept for a whole suite: Start from SetUpTestSuite,
// Ready at the start of each test, Stop from TearDownTestSuite.
struct SuiteFleet {
    std::unique_ptr<PeerProcess> peer;
    std::unique_ptr<Vide_VID_Dll> engine;
    std::string error;  // why the fleet is not there

    // StartFleet, inside the test network only; false when the fleet is not there.
    bool Start(const nlohmann::json& fleet, int servers, const FleetOptions& options = {});
    // Whether the fleet and the engine are there (the failure says why not).
    ::testing::AssertionResult Ready() const;
    // Deletes the engine, then stops the fleet.
    void Stop();
};

}  // namespace px::test
