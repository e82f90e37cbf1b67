/*
 * Turns a server's settings reply into a ConfigSnapshot and fetches that reply and the time-zone
 * list from the server. FetchConfigSnapshot stamps the snapshot with the local clock, runs
 * FetchSettingsReply for the read command and, on success, ReadConfigSnapshot; it then sends the
 * time-zone command through the same reply buffer. The item readers in the anonymous namespace
 * leave their target untouched when an item is absent, so a field the server omits keeps its
 * default.
 */
#include "config/model/config_snapshot.h"

#include <algorithm>
#include <cstring>

#include "protocol/datagram.h"
#include "protocol/engine.h"
#include "protocol/server_node.h"

namespace px {

namespace {

// Copies at most `limit` bytes of the item and cuts at the first zero byte among them; e.g. a
// 20-byte item with no zero and limit 16 gives 16 characters, and a missing item gives "".
std::string TextItem(const uint8_t* r, size_t len, uint32_t tag, size_t limit) {
    std::vector<uint8_t> v;
    if (!FindItem(r, len, tag, &v))
        return std::string();
    size_t n = std::min(v.size(), limit);
    const char* p = reinterpret_cast<const char*>(v.data());
    return std::string(p, strnlen(p, n));
}

void IntItem(const uint8_t* r, size_t len, uint32_t tag, int32_t* value) {
    int32_t v;
    if (GetItemInt(r, len, tag, &v))
        *value = v;
}

// v starts zeroed, so any byte GetItem does not fill is copied out as zero; a count of zero or
// less leaves *out as it was.
void AddressItem(const uint8_t* r, size_t len, uint32_t tag, Address4* out) {
    uint8_t v[4] = {};
    if (GetItem(r, len, tag, v, sizeof v) > 0)
        std::copy(v, v + 4, out->begin());
}

void ByteItem(const uint8_t* r, size_t len, uint32_t tag, uint8_t* value) {
    uint8_t v;
    if (GetItem(r, len, tag, &v, 1) == 1)
        *value = v;
}

// Reads `width` ASCII digits from `pos` as a decimal number, e.g. "04" gives 4; a non-digit fails
// without writing *value. The caller keeps pos + width inside v.
bool FixedDigits(const std::vector<uint8_t>& v, size_t pos, size_t width, int* value) {
    int x = 0;
    for (size_t i = pos; i < pos + width; ++i) {
        if (v[i] < '0' || v[i] > '9')
            return false;
        x = x * 10 + (v[i] - '0');
    }
    *value = x;
    return true;
}

// Items 3 (MMDDYYYY) and 4 (HHMMSS); false when either is missing, short or
// not a valid moment.
bool ReadServerClock(const uint8_t* r, size_t len, CivilSeconds* clock) {
    // These size checks keep FixedDigits inside both buffers: the date needs 8 bytes (2+2+4), the
    // time 6.
    std::vector<uint8_t> date, time;
    if (!FindItem(r, len, 3, &date) || date.size() < 8 || !FindItem(r, len, 4, &time) ||
        time.size() < 6)
        return false;
    CivilTime t;
    if (!FixedDigits(date, 0, 2, &t.month) || !FixedDigits(date, 2, 2, &t.day) ||
        !FixedDigits(date, 4, 4, &t.year) || !FixedDigits(time, 0, 2, &t.hour) ||
        !FixedDigits(time, 2, 2, &t.minute) || !FixedDigits(time, 4, 2, &t.second) ||
        !IsValidCivil(t))
        return false;
    *clock = ToSeconds(t);
    return true;
}

void ReadInterface(const uint8_t* r, size_t len, uint32_t dhcp, uint32_t addr, uint32_t mask,
                   uint32_t gw, uint32_t group, SnapshotInterface* f) {
    ByteItem(r, len, dhcp, &f->dhcp);
    AddressItem(r, len, addr, &f->address);
    AddressItem(r, len, mask, &f->mask);
    AddressItem(r, len, gw, &f->gateway);
    IntItem(r, len, group, &f->group);
}

}  // namespace

void ReadConfigSnapshot(const uint8_t* r, size_t len, CivilSeconds now, ConfigSnapshot* s) {
    s->read = true;
    ByteItem(r, len, 32, &s->setupFlag);
    s->serverName = TextItem(r, len, 1, 16);
    s->internalModel = TextItem(r, len, 41, 16);
    s->displayModel = TextItem(r, len, 73, 32);
    IntItem(r, len, 561, &s->time561);
    // Code page and zone text are read only when the setup flag is non-zero; otherwise codePage
    // stays -1 and zoneText stays empty.
    if (s->setupFlag != 0) {
        std::string cp = TextItem(r, len, 35, 64);
        if (!cp.empty())
            s->codePage = static_cast<int32_t>(strtol(cp.c_str(), nullptr, 10));
        s->zoneText = TextItem(r, len, 33, 64);
    }
    std::string ntp = TextItem(r, len, 42, 64);
    if (!ntp.empty())
        s->timeServerFlag = static_cast<int32_t>(strtol(ntp.c_str(), nullptr, 10));
    s->timeServer = TextItem(r, len, 49, 32);

    int32_t count = 0;
    // A count that is absent, zero or negative keeps interfaceCount at 1 and skips item 71; a
    // larger count is clamped, e.g. 6 becomes 4.
    if (GetItemInt(r, len, 70, &count) && count > 0) {
        s->interfaceCount = std::min(count, kMaxConfigInterfaces);
        IntItem(r, len, 71, &s->layoutSelector);
    }
    IntItem(r, len, 452, &s->dnsMode);
    // layoutSelector starts at -1, so item 74 is also read when item 71 was never read.
    if (s->layoutSelector != 0)
        IntItem(r, len, 74, &s->value74);
    IntItem(r, len, 75, &s->value75);
    ReadInterface(r, len, 8, 5, 7, 6, 220, &s->interfaces[0]);
    if (s->dnsMode != 1) {
        AddressItem(r, len, 43, &s->dns1);
        AddressItem(r, len, 44, &s->dns2);
    }
    IntItem(r, len, 400, &s->advanced);
    if (s->advanced == 1) {
        IntItem(r, len, 401, &s->recordCount);
        IntItem(r, len, 453, &s->value453);
        // At most 64 records are read whatever recordCount says, and a missing record or one whose
        // first byte is zero is dropped, so `records` keeps item order with gaps removed.
        for (int32_t i = 0; i < s->recordCount && i < 64; ++i) {
            InterfaceRecord rec{};
            int n = GetItem(r, len, 402 + static_cast<uint32_t>(i), rec.data(), rec.size());
            if (n > 0 && rec[0] != 0)
                s->records.push_back(rec);
        }
        for (int32_t j = 0; j < s->interfaceCount; ++j)
            IntItem(r, len, 455 + static_cast<uint32_t>(j), &s->perInterface[j]);
    }
    if (s->interfaceCount > 1)
        ReadInterface(r, len, 26, 23, 25, 24, 221, &s->interfaces[1]);
    // The third and fourth interfaces use item bases offset by k; with interfaceCount 4 the loop
    // fills interfaces[2] and [3], with 2 or fewer it does not run.
    for (int32_t k = 0; k + 3 <= s->interfaceCount; ++k) {
        uint32_t u = static_cast<uint32_t>(k);
        ReadInterface(r, len, 180 + u, 150 + u, 170 + u, 160 + u, 222 + u, &s->interfaces[k + 2]);
    }

    CivilSeconds clock;
    // A parsed server clock is kept only for a set-up server; otherwise the local `now` is used
    // and serverClockFromServer stays false.
    if (ReadServerClock(r, len, &clock) && s->setupFlag != 0) {
        s->serverClock = clock;
        s->readAt = now;
        s->serverClockFromServer = true;
    } else {
        s->serverClock = now;
        s->readAt = now;
    }
}

void ReadTimeZoneList(const uint8_t* r, size_t len, ConfigSnapshot* s) {
    std::vector<std::string> zones;
    GetAllItems(r, len, 565, &zones);
    for (std::string& z : zones)
        z.resize(strnlen(z.c_str(), z.size()));
    s->zones.insert(s->zones.end(), zones.begin(), zones.end());
    IntItem(r, len, 566, &s->currentZone);
}

NetworkPageKind ChooseNetworkPage(const ConfigSnapshot& s) {
    if (s.interfaceCount < 2)
        return NetworkPageKind::Single;
    // One interface gives the single page; two or more give the record page when item 400 was
    // non-zero, else the several page.
    return s.advanced != 0 ? NetworkPageKind::Records : NetworkPageKind::Several;
}

int FetchSettingsReply(Vide_VID_Dll* engine, const char* mac, uint16_t command,
                       std::vector<uint8_t>* reply) {
    SERVER_NODE node;
    int index = engine->FindServer(mac, &node);
    if (index < 0)
        return RC_UNKNOWN;
    if (!engine->OpenSockets())
        return RC_NO_ENDPOINT;
    ItemList items;
    items.AddText(11, node.AdminUser);
    items.AddText(10, node.AdminPassword);
    // The reply that ended this request's own wait: the engine's last-reply
    // buffer may already hold another request's reply.
    const RequestTiming& timing = engine->Timing();
    int rc = engine->Transact(mac, index, command, &items, nullptr, timing.shortMs, timing.tries,
                              timing.stepMs, reply);
    if (rc != RC_OK)
        return rc;
    return engine->CheckReply(reply->data(), reply->size());
}

int FetchConfigSnapshot(Vide_VID_Dll* engine, const char* macText, ConfigSnapshot* out) {
    const CivilSeconds now = LocalNow();
    out->serverClock = out->readAt = now;
    std::vector<uint8_t> reply;
    int rc =
        engine ? FetchSettingsReply(engine, macText, CMD_READ_CONFIG, &reply) : RC_NO_ENDPOINT;
    if (rc == RC_OK)
        ReadConfigSnapshot(reply.data(), reply.size(), now, out);
    // The time-zone request is skipped only when no server record or endpoint was found; after any
    // other failure of the read command it still runs.
    if (rc != RC_UNKNOWN && rc != RC_NO_ENDPOINT && engine &&
        FetchSettingsReply(engine, macText, CMD_TIME_ZONES, &reply) == RC_OK)
        ReadTimeZoneList(reply.data(), reply.size(), out);
    return rc;
}

}  // namespace px
