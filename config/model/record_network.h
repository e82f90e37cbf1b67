// The network page of a server that describes its interfaces as 48-byte
// records: pair groups and group modes, the tabs and gateway entries they
// give, and the records rebuilt from the tabs; plus the grid rules of the
// bonding dialog that edits the pair groups.
#pragma once

#include <string>
#include <vector>

#include "config/model/config_snapshot.h"
#include "config/model/network_rules.h"
#include "config/model/several_network.h"
#include "protocol/engine.h"

namespace px {

// Field offsets of an interface record.
namespace rec {
constexpr size_t kName = 0, kNameSize = 17, kMac = 17, kCarried = 23, kMode = 24, kCount = 25,
                 kMembers = 26, kMaxMembers = 8, kDhcp = 34, kAddress = 35, kMask = 39,
                 kGateway = 43, kGroup = 47;
}

// One tab of the record page.
struct RecordTab {
    std::string label;       // argument of "Ethernet %s": "1+2", "3" ...
    std::vector<int> ports;  // 0-based member ports
    int gatewayCode = 0;
    IpSettingsModel page;  // filled from the matching record, else DHCP on
};

class RecordNetworkModel {
public:
    std::vector<InterfaceRecord> records;
    int portCount = 1;
    int gatewayInterface = 0;
    int dnsMode = -1;
    Address4 dns1{}, dns2{};
    std::vector<int> pairGroups;  // per pair of ports: 0 not bonded, g >= 1 trunk group g
    std::vector<int> groupModes;  // per trunk group: bonding mode code

    void FillFrom(const ConfigSnapshot& s);
    // Derives the pair groups and group modes from the records when either is empty.
    void DeriveGroups();
    // The tabs, in order; trunks carry gateway codes 10 + n.
    std::vector<RecordTab> LayoutTabs() const;
    // True when every tab's page uses a fixed address (the automatic DNS
    // choice is then unavailable).
    static bool AllFixed(const std::vector<RecordTab>& tabs);
    // The new records from the pair groups and the tabs' values (tab order),
    // sorted trunks first; *trunks receives their number.
    std::vector<InterfaceRecord> BuildRecords(const std::vector<RecordTab>& tabs,
                                              int* trunks) const;
    px::NetworkRecords Form(const std::vector<RecordTab>& tabs) const;
};

// Bonding modes 10 to 16 with the short names of the bonding dialog.
const std::vector<CodedEntry>& BondingModeEntries();

// The radio grid of the bonding dialog: one row per interface, column 0
// "Standalone" and column k trunk group k; cell index row * (groups + 1) + column.
class BondingGridModel {
public:
    BondingGridModel(unsigned interfaces, std::vector<int>* pairs);
    int Groups() const { return m_groups; }
    int Columns() const { return m_groups + 1; }
    int Cells() const { return static_cast<int>(m_interfaces) * Columns(); }
    // Whether the visible button of a cell is selected.
    bool Selected(int cell) const;
    // The visible button of a cell was clicked: both rows of its pair take
    // its column. Yields whether the pair's assignment changed.
    bool Click(int cell);
    // Initial list positions of the group mode choices (all 0 unless the
    // modes array has exactly one entry per group).
    std::vector<int> InitialModePositions(const std::vector<int>& modes) const;
    // The modes written by OK from the selected positions.
    static std::vector<int> ModesFromPositions(const std::vector<int>& positions);

private:
    unsigned m_interfaces;
    int m_groups;
    std::vector<int>* m_pairs;
};

}  // namespace px
