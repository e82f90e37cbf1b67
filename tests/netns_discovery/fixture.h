// Shared set-up of the end-to-end engine tests: an engine whose server
// callback is recorded, and helpers to describe fleets and read peer logs.
#pragma once

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "peer_process.h"
#include "protocol/engine.h"
#include "test_support.h"

namespace px {

using nlohmann::json;

// One call of the server callback.
struct CallbackEvent {
    SERVER_NODE node;
    std::string address, version, model, mac, cloud, extra;
    std::thread::id thread;
};

class CallbackRecorder {
public:
    static void Callback(const SERVER_NODE* node, const char* address, const char* version,
                         const char* model, const char* mac, const char* cloud, void* user,
                         const char* extra) {
        auto* self = static_cast<CallbackRecorder*>(user);
        CallbackEvent e{*node, address, version, model,
                        mac,   cloud,   extra,   std::this_thread::get_id()};
        std::function<void(const CallbackEvent&)> hook;
        {
            std::lock_guard<std::mutex> lock(self->m_mutex);
            self->m_events.push_back(e);
            hook = self->m_hook;
        }
        if (hook) hook(e);
    }
    std::vector<CallbackEvent> Events() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    std::vector<CallbackEvent> EventsFor(const std::string& mac) const {
        std::vector<CallbackEvent> out;
        for (auto& e : Events())
            if (e.mac == mac) out.push_back(e);
        return out;
    }
    // Runs on the engine's receive thread after each recorded event.
    void SetHook(std::function<void(const CallbackEvent&)> hook) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hook = std::move(hook);
    }

private:
    mutable std::mutex m_mutex;
    std::vector<CallbackEvent> m_events;
    std::function<void(const CallbackEvent&)> m_hook;
};

// A fleet entry with the given discovery keys.
inline json FleetServer(const std::string& mac, const std::string& ip, json discovery,
                        json extra = json::object()) {
    json s = {{"mac", mac},
              {"ip", ip},
              {"agent", 1061},
              {"reply_to", "broadcast"},
              {"discovery", std::move(discovery)}};
    s.update(extra);
    return s;
}

// A set-up server that answers everything (no details request needed).
inline json CompleteServer(const std::string& mac, const std::string& ip, const std::string& name) {
    return FleetServer(mac, ip,
                       {{"name", name},
                        {"version_hex", "4203"},
                        {"model", "NX-238"},
                        {"internal_model", "NX-238"},
                        {"admin_user", "admin"},
                        {"protocol_version", 50331648}});
}

inline json Fleet(std::vector<json> servers) { return json{{"servers", std::move(servers)}}; }

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        PX_SKIP_UNLESS_TESTNET();
        m_engine.SetCallback(&CallbackRecorder::Callback, &m_recorder);
    }

    // Starts a peer; the failure carries the peer's own error output.
    void StartPeer(test::PeerProcess& peer, const json& fleet) {
        ASSERT_TRUE(peer.Start(fleet)) << peer.Error();
    }

    // `servers` in LAN 1 and an empty fleet in LAN 2; then a search until
    // every server is listed.
    void StartBothLans(test::PeerProcess& lan1, test::PeerProcess& lan2,
                       const std::vector<json>& servers) {
        ASSERT_NO_FATAL_FAILURE(StartPeer(lan1, Fleet(servers)));
        ASSERT_NO_FATAL_FAILURE(StartPeer(lan2, Fleet({})));
        m_engine.Refresh();
        ASSERT_TRUE(WaitServers(static_cast<int>(servers.size())));
    }

    SERVER_NODE Node(const std::string& mac) const {
        SERVER_NODE n{};
        m_engine.FindServer(mac.c_str(), &n);
        return n;
    }

    bool WaitServers(int count, int timeoutMs = 5000) {
        return test::WaitFor([&] { return m_engine.GetServerCount() >= count; }, timeoutMs);
    }

    // Index of the endpoint on interface `ifname`: endpoints follow the
    // order of the local addresses.
    static int EndpointOf(const std::string& ifname) {
        std::vector<LocalAddress> addrs;
        EnumerateLocalAddresses(&addrs);
        for (size_t i = 0; i < addrs.size(); ++i)
            if (addrs[i].ifname == ifname) return static_cast<int>(i);
        return -1;
    }

    // Received datagrams of a command on several peers, merged in time order,
    // each tagged with the LAN that saw it.
    static std::vector<std::pair<int, json>> MergedRx(const std::vector<test::PeerProcess*>& peers,
                                                      int command) {
        std::vector<std::pair<int, json>> all;
        for (auto* p : peers)
            for (auto& e : p->Received(command)) all.emplace_back(p->Lan(), e);
        std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
            return a.second["t"].template get<double>() < b.second["t"].template get<double>();
        });
        return all;
    }

    CallbackRecorder m_recorder;  // declared first: outlives the engine's thread
    Vide_VID_Dll m_engine;
};

}  // namespace px
