/*
 * Turns a server's detail reply, a buffer of tagged items, into labelled rows for display.
 * RowBuilder looks up items through FindItem and GetItemInt and appends rows in a fixed order:
 * name and version, then network, DNS, drives, cloud rows and serial number. Empty label-value
 * rows act as separators, and a label with an empty value acts as a header. The network section is
 * built either from the classic per-interface items or from numbered interface records, depending
 * on item 400. While rows are built, the first MAC and the version number are kept in the result,
 * and the cloud rows depend on both. Labels go through the optional translate callback.
 */
#include "detail_rows/detail_rows.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "protocol/datagram.h"
#include "protocol/server_node.h"

// Marks a message id for the catalogue template; translated when the rows are built.
#define N_(text) text

namespace px {

namespace {

// Interfaces the per-interface item families can describe: slots 1 and 2 have
// their own items, 3 to 8 use 188 + n, 178 + n, ... up to the tags that the
// wireless block (156, 166, 176, 186, 196) starts at. A larger count from the
// wire would read unrelated items, so it is capped here.
constexpr int kMaxInterfaces = 8;
// Wireless blocks all repeat the same items; a hostile count must not
// produce an endless list.
constexpr int kMaxWireless = 8;
// Interface records use extended tags 402 + i; 452 is the next defined item.
constexpr int kMaxInterfaceRecords = 50;
// Records shorter than this are zero-padded to this size, so every offset read below lies inside
// the record.
constexpr size_t kInterfaceRecordSize = 48;

// The 24 drive slots: name item and detail item of each.
constexpr uint32_t kDriveName[24] = {38,  46,  58,  60,  62,  64,  66,  68,  230, 232, 234, 236,
                                     238, 240, 242, 244, 567, 569, 571, 573, 575, 577, 579, 581};
// Index i of this table belongs to the same drive slot as index i of kDriveName.
constexpr uint32_t kDriveDetail[24] = {39,  47,  59,  61,  63,  65,  67,  69,  231, 233, 235, 237,
                                       239, 241, 243, 245, 568, 570, 572, 574, 576, 578, 580, 582};

std::string Number(long v) {
    return std::to_string(v);
}

std::string Translate(const DetailTranslate& tr, const char* id) {
    // Without a translate callback the message id itself is shown.
    return tr ? tr(id) : id;
}

std::string MacString(const uint8_t* m, bool zeroAsDash) {
    // With zeroAsDash, a MAC of six zero bytes shows as "--".
    if (zeroAsDash && std::all_of(m, m + 6, [](uint8_t b) { return b == 0; }))
        return "--";
    return FormatMacText(m);
}

std::string AddressString(const uint8_t* a) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
    return buf;
}

bool IsZeroAddress(const uint8_t* a) {
    return a[0] == 0 && a[1] == 0 && a[2] == 0 && a[3] == 0;
}

class RowBuilder {
public:
    RowBuilder(const uint8_t* reply, size_t len, const DetailTranslate& tr)
        : m_reply(reply), m_len(reply ? len : 0), m_tr(tr) {}

    DetailRows Build(const std::string& cloudName) {
        Add(N_("Server Name"), Text(1));
        VersionRow();
        Separator();
        int32_t advanced = 0;
        // A non-zero item 400 selects the interface-record layout; otherwise, including when the
        // item is absent, the classic items are used.
        if (Int(400, &advanced) && advanced != 0)
            AdvancedNetwork();
        else
            ClassicNetwork();
        Separator();
        DnsRows();
        Separator();
        DriveRows();
        Separator();
        // The cloud rows need a MAC captured from the network section and a version number above
        // 399.
        if (!m_out.macText.empty() && m_out.versionNumber > 399)
            CloudRows(cloudName);
        if (Has(76))
            Add(N_("Serial Number"), Text(76));
        return std::move(m_out);
    }

private:
    // ---- item access ---------------------------------------------------------
    bool Has(uint32_t tag) const { return FindItem(m_reply, m_len, tag, nullptr); }
    bool Bytes(uint32_t tag, std::vector<uint8_t>* out) const {
        return FindItem(m_reply, m_len, tag, out);
    }
    // The item's text up to its first NUL; empty when absent.
    std::string Text(uint32_t tag) const {
        std::vector<uint8_t> v;
        if (!Bytes(tag, &v))
            return std::string();
        auto end = std::find(v.begin(), v.end(), uint8_t{0});
        return std::string(v.begin(), end);
    }
    bool Int(uint32_t tag, int32_t* value) const { return GetItemInt(m_reply, m_len, tag, value); }
    // First `n` bytes of the item, zero-filled when it is shorter.
    bool Fixed(uint32_t tag, uint8_t* out, size_t n) const {
        std::vector<uint8_t> v;
        // An absent item returns false and leaves out untouched. A present item clears all n bytes
        // first, so a short item reads as zero-padded.
        if (!Bytes(tag, &v))
            return false;
        std::memset(out, 0, n);
        if (!v.empty())
            std::memcpy(out, v.data(), std::min(n, v.size()));
        return true;
    }

