// Change detection over repeated searches: which servers appeared, changed
// (name, address, firmware, set-up flag), went offline after a number of
// missed rounds, or came back. Shared by `pelnix-cli watch` and the main
// window's live list; no GUI and no clock of its own (times are handed in).
#pragma once

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "protocol/server_node.h"

namespace px {

// Rounds a server may miss before it counts as offline.
constexpr int kMissedRoundsOffline = 3;

enum class WatchEventKind { kAppeared, kChanged, kOffline, kBack };

// "appeared", "changed", "offline", "back".
const char* WatchEventName(WatchEventKind kind);

struct WatchEvent {
    WatchEventKind kind = WatchEventKind::kAppeared;
    SERVER_NODE node{};  // the latest record (the last reply when offline)
    std::vector<std::string>
        changed;                   // kChanged (and kBack): "name", "address", "firmware", "set_up"
    std::time_t offlineSince = 0;  // kOffline: the time of the round that marked it
};

class ServerWatch {
public:
    explicit ServerWatch(int missedRounds = kMissedRoundsOffline);

    // One finished round: every server that answered in it (keyed by MacText,
    // without regard to case). Yields the events in the order of `heard`,
    // then the servers that went offline in list order.
    std::vector<WatchEvent> Round(const std::vector<SERVER_NODE>& heard, std::time_t now);

    struct Entry {
        SERVER_NODE node{};
        int missed = 0;  // rounds missed in a row
        bool offline = false;
        std::time_t offlineSince = 0;
    };
    // Every server seen so far, by upper-case MacText.
    const std::map<std::string, Entry>& Entries() const { return m_entries; }
    // Null when the server was never seen.
    const Entry* Find(const std::string& macText) const;
    void Clear() { m_entries.clear(); }

private:
    int m_missedRounds;
    std::map<std::string, Entry> m_entries;
    std::vector<std::string> m_order;  // first-seen order of the keys
};

// The main window's live list and desktop notifications, kept in Pelnix.ini
// (section "Live List"); both are off unless the user switches them on.
struct LiveListSettings {
    static constexpr int kMinIntervalS = 10;
    static constexpr int kMaxIntervalS = 600;
    static constexpr int kDefaultIntervalS = 30;
    bool enabled = false;  // Keep the List Up to Date
    int intervalS = kDefaultIntervalS;
    bool notifications = false;  // Desktop Notifications
};
// Missing or out-of-range values give the defaults (the interval is clamped).
LiveListSettings LoadLiveListSettings(const std::string& iniPath);
bool SaveLiveListSettings(const std::string& iniPath, const LiveListSettings& settings);

// Which watched fields differ between two records of one server.
std::vector<std::string> ChangedFields(const SERVER_NODE& before, const SERVER_NODE& after);

}  // namespace px
