/*
 * Converts between the server's interface records and the tabs of the record network page, and
 * models the bonding grid. DeriveGroups turns the records into pairGroups (per port pair: -1
 * unused, 0 separate ports, g for group g) and groupModes; LayoutTabs builds one tab per group or
 * separate port from them; BuildRecords and Form go back, making new records from pairGroups and
 * the tabs' IP settings. BondingGridModel edits a pair vector held by its caller.
 */
#include "config/model/record_network.h"

#include "protocol/text_mark.h"

#include <algorithm>
#include <cstring>

#include "protocol/datagram.h"

namespace px {

namespace {

std::vector<int> Members(const InterfaceRecord& r) {
    std::vector<int> m;
    for (size_t i = 0; i < r[rec::kCount] && i < rec::kMaxMembers; ++i)
        m.push_back(r[rec::kMembers + i]);
    return m;
}

// Takes copies so sorting leaves the caller's lists alone; port order is ignored.
bool SamePorts(std::vector<int> a, std::vector<int> b) {
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b;
}

void FillPage(const InterfaceRecord& r, IpSettingsModel* page) {
    page->dhcp = r[rec::kDhcp] != 0;
    std::copy(r.begin() + rec::kAddress, r.begin() + rec::kAddress + 4, page->address.begin());
    std::copy(r.begin() + rec::kMask, r.begin() + rec::kMask + 4, page->mask.begin());
    std::copy(r.begin() + rec::kGateway, r.begin() + rec::kGateway + 4, page->gateway.begin());
}

void SetName(InterfaceRecord* r, const std::string& name) {
    // Callers pass zeroed records and at most kNameSize - 1 bytes are copied, so a zero byte
    // always follows the name.
    size_t n = std::min(name.size(), rec::kNameSize - 1);
    memcpy(r->data() + rec::kName, name.data(), n);
}

}  // namespace

void RecordNetworkModel::FillFrom(const ConfigSnapshot& s) {
    records = s.records;
    portCount = s.interfaceCount;
    gatewayInterface = s.value75;
    dnsMode = s.dnsMode;
    dns1 = s.dns1;
    dns2 = s.dns2;
}

void RecordNetworkModel::DeriveGroups() {
    if (!pairGroups.empty() && !groupModes.empty())
        return;
    // Four pairs are assumed, each starting unused (-1) with mode 11.
    pairGroups.assign(4, -1);
    groupModes.assign(4, 11);
    for (const InterfaceRecord& r : records) {
        int g = r[rec::kGroup];
        for (int m : Members(r)) {
            // Ports map to pairs by halving, so ports 2 and 3 are pair 1; every member's pair gets
            // the record's group byte g, and a non-zero g writes the record's mode into
            // groupModes[g - 1].
            size_t pair = static_cast<size_t>(m / 2);
            if (pair >= pairGroups.size())
                continue;
            pairGroups[pair] = g;
            if (g != 0 && static_cast<size_t>(g - 1) < groupModes.size())
                groupModes[static_cast<size_t>(g - 1)] = r[rec::kMode];
        }
    }
    // Trailing unused pairs are dropped from both vectors together, e.g. {0, 1, -1, -1} becomes
    // {0, 1}; an unused pair in the middle stays.
    while (!pairGroups.empty() && pairGroups.back() == -1) {
        pairGroups.pop_back();
        groupModes.pop_back();
    }
}

std::vector<RecordTab> RecordNetworkModel::LayoutTabs() const {
    std::vector<RecordTab> tabs;
    std::vector<int> copy = pairGroups;
    int trunks = 0;
    for (size_t k = 0; k < copy.size(); ++k) {
        const int p = static_cast<int>(k);
        if (copy[k] == -1)
            continue;
        // A group tab takes its pair's ports plus those of every later pair in the group, which
        // are marked -1 in the copy; e.g. groups {1, 0, 1} give tab "1+2+5+6" (ports 0, 1, 4, 5),
        // then tabs "3" and "4".
        if (copy[k] != 0) {
            RecordTab tab;
            tab.ports = {2 * p, 2 * p + 1};
            tab.label = std::to_string(2 * p + 1) + "+" + std::to_string(2 * p + 2);
            for (size_t j = k + 1; j < copy.size(); ++j) {
                if (copy[j] != copy[k])
                    continue;
                int q = static_cast<int>(j);
                tab.label += "+" + std::to_string(2 * q + 1) + "+" + std::to_string(2 * q + 2);
                tab.ports.push_back(2 * q);
                tab.ports.push_back(2 * q + 1);
                copy[j] = -1;
            }
            // Group tabs get codes 10, 11, ... in the order met; a single-port tab's code is its
            // port number.
            tab.gatewayCode = 10 + trunks++;
            for (const InterfaceRecord& r : records)
                if (r[rec::kCount] == tab.ports.size() && SamePorts(Members(r), tab.ports)) {
                    FillPage(r, &tab.page);
                    break;
                }
            tabs.push_back(tab);
            continue;
        }
        for (int port : {2 * p, 2 * p + 1}) {
            RecordTab tab;
            tab.ports = {port};
            tab.label = std::to_string(port + 1);
            tab.gatewayCode = port;
            for (const InterfaceRecord& r : records)
                if (r[rec::kCount] == 1 && r[rec::kMembers] == port) {
                    FillPage(r, &tab.page);
                    break;
                }
            tabs.push_back(tab);
        }
    }
    for (size_t i = 0; i < tabs.size(); ++i)
        tabs[i].page.index = static_cast<int>(i);
    return tabs;
}

bool RecordNetworkModel::AllFixed(const std::vector<RecordTab>& tabs) {
    for (const RecordTab& t : tabs)
        if (t.page.dhcp)
            return false;
    return true;
}

std::vector<InterfaceRecord> RecordNetworkModel::BuildRecords(const std::vector<RecordTab>& tabs,
                                                              int* trunks) const {
    std::vector<InterfaceRecord> out;
    // The MAC of a new record (and the byte after it) comes from the current
    // record that holds its first member port.
    auto takeMac = [this](InterfaceRecord* r, int port) {
        for (const InterfaceRecord& cur : records) {
            std::vector<int> m = Members(cur);
            if (std::find(m.begin(), m.end(), port) != m.end()) {
                memcpy(r->data() + rec::kMac, cur.data() + rec::kMac, 7);
                return;
            }
        }
    };
    int n = 0;
    // Pairs are walked in the same order as LayoutTabs, so record i lines up with tab i for the IP
    // copy below when both come from the same pairGroups.
    for (size_t k = 0; k < pairGroups.size(); ++k) {
        const int p = static_cast<int>(k);
        const int g = pairGroups[k];
        if (g < 0)
            continue;
        if (g != 0) {
            // A later pair of a group already emitted is appended to that record's members while
            // the count stays under kMaxMembers.
            auto it = std::find_if(out.begin(), out.end(), [g](const InterfaceRecord& r) {
                return r[rec::kGroup] == g && r[rec::kCount] > 0;
            });
            if (it != out.end()) {
                uint8_t& count = (*it)[rec::kCount];
                for (int port : {2 * p, 2 * p + 1})
                    if (count < rec::kMaxMembers)
                        (*it)[rec::kMembers + count++] = static_cast<uint8_t>(port);
                continue;
            }
            InterfaceRecord r{};
            SetName(&r, "bond" + std::to_string(n));
            size_t gi = static_cast<size_t>(g - 1);
            r[rec::kMode] = static_cast<uint8_t>(gi < groupModes.size() ? groupModes[gi] : 11);
            r[rec::kCount] = 2;
            r[rec::kMembers] = static_cast<uint8_t>(2 * p);
            r[rec::kMembers + 1] = static_cast<uint8_t>(2 * p + 1);
            r[rec::kGroup] = static_cast<uint8_t>(g);
            takeMac(&r, 2 * p);
            out.push_back(r);
            ++n;
            continue;
        }
        for (int port : {2 * p, 2 * p + 1}) {
            InterfaceRecord r{};
            SetName(&r, "eth" + std::to_string(port));
            r[rec::kCount] = 1;
            r[rec::kMembers] = static_cast<uint8_t>(port);
            takeMac(&r, port);
            out.push_back(r);
        }
    }
    for (size_t i = 0; i < out.size() && i < tabs.size(); ++i) {
        const IpSettingsModel& page = tabs[i].page;
        out[i][rec::kDhcp] = page.dhcp ? 1 : 0;
        std::copy(page.address.begin(), page.address.end(), out[i].begin() + rec::kAddress);
        std::copy(page.mask.begin(), page.mask.end(), out[i].begin() + rec::kMask);
        std::copy(page.gateway.begin(), page.gateway.end(), out[i].begin() + rec::kGateway);
    }
    // Stable sort on the mode byte, highest first: bond records come before single-port records,
    // whose mode stays 0, each keeping its relative order. The IP copy above runs before this sort
    // so the tab pairing still holds.
    std::stable_sort(out.begin(), out.end(), [](const InterfaceRecord& a, const InterfaceRecord& b) {
        return a[rec::kMode] > b[rec::kMode];
    });
    *trunks = n;
    return out;
}

px::NetworkRecords RecordNetworkModel::Form(const std::vector<RecordTab>& tabs) const {
    px::NetworkRecords f;
    WriteLe32(f.item75, static_cast<uint32_t>(gatewayInterface));
    f.dnsMode = dnsMode;
    memcpy(f.dns1, dns1.data(), 4);
    memcpy(f.dns2, dns2.data(), 4);
    int trunks = 0;
    for (const InterfaceRecord& r : BuildRecords(tabs, &trunks))
        f.records.emplace_back(r.begin(), r.end());
    f.modeValue = trunks;
    return f;
}

const std::vector<CodedEntry>& BondingModeEntries() {
    static const std::vector<CodedEntry> kList = {
        {PX_TEXT("Balance-rr"), 10},   {PX_TEXT("Active Backup"), 11}, {"Balance XOR", 12}, {"Broadcast", 13},
        {PX_TEXT("IEEE 802.3ad"), 14}, {PX_TEXT("Balance-tlb"), 15},   {PX_TEXT("Balance-alb"), 16},
    };
    return kList;
}

BondingGridModel::BondingGridModel(unsigned interfaces, std::vector<int>* pairs)
    : m_interfaces(interfaces), m_groups(static_cast<int>((interfaces + 1) / 2)), m_pairs(pairs) {}

bool BondingGridModel::Selected(int cell) const {
    // Cells run row by row and two rows make one pair, so a cell is selected when its column
    // equals its pair's entry.
    int row = cell / Columns(), column = cell % Columns();
    size_t pair = static_cast<size_t>(row / 2);
    return pair < m_pairs->size() && (*m_pairs)[pair] == column;
}

bool BondingGridModel::Click(int cell) {
    if (cell < 0 || cell >= Cells())
        return false;
    // Both rows of a pair address the same entry, and the vector grows with zeros up to the
    // clicked pair. The result is false when that column was already chosen.
    size_t pair = static_cast<size_t>(cell / (2 * Columns()));
    int column = cell % Columns();
    if (pair >= m_pairs->size())
        m_pairs->resize(pair + 1, 0);
    if ((*m_pairs)[pair] == column)
        return false;
    (*m_pairs)[pair] = column;
    return true;
}

std::vector<int> BondingGridModel::InitialModePositions(const std::vector<int>& modes) const {
    std::vector<int> positions(static_cast<size_t>(m_groups), 0);
    if (modes.size() != positions.size())
        return positions;
    for (size_t i = 0; i < modes.size(); ++i)
        positions[i] = modes[i] >= 10 && modes[i] <= 16 ? modes[i] - 10 : 0;
    return positions;
}

std::vector<int> BondingGridModel::ModesFromPositions(const std::vector<int>& positions) {
    std::vector<int> modes;
    for (int p : positions)
        modes.push_back(p + 10);
    return modes;
}

}  // namespace px