    // ---- rows ---------------------------------------------------------------
    std::string T(const char* id) const { return Translate(m_tr, id); }
    void Add(const char* label, const std::string& value) { AddRaw(T(label), value); }
    void AddRaw(const std::string& label, const std::string& value) {
        m_out.rows.push_back({label, value});
    }
    void Header(const std::string& label) { AddRaw(label, std::string()); }
    void Separator() { AddRaw(std::string(), std::string()); }
    std::string Lan(int number) const { return FillTextFields(T(N_("LAN %d")), {Number(number)}); }

    std::string DhcpText(uint8_t flag) const { return T(flag ? N_("Enabled") : N_("Disabled")); }
    std::string ConnectionText(uint8_t type) const {
        switch (type) {
            case 1:
                return T(N_("DHCP"));
            case 2:
                return T(N_("Static"));
            case 3:
                return T(N_("PPPoE"));
            case 4:
                return T(N_("PPTP"));
            default:
                return "--";
        }
    }

    // A MAC row from an item; a zero MAC shows "--" when asked.
    void MacRow(const std::string& label, uint32_t tag, bool zeroAsDash) {
        uint8_t mac[6];
        if (Fixed(tag, mac, sizeof mac))
            AddRaw(label, MacString(mac, zeroAsDash));
    }
    void DhcpRow(uint32_t tag) {
        uint8_t flag;
        if (Fixed(tag, &flag, 1))
            Add(N_("DHCP"), DhcpText(flag));
    }
    void ConnectionRow(uint32_t tag) {
        uint8_t type;
        if (Fixed(tag, &type, 1))
            Add(N_("Connection Type"), ConnectionText(type));
    }
    // Address, mask and gateway; null means the value is absent. With gating
    // an unset address blanks the whole group, otherwise each value is
    // blanked by itself.
    void AddressRows(const uint8_t* ip, const uint8_t* mask, const uint8_t* gw, bool gating) {
        const bool ipUnset = ip && IsZeroAddress(ip);
        auto show = [&](const char* label, const uint8_t* a) {
            if (!a)
                return;
            bool dash = gating ? ipUnset : IsZeroAddress(a);
            Add(label, dash ? "--" : AddressString(a));
        };
        show(N_("IP Address"), ip);
        show(N_("Subnet Mask"), mask);
        show(N_("Gateway"), gw);
    }
    void AddressItems(uint32_t ipTag, uint32_t maskTag, uint32_t gwTag, bool gating) {
        uint8_t ip[4], mask[4], gw[4];
        bool hasIp = Fixed(ipTag, ip, 4), hasMask = Fixed(maskTag, mask, 4),
             hasGw = Fixed(gwTag, gw, 4);
        AddressRows(hasIp ? ip : nullptr, hasMask ? mask : nullptr, hasGw ? gw : nullptr, gating);
    }

    void VersionRow() {
        std::vector<uint8_t> raw;
        if (!Bytes(2, &raw))
            return;
        // The agent value is read little-endian at offset 14 of the reply, and only when the reply
        // covers a whole header.
        uint16_t agent = m_len >= kHeaderSize ? ReadLe16(m_reply + 14) : 0;
        std::string text = FormatVersionText(raw.data(), raw.size(), agent);
        if (Has(45))
            text += "-" + Text(45);
        Add(N_("Version"), text);
        if (raw.size() == 8 && raw[1] == 254)
            m_out.versionNumber = (raw[0] >> 4) * 100 + (raw[0] & 0x0f) * 10;
    }

