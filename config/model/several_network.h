// The network page of a server with several interfaces in the classic
// layout: interface mode, trunk grouping, the gateway interface and one
// IP settings page per interface.
#pragma once

#include <string>
#include <vector>

#include "config/model/config_snapshot.h"
#include "protocol/engine.h"

namespace px {

// An entry of a choice list: untranslated label and its code.
struct CodedEntry {
    std::string label;
    int code;
};

// Bonding modes 10 to 16 with their long names (several-interface page).
const std::vector<CodedEntry>& TrunkingModeEntries();

class SeveralNetworkModel {
public:
    static constexpr int kSlots = 8;
    int interfaceCount = 1;
    int interfaceMode = -1;  // 0 standalone, 10-16 bonding mode of the trunk
    int grouping = 0;        // 0: 1+2, 1: 3+4, 2: 1+2 and 3+4, 3: all four, -1: no trunk
    int gatewayInterface = 0;
    SnapshotInterface interfaces[kSlots];
    Address4 dns1{}, dns2{};

    void FillFrom(const ConfigSnapshot& s);
    // Entries of the interface-mode choice (codes 0, 23, 22, 20, 21).
    std::vector<CodedEntry> ModeEntries() const;
    // Initial selections: position in the trunking list and the code to
    // select in the mode list.
    int TrunkingPosition() const;
    int InitialModeCode() const;
    // Mode update after the mode list changed: `modeCode` is the selected
    // mode entry's code, `trunkingCode` the selected trunking entry's code.
    // Yields whether the trunking controls are shown.
    bool ModeUpdate(int modeCode, int trunkingCode);
    // Tab label argument of each interface ("1+2", "3" ...), "" for no tab.
    std::vector<std::string> TabLabels() const;
    px::NetworkMulti Form() const;
};

}  // namespace px
