// Other networks a search reaches besides this computer's own: single
// addresses (a server behind a router) and subnets (reached through their
// directed broadcast), as the user keeps them in Pelnix.ini and as
// `pelnix-cli --to` takes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace px {

constexpr size_t kMaxSearchNetworks = 64;
// Pelnix.ini section holding the list ("1=10.2.0.0/24", "2=192.168.7.20", ...).
extern const char kSearchNetworksSection[];

struct SearchNetwork {
    uint32_t address = 0;  // host order, as written (host bits kept)
    int prefix = 32;       // 32: one address
    // Where the search goes: the address itself, or the subnet's directed broadcast.
    uint32_t Destination() const;
    // True when `hostOrder` lies inside (equal to the address for /32).
    bool Contains(uint32_t hostOrder) const;
    // "a.b.c.d" or "a.b.c.d/len" as entered.
    std::string Text() const;
    bool operator==(const SearchNetwork& o) const {
        return address == o.address && prefix == o.prefix;
    }
};

enum class NetworkTextError {
    kNone,
    kEmpty,
    kNotAnAddress,  // not a dotted IPv4 address
    kBadPrefix,     // "/len" not a whole number 1..32
    kUnusable,      // 0.0.0.0, a multicast/limited broadcast address, or loopback
};

// Reads "a.b.c.d" or "a.b.c.d/len" (blanks around it ignored).
NetworkTextError ParseSearchNetwork(const std::string& text, SearchNetwork* out);

// Checks a whole list as entered, one entry per element: the index of the
// first bad entry and its error (kNone and -1 when all are good). More than
// kMaxSearchNetworks entries is reported by `tooMany`.
struct ListCheck {
    int badIndex = -1;
    NetworkTextError error = NetworkTextError::kNone;
    bool tooMany = false;
    bool Ok() const { return badIndex < 0 && !tooMany; }
};
ListCheck CheckSearchNetworks(const std::vector<std::string>& texts,
                              std::vector<SearchNetwork>* out);

// The list kept in Pelnix.ini (bad and surplus entries skipped).
std::vector<SearchNetwork> LoadSearchNetworks(const std::string& iniPath);
// Replaces the list in Pelnix.ini, keeping the rest of the file; false when
// it cannot be written.
bool SaveSearchNetworks(const std::string& iniPath, const std::vector<SearchNetwork>& list);

}  // namespace px
