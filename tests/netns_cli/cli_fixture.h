// Shared set-up of the pelnix-cli tests: a private resource folder, the
// simulated fleet on LAN 1, and the schema kept beside the tests.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli_runner.h"
#include "peer_process.h"
#include "test_support.h"

namespace px::test {

// Each test is skipped unless the test network is available, and otherwise gets its own resource
// folder holding a minimal Pelnix.ini.
class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        PX_SKIP_UNLESS_TESTNET();
        m_res = std::make_unique<TempDir>("pxcli");
        m_res->Write("Pelnix.ini", "[Setting]\n[Info]\n");
    }

    // Runs the command line tool with "--res-dir" and the test's folder put before `args`.
    // PELNIX_USER and PELNIX_PASSWORD are set empty unless `env` gives them; every entry of `env`
    // overrides these defaults.
    CliRun Cli(std::vector<std::string> args, const std::map<std::string, std::string>& env = {},
               int timeoutMs = 60000, const std::function<void(pid_t)>& whileRunning = nullptr) {
        args.insert(args.begin(), {"--res-dir", m_res->Path()});
        std::map<std::string, std::string> e = {{"PELNIX_USER", ""}, {"PELNIX_PASSWORD", ""}};
        for (const auto& [k, v] : env) e[k] = v;
        return RunCli(args, e, timeoutMs, whileRunning);
    }

    void StartPeer(const nlohmann::json& fleet) {
        // Starts the simulated peer on LAN 1 with the given fleet description; on failure the test
        // fails with the peer's error text.
        m_peer = std::make_unique<PeerProcess>(1);
        ASSERT_TRUE(m_peer->Start(fleet)) << m_peer->Error();
    }

    // Reads the schema file from the source tree on every call and returns its member `part`;
    // indexing the non-const parsed object yields null when `part` is missing.
    static nlohmann::json Schema(const char* part) {
        auto all = nlohmann::json::parse(
            ReadFile(std::string(PELNIX_SOURCE_DIR) + "/tests/netns_cli/server.schema.json"));
        return all[part];
    }

    // Finding `id` of a doctor --json report, or null.
    static nlohmann::json FindingOf(const nlohmann::json& report, const std::string& id) {
        // Returns the first finding whose "id" equals `id`; findings without an "id" compare as
        // "", and a report that is not an object or has no "findings" gives null.
        if (!report.is_object() || !report.contains("findings")) return nullptr;
        for (const auto& f : report["findings"])
            if (f.value("id", "") == id) return f;
        return nullptr;
    }

    std::unique_ptr<TempDir> m_res;
    std::unique_ptr<PeerProcess> m_peer;
};

// A set-up server of a recent protocol with the given credentials.
inline nlohmann::json CliServer(const std::string& mac, const std::string& ip,
                                const std::string& name) {
    // The discovery record repeats the server's MAC as "mac1" and marks it as set up
    // ("initialized" 1); "restart_seconds" 1 keeps simulated restarts short.
    return {{"mac", mac},
            {"ip", ip},
            {"agent", 1061},
            {"credentials", {{"user", "admin"}, {"password", "s3cret-Pw!"}}},
            {"behaviour", {{"restart_seconds", 1}}},
            {"discovery",
             {{"name", name},
              {"version_hex", "4203"},
              {"model", "NX-238"},
              {"internal_model", "NX-238"},
              {"admin_user", "admin"},
              {"mac1", mac},
              {"initialized", 1},
              {"protocol_version", 50331648}}}};
}

}  // namespace px::test
