// Shared set-up of the end-to-end request tests: one simulated fleet in LAN 1
// and one engine that found it, kept for the whole run; each test puts the
// servers it uses back into their starting state.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "peer_process.h"
#include "test_fleet.h"
#include "protocol/engine.h"
#include "test_support.h"

namespace px::test {

// Servers of the fleet, one per purpose, so that what one test changes on a
// server never leaks into another.
constexpr const char* kTable = "00-1B-2C-00-00-10";     // request table, login, restart
constexpr const char* kUpload = "00-1B-2C-00-00-01";    // uploads in the classic layout
constexpr const char* kOld = "00-1B-2C-00-00-02";       // protocol 0x2000000
constexpr const char* kRecords = "00-1B-2C-00-00-03";   // interface-record layout
constexpr const char* kFallback = "00-1B-2C-00-00-04";  // reported address unreachable
constexpr const char* kSearch = "00-1B-2C-00-00-05";    // reported address unreachable
constexpr const char* kSilent = "00-1B-2C-00-00-07";    // restarts without answering

// Hex of a text item value (the text and its NUL).
std::string TextHex(const std::string& text);
// Hex of a 4-byte little-endian integer value.
std::string IntHex(int32_t value);

class FakeLogin : public ILoginPrompt {
public:
    bool AskLogin(void* parent, const std::string& serverName, std::string* user,
                  std::string* password) override;
    void ShowLoginRefused(void* parent) override { ++refusals; }
    // Answers in order; when they run out the prompt is cancelled.
    std::vector<std::pair<std::string, std::string>> answers;
    std::vector<std::string> prefilled;  // user name offered at each ask
    std::vector<std::string> names;      // server name shown at each ask
    std::atomic<int> refusals{0};
};

class NetTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Puts a server back to its fleet state (credentials, behaviour, power),
    // stored credentials admin/admin, and forgets the log.
    void Reset(const char* mac);
    nlohmann::json Patch(const char* mac, const nlohmann::json& patch);
    nlohmann::json State(const char* mac);
    // Datagrams the peer received for `mac` with command `cmd`, in order.
    std::vector<nlohmann::json> Received(const char* mac, int cmd);
    // The peer's whole log, one line per entry, for failure messages.
    std::string LogSummary();
    // [(tag, hex)] of a log entry.
    static std::vector<std::pair<int, std::string>> Items(const nlohmann::json& entry);
    SERVER_NODE Record(const char* mac);

    static SuiteFleet s_fleet;
    static FakeLogin* s_login;

    Vide_VID_Dll& engine() { return *s_fleet.engine; }
    PeerProcess& peer() { return *s_fleet.peer; }
    FakeLogin& login() { return *s_login; }

    std::atomic<int> m_cancel{0};
    std::atomic<int> m_percent{0};
    ProgressLink m_link;
};

}  // namespace px::test