    // One further LAN interface: its header, MAC, DHCP and addresses.
    void InterfaceBlock(int number, uint32_t macTag, uint32_t dhcpTag, uint32_t ipTag,
                        uint32_t maskTag, uint32_t gwTag) {
        Separator();
        Header(Lan(number));
        MacRow(T(N_("MAC Address")), macTag, true);
        DhcpRow(dhcpTag);
        AddressItems(ipTag, maskTag, gwTag, false);
    }
    // Ports 3 and up bonded into one trunk: their MACs, then the trunk's settings.
    void TrunkRows(int count) {
        // Port n+1 for n from 2 reads MAC item 188+n, so with count 4 the ports read items 190 and
        // 191. The trunk's own DHCP and addresses come from the fixed items 180, 150, 170 and 160.
        for (int n = 2; n < count; ++n)
            MacRow(FillTextFields("%s (%s)", {T(N_("MAC Address")), Number(n + 1)}), 188 + n, true);
        DhcpRow(180);
        AddressItems(150, 170, 160, false);
    }

    void ClassicNetwork() {
        const bool router = Has(17);
        // When item 70 is absent, count stays 1, mode -1 and group 0. When item 70 is present but
        // item 71 is absent, mode is also -1. A mode of -1 counts as non-zero in every branch
        // below.
        int count = 1, mode = -1, group = 0;
        int32_t v = 0;
        if (Int(70, &v)) {
            count = v;
            mode = Int(71, &v) ? v : -1;
            if (mode > 0) {
                group = Int(74, &v) ? v : 0;
                Add(N_("Configuration of Network Interfaces"), TrunkingGroupText(group, m_tr));
                Add(N_("Trunking Mode"), TrunkingModeName(mode, m_tr));
            } else if (mode == 0) {
                Add(N_("Configuration of Network Interfaces"), T(N_("Standalone")));
            }
        }
        count = std::min(count, kMaxInterfaces);

        // A "LAN 1" header is needed when several standalone interfaces follow, or when group 1
        // leaves LAN 2 on its own.
        if ((count > 1 && mode == 0) || (mode != 0 && group == 1)) {
            Separator();
            Header(Lan(1));
        }
        if (router) {
            Separator();
            Header(T(N_("WAN Settings")));
        }
        uint8_t mac[6];
        if (Fixed(12, mac, sizeof mac)) {
            std::string text = MacString(mac, false);
            Add(N_("MAC Address"), text);
            // Only the first MAC found is kept for the cloud key.
            if (m_out.macText.empty())
                m_out.macText = text;
        }
        if (mode != 0) {
            auto lanMacLabel = [&](int number) {
                return FillTextFields("%s (%s)", {T(N_("MAC Address")), Lan(number)});
            };
            if (group == 0 || group == 2) {
                MacRow(lanMacLabel(2), 27, true);
            } else if (group == 3) {
                MacRow(lanMacLabel(2), 27, true);
                for (int n = 2; n < count; ++n) MacRow(lanMacLabel(n + 1), 188 + n, true);
            }
        }
        if (router)
            ConnectionRow(8);
        else
            DhcpRow(8);
        AddressItems(5, 7, 6, true);

        if (router) {
            Separator();
            Header(T(N_("LAN Settings")));
            MacRow(T(N_("MAC Address")), 27, true);
            ConnectionRow(26);
            AddressItems(23, 25, 24, true);
        }

        // The further interfaces depend on the group. Standalone mode lists LAN 2 and then every
        // further port. Group 0 lists only ports 3 and up. Group 1 lists LAN 2 and then the trunk
        // of ports 3 and up. Group 2 lists only that trunk. For example, count 4 with group 1
        // gives LAN 2 from items 27 and 26, then MACs 190 and 191 and the trunk settings.
        if (count > 1) {
            auto further = [&] {
                for (int n = 2; n < count; ++n)
                    InterfaceBlock(n + 1, 188 + n, 178 + n, 148 + n, 168 + n, 158 + n);
            };
            if (mode == 0) {
                InterfaceBlock(2, 27, 26, 23, 25, 24);
                further();
            } else if (group == 0) {
                further();
            } else if (group == 1) {
                InterfaceBlock(2, 27, 26, 23, 25, 24);
                Separator();
                TrunkRows(count);
            } else if (group == 2) {
                Separator();
                TrunkRows(count);
            }
        }

        int32_t wireless = 0;
        if (Int(77, &wireless) && wireless > 0) {
            for (int i = 0; i < std::min<int32_t>(wireless, kMaxWireless); ++i) {
                Header(FillTextFields(T(N_("WLAN %d")), {Number(i)}));
                MacRow(T(N_("MAC Address")), 196, true);
                DhcpRow(186);
                AddressItems(156, 176, 166, false);
                Separator();
            }
        }
    }

