// Other networks a search reaches.
#include "protocol/search_networks.h"

#include <arpa/inet.h>

#include <cstdlib>

#include "protocol/ini_file.h"
#include "protocol/server_node.h"

namespace px {

const char kSearchNetworksSection[] = "Other Networks";

namespace {

// Network mask in host order. Prefix 0 or below gives 0, so the shift never reaches 32 bits. For
// example, 24 gives 0xFFFFFF00 and 32 gives 0xFFFFFFFF.
uint32_t Mask(int prefix) {
    return prefix <= 0 ? 0 : 0xFFFFFFFFu << (32 - prefix);
}

std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos)
        return std::string();
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

}  // namespace

uint32_t SearchNetwork::Destination() const {
    return prefix >= 32 ? address : (address | ~Mask(prefix));
}

bool SearchNetwork::Contains(uint32_t ip) const {
    return (ip & Mask(prefix)) == (address & Mask(prefix));
}

std::string SearchNetwork::Text() const {
    std::string t = FormatIp(address);
    if (prefix < 32)
        t += "/" + std::to_string(prefix);
    return t;
}

NetworkTextError ParseSearchNetwork(const std::string& raw, SearchNetwork* out) {
    std::string text = Trim(raw);
    if (text.empty())
        return NetworkTextError::kEmpty;
    std::string addr = text;
    int prefix = 32;
    size_t slash = text.find('/');
    if (slash != std::string::npos) {
        addr = text.substr(0, slash);
        std::string len = text.substr(slash + 1);
        // The text may have at most two digits, so atoi cannot overflow. "/0" and "/33" pass this
        // test and are then caught by the range check below.
        if (len.empty() || len.size() > 2 ||
            len.find_first_not_of("0123456789") != std::string::npos)
            return NetworkTextError::kBadPrefix;
        prefix = std::atoi(len.c_str());
        if (prefix < 1 || prefix > 32)
            return NetworkTextError::kBadPrefix;
    }
    // inet_pton takes only the four-part dotted form, no octal or short forms.
    in_addr a{};
    // Anything besides digits and dots is refused before inet_pton sees it. That shuts out signs,
    // blanks and hex letters.
    if (addr.find_first_not_of("0123456789.") != std::string::npos ||
        ::inet_pton(AF_INET, addr.c_str(), &a) != 1)
        return NetworkTextError::kNotAnAddress;
    uint32_t ip = ntohl(a.s_addr);
    SearchNetwork n;
    n.address = ip;
    n.prefix = prefix;
    uint32_t dest = n.Destination();
    if (ip == 0 || (ip >> 24) == 127 || (ip >> 28) == 0xE || dest == 0xFFFFFFFFu ||
        (ip >> 28) == 0xF)
        return NetworkTextError::kUnusable;
    if (out)
        *out = n;
    return NetworkTextError::kNone;
}

ListCheck CheckSearchNetworks(const std::vector<std::string>& texts,
                              std::vector<SearchNetwork>* out) {
    ListCheck check;
    std::vector<SearchNetwork> list;
    for (size_t i = 0; i < texts.size(); ++i) {
        SearchNetwork n;
        NetworkTextError e = ParseSearchNetwork(texts[i], &n);
        // The first bad entry ends the check at once, and `out` is left untouched.
        if (e != NetworkTextError::kNone) {
            check.badIndex = static_cast<int>(i);
            check.error = e;
            return check;
        }
        // Entries with the same address and prefix are kept once, so duplicates are neither
        // reported nor counted toward the limit.
        bool dup = false;
        for (const auto& m : list) dup = dup || m == n;
        if (!dup)
            list.push_back(n);
    }
    // The limit applies to distinct entries only. `out` is filled only when the whole list is good
    // and within the limit.
    check.tooMany = list.size() > kMaxSearchNetworks;
    if (check.Ok() && out)
        *out = list;
    return check;
}

std::vector<SearchNetwork> LoadSearchNetworks(const std::string& iniPath) {
    std::vector<SearchNetwork> list;
    IniFile ini;
    if (!ini.Load(iniPath))
        return list;
    for (const std::string& key : ini.Keys(kSearchNetworksSection)) {
        SearchNetwork n;
        // The cap counts only entries that parsed, because bad ones are skipped without being
        // added.
        if (list.size() >= kMaxSearchNetworks)
            break;
        if (ParseSearchNetwork(ini.Get(kSearchNetworksSection, key), &n) == NetworkTextError::kNone)
            list.push_back(n);
    }
    return list;
}

bool SaveSearchNetworks(const std::string& iniPath, const std::vector<SearchNetwork>& list) {
    IniFile ini;
    ini.Load(iniPath);  // a missing file is written new
    // Removing every old key first means a shorter list leaves no stale numbered entries behind.
    ini.ClearKeys(kSearchNetworksSection);
    size_t count = 0;
    for (const auto& n : list) {
        // Keys are renumbered "1", "2", ... in list order, and entries past kMaxSearchNetworks are
        // not written.
        if (++count > kMaxSearchNetworks)
            break;
        ini.Set(kSearchNetworksSection, std::to_string(count), n.Text());
    }
    return ini.Save(iniPath);
}

}  // namespace px
