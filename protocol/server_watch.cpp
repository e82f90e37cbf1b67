// Change detection over repeated searches.
#include "protocol/server_watch.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>

#include "protocol/ini_file.h"

namespace px {

namespace {

// Upper-casing makes the map key case-insensitive, so "aa-bb-cc-dd-ee-ff" and "AA-BB-CC-DD-EE-FF"
// reach the same entry; the cast to unsigned char keeps toupper defined for bytes above 127.
std::string Key(const char* macText) {
    std::string key(macText);
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return key;
}

}  // namespace

const char* WatchEventName(WatchEventKind kind) {
    switch (kind) {
        case WatchEventKind::kAppeared:
            return "appeared";
        case WatchEventKind::kChanged:
            return "changed";
        case WatchEventKind::kOffline:
            return "offline";
        case WatchEventKind::kBack:
            return "back";
    }
    // Reached only for a value outside the four enumerators, which yields an empty name.
    return "";
}

// Fields come out in a fixed order: name, address, firmware, set_up.
std::vector<std::string> ChangedFields(const SERVER_NODE& before, const SERVER_NODE& after) {
    std::vector<std::string> fields;
    if (std::strcmp(before.ServerName, after.ServerName) != 0)
        fields.push_back("name");
    if (before.IpAddress != after.IpAddress)
        fields.push_back("address");
    // A record completed by its details later is no firmware change: only two
    // known versions are compared.
    std::string a = VersionForDisplay(before), b = VersionForDisplay(after);
    if (before.FirmwareVersion[0] && after.FirmwareVersion[0] && a != b)
        fields.push_back("firmware");
    // The set-up flag is compared as a boolean, so a change from 1 to 2 is not reported.
    if ((before.Initialized != 0) != (after.Initialized != 0))
        fields.push_back("set_up");
    return fields;
}

// A count below 1 becomes 1, so with 0 a server goes offline in the first round it misses.
ServerWatch::ServerWatch(int missedRounds) : m_missedRounds(std::max(1, missedRounds)) {}

const ServerWatch::Entry* ServerWatch::Find(const std::string& macText) const {
    auto it = m_entries.find(Key(macText.c_str()));
    return it == m_entries.end() ? nullptr : &it->second;
}

std::vector<WatchEvent> ServerWatch::Round(const std::vector<SERVER_NODE>& heard, std::time_t now) {
    std::vector<WatchEvent> events;
    std::set<std::string> seen;
    for (const SERVER_NODE& node : heard) {
        std::string key = Key(node.MacText);
        // Records without a MAC text are dropped, and a MAC heard twice in one round keeps only
        // its first record.
        if (key.empty() || !seen.insert(key).second)
            continue;
        auto it = m_entries.find(key);
        // A first sighting gives one appeared event with an empty changed list, and fixes the
        // key's place in the offline order.
        if (it == m_entries.end()) {
            Entry e;
            e.node = node;
            m_entries.emplace(key, e);
            m_order.push_back(key);
            WatchEvent ev;
            ev.kind = WatchEventKind::kAppeared;
            ev.node = node;
            events.push_back(std::move(ev));
            continue;
        }
        Entry& e = it->second;
        WatchEvent ev;
        ev.node = node;
        // Differences are taken before merging, against the stored record, so the event shows what
        // this reply changed.
        ev.changed = ChangedFields(e.node, node);
        // Keep what is known when the new reply lacks it (an incomplete record).
        SERVER_NODE merged = node;
        // Version and build are restored together, so a stored version never pairs with a build
        // from another reply.
        if (!merged.FirmwareVersion[0]) {
            std::memcpy(merged.FirmwareVersion, e.node.FirmwareVersion,
                        sizeof merged.FirmwareVersion);
            std::memcpy(merged.FirmwareBuild, e.node.FirmwareBuild, sizeof merged.FirmwareBuild);
        }
        if (!merged.ModelName[0])
            std::memcpy(merged.ModelName, e.node.ModelName, sizeof merged.ModelName);
        ev.node = merged;
        e.node = merged;
        e.missed = 0;
        // A returning server gives one back event, which still carries its changed fields, never a
        // separate changed event.
        if (e.offline) {
            e.offline = false;
            e.offlineSince = 0;
            ev.kind = WatchEventKind::kBack;
            events.push_back(std::move(ev));
        } else if (!ev.changed.empty()) {
            ev.kind = WatchEventKind::kChanged;
            events.push_back(std::move(ev));
        }
    }
    for (const std::string& key : m_order) {
        if (seen.count(key))
            continue;
        Entry& e = m_entries[key];
        if (e.offline)
            continue;
        // With three rounds, missed counts 1, 2, 3 and the third silent round marks it offline;
        // offline entries are skipped above, so the event comes once.
        if (++e.missed >= m_missedRounds) {
            e.offline = true;
            e.offlineSince = now;
            WatchEvent ev;
            ev.kind = WatchEventKind::kOffline;
            ev.node = e.node;
            ev.offlineSince = now;
            events.push_back(std::move(ev));
        }
    }
    return events;
}

namespace {
const char kLiveSection[] = "Live List";
}  // namespace

LiveListSettings LoadLiveListSettings(const std::string& iniPath) {
    LiveListSettings s;
    IniFile ini;
    if (!ini.Load(iniPath))
        return s;
    // Only exactly 1 switches a flag on; any other number leaves it off.
    s.enabled = ini.GetInt(kLiveSection, "Enabled", 0) == 1;
    long interval = ini.GetInt(kLiveSection, "Interval", LiveListSettings::kDefaultIntervalS);
    // An interval of 5 becomes 10 and 1000 becomes 600.
    s.intervalS = static_cast<int>(std::clamp<long>(interval, LiveListSettings::kMinIntervalS,
                                                    LiveListSettings::kMaxIntervalS));
    s.notifications = ini.GetInt(kLiveSection, "Notifications", 0) == 1;
    return s;
}

bool SaveLiveListSettings(const std::string& iniPath, const LiveListSettings& s) {
    IniFile ini;
    // The load result is not checked, so the three keys are still set and saved when the file
    // could not be read.
    ini.Load(iniPath);
    ini.SetInt(kLiveSection, "Enabled", s.enabled ? 1 : 0);
    ini.SetInt(kLiveSection, "Interval", s.intervalS);
    ini.SetInt(kLiveSection, "Notifications", s.notifications ? 1 : 0);
    return ini.Save(iniPath);
}

}  // namespace px
