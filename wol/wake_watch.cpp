/*
 * Drives wake following: Tick moves a clock that never goes back, marks a target awake the first
 * time any of its MACs answers, and resends discovery at most once per interval while the watch
 * runs. EngineDiscoveryProbe reads answers from the engine's server list; with a null engine
 * nothing answers.
 */
#include "wol/wake_watch.h"

#include <algorithm>

#include "protocol/engine.h"

namespace px {

void EngineDiscoveryProbe::SendDiscovery() {
    if (m_engine)
        m_engine->SendDiscovery();
}

bool EngineDiscoveryProbe::HasAnswered(const std::string& macText) {
    return m_engine && m_engine->FindServerIndex(macText.c_str()) >= 0;
}

WakeWatch::WakeWatch(IDiscoveryProbe* probe, std::vector<std::vector<std::string>> targets,
                     int64_t startMs, int64_t intervalMs, int64_t limitMs)
    : m_probe(probe),
      m_targets(std::move(targets)),
      m_awake(m_targets.size(), false),
      m_start(startMs),
      m_interval(intervalMs),
      m_limit(limitMs),
      m_now(startMs) {}

bool WakeWatch::Running() const {
    // Past the limit means more than m_limit ms since start; an empty target list never runs.
    if (m_stopped || !m_probe || m_now - m_start > m_limit)
        return false;
    return std::find(m_awake.begin(), m_awake.end(), false) != m_awake.end();
}

std::vector<size_t> WakeWatch::Tick(int64_t nowMs) {
    std::vector<size_t> woke;
    m_now = std::max(m_now, nowMs);
    if (!Running())
        return woke;
    for (size_t i = 0; i < m_targets.size(); ++i) {
        if (m_awake[i])
            continue;
        for (const auto& mac : m_targets[i]) {
            if (m_probe->HasAnswered(mac)) {
                m_awake[i] = true;
                woke.push_back(i);
                break;
            }
        }
    }
    // Checked again after marking, so no discovery goes out once the last target is awake;
    // m_lastSend starting at -1 makes the first send immediate.
    if (Running() && (m_lastSend < 0 || m_now - m_lastSend >= m_interval)) {
        m_probe->SendDiscovery();
        m_lastSend = m_now;
        ++m_sent;
    }
    return woke;
}

}  // namespace px