    void AdvancedNetwork() {
        int32_t count = 0;
        // An absent item 401 leaves the count at 0, so no records are listed.
        Int(401, &count);
        count = std::clamp<int32_t>(count, 0, kMaxInterfaceRecords);
        for (int i = 0; i < count; ++i) {
            std::vector<uint8_t> rec;
            if (!Bytes(402 + i, &rec))
                continue;
            rec.resize(kInterfaceRecordSize, 0);
            // A zero first byte marks the record unused, and it is skipped.
            if (rec[0] == 0)
                continue;  // not in use

            const int members = rec[25];
            std::string ports;
            // Member ports are stored zero-based from offset 26; at most 8 are read, ending before
            // the DHCP byte at 34. For example, 2 members with bytes 0 and 2 give "Ethernet 1+3".
            for (int m = 0; m < std::min(members, 8); ++m) {
                if (!ports.empty())
                    ports += "+";
                ports += Number(rec[26 + m] + 1);
            }
            Add(N_("Interface"),
                members == 0 ? std::string() : FillTextFields(T(N_("Ethernet %s")), {ports}));

            std::string mac = MacString(&rec[17], false);
            Add(N_("MAC Address"), mac);
            if (i == 0)
                m_out.macText = mac;

            std::string mode;
            // A single member is standalone. Otherwise the mode byte at offset 24 is named only
            // for codes 10 to 16, and anything else shows "--".
            if (members == 1)
                mode = T(N_("Standalone"));
            else if (rec[24] >= 10 && rec[24] <= 16)
                mode = TrunkingModeName(rec[24], m_tr);
            else
                mode = "--";
            Add(N_("Port Trunking Mode"), mode);
            Add(N_("DHCP"), DhcpText(rec[34]));
            AddressRows(&rec[35], &rec[39], &rec[43], true);
            Separator();
        }
    }

    void DnsRows() {
        int32_t dnsMode = 0;
        // A non-zero item 452 moves both servers to items 481 and 482. Each server is shown only
        // when its item is at least 4 bytes and not 0.0.0.0.
        const bool fromExtended = Int(452, &dnsMode) && dnsMode != 0;
        const uint32_t tags[2] = {fromExtended ? 481u : 43u, fromExtended ? 482u : 44u};
        const char* labels[2] = {N_("Primary DNS Server"), N_("Secondary DNS Server")};
        for (int k = 0; k < 2; ++k) {
            std::vector<uint8_t> a;
            if (Bytes(tags[k], &a) && a.size() >= 4 && !IsZeroAddress(a.data()))
                Add(labels[k], AddressString(a.data()));
        }
    }

    void DriveRows() {
        for (int i = 0; i < 24; ++i) {
            if (!Has(kDriveName[i]))
                continue;
            std::string value = Text(kDriveName[i]);
            if (Has(kDriveDetail[i])) {
                std::string detail = Text(kDriveDetail[i]);
                if (!detail.empty())
                    value = FillTextFields("%s (%s)", {value, detail});
            }
            // The first drive is labelled plain "Drive" and later ones by number. For example,
            // index 8 reads items 230 and 231 under "Drive 9"; a non-empty detail is appended in
            // parentheses.
            std::string label =
                i == 0 ? T(N_("Drive")) : FillTextFields("%s %d", {T(N_("Drive")), Number(i + 1)});
            AddRaw(label, value);
        }
    }

    void CloudRows(const std::string& cloudName) {
        std::string lower = cloudName;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const bool usable = !cloudName.empty() && lower.find('m') != std::string::npos;
        Add(N_("Skyrell Device URL"), usable ? cloudName : "--");
        std::string key = CloudKeyText(m_out.macText);
        if (!key.empty())
            Add(N_("Cloud Key"), key);
    }

