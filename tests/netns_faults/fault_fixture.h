// Shared set-up of the fault tables: two simulated servers in LAN 1 (one the
// setup wizard configures, one the configuration dialog changes) and an
// engine whose waits for a reply are cut short, so that a server that does not
// answer costs a fraction of a second per request. Each row puts its server
// back first, injects its fault through the peer's per-command switches and
// checks what the operation did on the wire.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "peer_process.h"
#include "protocol/engine.h"

namespace px::test {

constexpr const char* kWizardServer = "00-1B-2C-00-0F-01";
constexpr const char* kConfigServer = "00-1B-2C-00-0F-02";
// Each try's wait for a reply: a silent request costs three of them.
constexpr int kReplyWaitMs = 150;

class FaultTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    // The server as the fleet describes it: powered on, no fault, counters
    // and log cleared, stored credentials admin/admin.
    void Reset(const char* mac);
    void Patch(const char* mac, const nlohmann::json& patch);
    void PowerOff(const char* mac);
    // Requests (not discovery) the peer received for `mac` after `since`
    // (seconds since the epoch), one "cmd N" line each.
    std::vector<std::string> RequestsSince(const char* mac, double since) const;
    // Commands of the requests the peer received for `mac`, in order.
    std::vector<int> Commands(const char* mac) const;
    std::string LogSummary() const;

    static double Now();   // seconds since the epoch, as the peer logs them
    static int Threads();  // threads of this process

    static std::unique_ptr<PeerProcess> s_peer;
    static std::unique_ptr<Vide_VID_Dll> s_engine;
    static std::string s_setupError;
    Vide_VID_Dll& engine() { return *s_engine; }
    PeerProcess& peer() const { return *s_peer; }
};

}  // namespace px::test
