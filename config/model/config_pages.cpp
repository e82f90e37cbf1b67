/*
 * Holds the two fixed page orders of the configuration dialog's Apply and tells network page kinds
 * apart. Each order is built once as a function-local static and handed out by reference.
 */
#include "config/model/config_pages.h"

namespace px {

namespace {
using K = ConfigPageKind;
}

const std::vector<ConfigPageKind>& ConfigCheckOrder() {
    static const std::vector<K> order = {K::ServerName,    K::Time,           K::Language,
                                         K::NetworkSingle, K::NetworkSeveral, K::NetworkRecords,
                                         K::Password};
    return order;
}

const std::vector<ConfigPageKind>& ConfigApplyOrder() {
    static const std::vector<K> order = {K::ServerName,    K::Time,          K::Password,
                                         K::Language,      K::NetworkSingle, K::NetworkSeveral,
                                         K::NetworkRecords};
    return order;
}

// Count and the four non-network kinds all yield false.
bool IsNetworkPage(ConfigPageKind k) {
    return k == K::NetworkSingle || k == K::NetworkSeveral || k == K::NetworkRecords;
}

}  // namespace px