    const uint8_t* m_reply;
    size_t m_len;
    const DetailTranslate& m_tr;
    DetailRows m_out;
};

// Returns 0 unless the text is exactly two hex digits, so a malformed part adds a zero byte to the
// value.
int HexPair(const std::string& s) {
    if (s.size() != 2 || !std::isxdigit(static_cast<unsigned char>(s[0])) ||
        !std::isxdigit(static_cast<unsigned char>(s[1])))
        return 0;
    return static_cast<int>(std::strtol(s.c_str(), nullptr, 16));
}

}  // namespace

std::string TrunkingModeName(int code, const DetailTranslate& tr) {
    switch (code) {
        case 0:
            return Translate(tr, N_("Standalone"));
        case 1:
            return Translate(tr, N_("Load Balancing"));
        case 2:
        case 11:
            return Translate(tr, N_("Active Backup (Fail Over)"));
        case 10:
            return Translate(tr, N_("Balance-rr (Round-Robin)"));
        case 12:
            return Translate(tr, N_("Balance XOR"));
        case 13:
            return Translate(tr, N_("Broadcast"));
        case 14:
            return Translate(tr, N_("IEEE 802.3ad / Link Aggregation"));
        case 15:
            return Translate(tr, N_("Balance-tlb (Adaptive Transmit Load Balancing)"));
        case 16:
            return Translate(tr, N_("Balance-alb (Adaptive Load Balancing)"));
        default:
            // Unknown codes are shown as their number. Codes 2 and 11 share one label.
            return Number(code);
    }
}

std::string TrunkingGroupText(int group, const DetailTranslate& tr) {
    switch (group) {
        case 0:
            return Translate(tr, N_("Trunking: Ethernet 1+2"));
        case 1:
            return Translate(tr, N_("Trunking: Ethernet 3+4"));
        case 2:
            return Translate(tr, N_("Trunking: Ethernet 1+2, Ethernet 3+4"));
        case 3:
            return Translate(tr, N_("Trunking: Ethernet 1+2+3+4"));
        default:
            // Unknown groups give an empty text.
            return std::string();
    }
}

std::string CloudKeyText(const std::string& macText) {
    // A key is produced only when the MAC text is at least 8 characters and begins, ignoring case,
    // with the fixed prefix tested below. Otherwise the result is empty and no key row is added.
    if (macText.size() < 8)
        return std::string();
    std::string prefix = macText.substr(0, 8);
    std::transform(prefix.begin(), prefix.end(), prefix.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (prefix != "02-4F-7D")
        return std::string();

    // The device part of the MAC: the last three pairs.
    std::string tail = macText.substr(macText.size() - 8);
    uint32_t value = 0;
    size_t start = 0;
    // The last 8 characters are split on "-" into three pairs and packed into 24 bits, first pair
    // highest. For example, "00-00-01" gives value 1.
    for (int k = 0; k < 3; ++k) {
        size_t dash = tail.find('-', start);
        std::string part =
            tail.substr(start, dash == std::string::npos ? std::string::npos : dash - start);
        value = (value << 8) | static_cast<uint32_t>(HexPair(part));
        start = dash == std::string::npos ? tail.size() : dash + 1;
    }
    if (value == 0)
        return std::string();

    // The key scrambles the 24 device bits so that neighbouring devices get
    // unrelated keys: bit i moves to position (7 i + 5) mod 24 (7 is prime to
    // 24, so this is a permutation), a fixed pattern of bits is inverted and a
    // fixed offset added.
    uint32_t scrambled = 0;
    for (int i = 0; i < 24; ++i)
        if (value & (1u << i))
            scrambled |= 1u << ((7 * i + 5) % 24);
    scrambled ^= 0xA5C35Au;
    // Tracing value 1: bit 0 moves to bit 5, giving 32. XOR with 0xA5C35A gives 10863482, and
    // adding 271828 gives "K11135310".
    return "K" + std::to_string(scrambled + 271828u);
}

DetailRows BuildDetailRows(const uint8_t* reply, size_t len, const std::string& cloudName,
                           const DetailTranslate& tr) {
    // The builder is used once, since Build moves its result out.
    return RowBuilder(reply, len, tr).Build(cloudName);
}

}  // namespace px
