// The pages of the server configuration dialog and the orders its Apply
// runs them in (pages/page_sequence.h does the running).
#pragma once

#include <vector>

namespace px {

// The kinds of page, one of each at most; exactly one network kind exists.
enum class ConfigPageKind {
    ServerName,
    Time,
    Password,
    Language,
    NetworkSingle,
    NetworkSeveral,
    NetworkRecords,
    Count
};

// The password is checked last, after the network pages, but sent third.
const std::vector<ConfigPageKind>& ConfigCheckOrder();
// Also the order of the tabs from left to right.
const std::vector<ConfigPageKind>& ConfigApplyOrder();
// Network pages take effect only after a restart of the server.
bool IsNetworkPage(ConfigPageKind kind);

}  // namespace px
