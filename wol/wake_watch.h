// Following woken servers: after the magic packets have gone out, discovery is
// repeated every few seconds and each woken device counts as awake as soon as
// it answers. Bounded in time and stoppable; driven by the caller's clock so
// that it needs no thread of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace px {

class Vide_VID_Dll;

// What the watch needs from discovery.
class IDiscoveryProbe {
public:
    virtual ~IDiscoveryProbe() = default;
    // Broadcasts one discovery request.
    virtual void SendDiscovery() = 0;
    // Whether the server with this MAC text has answered.
    virtual bool HasAnswered(const std::string& macText) = 0;
};

// The engine as probe: a server has answered when the engine's list holds it
// (the list holds only servers that answered since the last search began).
class EngineDiscoveryProbe : public IDiscoveryProbe {
public:
    explicit EngineDiscoveryProbe(Vide_VID_Dll* engine) : m_engine(engine) {}
    void SendDiscovery() override;
    bool HasAnswered(const std::string& macText) override;

private:
    Vide_VID_Dll* m_engine;
};

class WakeWatch {
public:
    static constexpr int64_t kDefaultIntervalMs = 3000;
    static constexpr int64_t kDefaultLimitMs = 120000;

    // Each target is one device: its MAC texts; it is awake when any of them
    // answered. Nothing is sent before the first Tick.
    WakeWatch(IDiscoveryProbe* probe, std::vector<std::vector<std::string>> targets,
              int64_t startMs, int64_t intervalMs = kDefaultIntervalMs,
              int64_t limitMs = kDefaultLimitMs);

    // Sends discovery when the interval has passed, checks the targets not
    // yet awake and yields the indices that became awake now. Does nothing
    // once stopped, when every target is awake or past the time limit.
    std::vector<size_t> Tick(int64_t nowMs);
    void Stop() { m_stopped = true; }
    bool Running() const;
    bool IsAwake(size_t index) const { return index < m_awake.size() && m_awake[index]; }
    size_t TargetCount() const { return m_targets.size(); }
    const std::vector<std::string>& Target(size_t index) const { return m_targets[index]; }
    int DiscoveriesSent() const { return m_sent; }

private:
    IDiscoveryProbe* m_probe;
    std::vector<std::vector<std::string>> m_targets;
    std::vector<bool> m_awake;
    int64_t m_start;
    int64_t m_interval;
    int64_t m_limit;
    int64_t m_lastSend = -1;
    int64_t m_now;
    int m_sent = 0;
    bool m_stopped = false;
};

}  // namespace px
