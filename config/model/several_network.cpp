/*
 * Backs the several-interface network page: FillFrom copies the snapshot, ModeEntries,
 * TrunkingPosition and InitialModeCode prime the two choice lists, ModeUpdate rewrites grouping
 * and gateway after each change, and TabLabels and Form read the result. grouping and
 * gatewayInterface are shared state, so TabLabels and Form reflect a new choice only after
 * ModeUpdate has run.
 */
#include "config/model/several_network.h"

#include <cstring>

#include "protocol/datagram.h"

namespace px {

const std::vector<CodedEntry>& TrunkingModeEntries() {
    static const std::vector<CodedEntry> kList = {
        {"Balance-rr (Round-Robin)", 10},
        {"Active Backup (Fail Over)", 11},
        {"Balance XOR", 12},
        {"Broadcast", 13},
        {"IEEE 802.3ad / Link Aggregation", 14},
        {"Balance-tlb (Adaptive Transmit Load Balancing)", 15},
        {"Balance-alb (Adaptive Load Balancing)", 16},
    };
    return kList;
}

void SeveralNetworkModel::FillFrom(const ConfigSnapshot& s) {
    interfaceCount = s.interfaceCount;
    interfaceMode = s.layoutSelector;
    grouping = s.value74;
    gatewayInterface = s.value75;
    for (int i = 0; i < kMaxConfigInterfaces; ++i)
        interfaces[i] = s.interfaces[i];
    dns1 = s.dns1;
    dns2 = s.dns2;
}

// Fewer than two interfaces gives an empty list. With more than two, the all-four entry (23)
// appears only when interface 0 has a nonzero group and every other interface shares it; entries
// 22 and 21 also need more than two interfaces.
std::vector<CodedEntry> SeveralNetworkModel::ModeEntries() const {
    std::vector<CodedEntry> list;
    if (interfaceCount < 2)
        return list;
    list.push_back({"Standalone", 0});
    if (interfaceCount > 2) {
        bool allSame = interfaces[0].group != 0;
        for (int i = 1; i < interfaceCount && i < kSlots; ++i)
            allSame = allSame && interfaces[i].group == interfaces[0].group;
        if (allSame)
            list.push_back({"Trunking: Ethernet 1+2+3+4", 23});
        list.push_back({"Trunking: Ethernet 1+2, Ethernet 3+4", 22});
    }
    list.push_back({"Trunking: Ethernet 1+2", 20});
    if (interfaceCount > 2)
        list.push_back({"Trunking: Ethernet 3+4", 21});
    return list;
}

// Maps mode codes 10 to 15 onto positions 0 to 5; any other nonzero code, 16 included, takes the
// last position, 6. Example: 14 gives 4.
int SeveralNetworkModel::TrunkingPosition() const {
    if (interfaceMode == 0)
        return 0;
    if (interfaceMode >= 10 && interfaceMode <= 15)
        return interfaceMode - 10;
    return static_cast<int>(TrunkingModeEntries().size()) - 1;
}

int SeveralNetworkModel::InitialModeCode() const {
    return interfaceMode == 0 ? 0 : 20 + grouping;
}

// interfaceMode takes modeCode only with two or more interfaces, and trunk codes 20 to 23 then
// replace it with trunkingCode. Each trunk code keeps the gateway only if it is among the listed
// values: code 21 keeps 10 but turns 3 into 0.
bool SeveralNetworkModel::ModeUpdate(int modeCode, int trunkingCode) {
    if (interfaceCount >= 2)
        interfaceMode = modeCode;
    const int g = gatewayInterface;
    switch (modeCode) {
    case 20:
        grouping = 0;
        if (!(g == 10 || g == 2 || g == 3))
            gatewayInterface = 10;
        break;
    case 21:
        grouping = 1;
        if (!(g == 0 || g == 1 || g == 10))
            gatewayInterface = 0;
        break;
    case 22:
        grouping = 2;
        if (!(g == 10 || g == 11))
            gatewayInterface = 10;
        break;
    case 23:
        grouping = 3;
        gatewayInterface = 10;
        break;
    // Any other code, Standalone's 0 among them, drops the grouping and keeps only gateways 0 to
    // 3.
    default:
        grouping = -1;
        if (g < 0 || g > 3)
            gatewayInterface = 0;
        return false;
    }
    interfaceMode = trunkingCode;
    return true;
}

std::vector<std::string> SeveralNetworkModel::TabLabels() const {
    std::vector<std::string> labels;
    // An empty label means the interface is folded into a trunk tab; grouping 2 with four
    // interfaces gives "1+2", "", "3+4", "". Interfaces past the fourth keep their number.
    const bool trunk = interfaceMode != 0;
    for (int i = 0; i < interfaceCount && i < kSlots; ++i) {
        std::string label = std::to_string(i + 1);
        if (trunk) {
            switch (grouping) {
            case 0:
                label = i == 0 ? "1+2" : i == 1 ? "" : label;
                break;
            case 1:
                label = i == 2 ? "3+4" : i == 3 ? "" : label;
                break;
            case 2:
                label = i == 0 ? "1+2" : i == 2 ? "3+4" : (i == 1 || i == 3) ? "" : label;
                break;
            case 3:
                label = i == 0 ? "1+2+3+4" : i <= 3 ? "" : label;
                break;
            default:
                break;
            }
        }
        labels.push_back(label);
    }
    return labels;
}

px::NetworkMulti SeveralNetworkModel::Form() const {
    px::NetworkMulti n;
    n.interfaceMode = interfaceMode;
    WriteLe32(n.modeParam, static_cast<uint32_t>(grouping));
    WriteLe32(n.item75, static_cast<uint32_t>(gatewayInterface));
    for (int i = 0; i < interfaceCount && i < kSlots; ++i) {
        px::NetInterface f;
        // DHCP goes out as mode 1, a fixed address as 2.
        f.mode = interfaces[i].dhcp ? 1 : 2;
        memcpy(f.address, interfaces[i].address.data(), 4);
        memcpy(f.second, interfaces[i].mask.data(), 4);
        memcpy(f.third, interfaces[i].gateway.data(), 4);
        n.interfaces.push_back(f);
    }
    memcpy(n.dns1, dns1.data(), 4);
    memcpy(n.dns2, dns2.data(), 4);
    return n;
}

}  // namespace px
