/*
 * Implements the address-text rules and DNS checks shared by the network pages, plus validation
 * and the request form of the one-interface page. ParseAddressText underlies every address check;
 * CheckDnsTexts parses each DNS text, then AcceptDns may ping it and ask the user through
 * INetworkCheckUi. SingleNetworkModel::Check first replaces each field text with its correction,
 * parses the three IP fields when DHCP is off, then runs the DNS checks, storing parsed values
 * into `values` as it goes.
 */
#include "config/model/network_rules.h"

#include "protocol/text_mark.h"

#include <cstdio>
#include <cstring>

#include "protocol/host_utils.h"

namespace px {

const char* const kPrimaryDnsQuestion =
    PX_TEXT("Cannot connect to the specified primary DNS server, do you want to use it any way?");
const char* const kSecondaryDnsQuestion =
    PX_TEXT("Cannot connect to the specified secondary DNS server, do you want to use it any way?");

// Accepts only ASCII letters, digits, '-' and '.', 1 to 253 characters, not starting with '-' or
// '.'; PingOnce refuses anything else before pinging.
bool IsPlainHostText(const std::string& host) {
    if (host.empty() || host.size() > 253 || host[0] == '-' || host[0] == '.')
        return false;
    for (char c : host) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '.';
        if (!ok)
            return false;
    }
    return true;
}

bool PingOnce(const std::string& host) {
    if (!IsPlainHostText(host))
        return false;
    PingResult r;
    return PingHost(host, &r) == 1 && r.reachable;
}

bool ParseAddressText(const std::string& text, Address4* out) {
    Address4 a{};
    size_t part = 0, digits = 0;
    unsigned value = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        char c = i < text.size() ? text[i] : '.';
        if (c == '.') {
            if (digits == 0 || value > 255 || part > 3)
                return false;
            a[part++] = static_cast<uint8_t>(value);
            value = 0, digits = 0;
        } else if (c >= '0' && c <= '9') {
            if (++digits > 10)
                return false;
            value = value * 10 + static_cast<unsigned>(c - '0');
        } else {
            return false;
        }
    }
    if (part != 4)
        return false;
    *out = a;
    return true;
}

bool IsValidAddressText(const std::string& text) {
    Address4 a;
    return ParseAddressText(text, &a);
}

std::string FormatAddress(const Address4& a) {
    char buf[20];
    snprintf(buf, sizeof buf, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
    return buf;
}

std::string CorrectAddressText(const std::string& text, const Address4& stored, bool allowZero) {
    if (IsValidAddressText(text) && (allowZero || text != "0.0.0.0"))
        return std::string();
    return FormatAddress(stored);
}

namespace {

bool IsZero(const Address4& a) { return a == Address4{}; }

// Pings a stored DNS server when asked; false when the user refused it.
bool AcceptDns(const Address4& a, bool quiet, INetworkCheckUi* ui, const char* question,
               const Address4* known) {
    if (quiet || IsZero(a) || !ui || (known && a == *known))
        return true;
    if (ui->Reachable(FormatAddress(a)))
        return true;
    return ui->AskUseAnyway(question);
}

}  // namespace

int CheckDnsTexts(const std::string& primary, const std::string& secondary, bool withSecondary,
                  bool quiet, bool clearRefused, INetworkCheckUi* ui, Address4* dns1,
                  Address4* dns2, const KnownDns* known) {
    // An unparsable primary yields 0 and leaves *dns1 as it was, since ParseAddressText writes
    // only on success.
    if (!ParseAddressText(primary, dns1))
        return 0;
    if (!AcceptDns(*dns1, quiet, ui, kPrimaryDnsQuestion, known ? &known->primary : nullptr)) {
        if (clearRefused)
            *dns1 = Address4{};
        return 0;
    }
    if (!withSecondary)
        return -1;
    if (!ParseAddressText(secondary, dns2))
        return 1;
    if (!AcceptDns(*dns2, quiet, ui, kSecondaryDnsQuestion, known ? &known->secondary : nullptr)) {
        if (clearRefused)
            *dns2 = Address4{};
        return 1;
    }
    return -1;
}

IpSettingsModel::Field IpSettingsModel::Validate(bool dhcpChosen, const std::string texts[3],
                                                 const char** message) {
    dhcp = dhcpChosen;
    if (dhcp)
        return kNone;
    Address4 parsed[3];
    for (int f = 0; f < 3; ++f) {
        if (!ParseAddressText(texts[f], &parsed[f]) || texts[f] == "0.0.0.0") {
            *message = f == kGateway
                           ? PX_TEXT("The default gateway cannot be empty, please try again.")
                           : PX_TEXT("The IP address or subnet mask cannot be empty, please try again.");
            return static_cast<Field>(f);
        }
    }
    address = parsed[0], mask = parsed[1], gateway = parsed[2];
    return kNone;
}

const Address4& IpSettingsModel::Stored(int field) const {
    return field == kAddress ? address : field == kMask ? mask : gateway;
}

void SingleNetworkModel::FillFrom(const ConfigSnapshot& s) {
    const SnapshotInterface& f = s.interfaces[0];
    dhcp = f.dhcp != 0 ? 1 : 0;
    values[kAddress] = f.address;
    values[kMask] = f.mask;
    values[kGateway] = f.gateway;
    values[kDns1] = s.dns1;
    values[kDns2] = s.dns2;
    dnsMode = s.dnsMode;
}

void SingleNetworkModel::RememberDns() {
    knownDnsSet = true;
    knownDns.primary = values[kDns1];
    knownDns.secondary = values[kDns2];
}

std::string SingleNetworkModel::Correct(int field, const std::string& text) const {
    return CorrectAddressText(text, values[field], field >= kDns1);
}

bool SingleNetworkModel::Check(bool dhcpChosen, std::string texts[kFieldCount], bool quiet,
                               INetworkCheckUi* ui, int* focus) {
    for (int f = 0; f < kFieldCount; ++f) {
        std::string fix = Correct(f, texts[f]);
        if (!fix.empty())
            texts[f] = fix;
    }
    dhcp = dhcpChosen ? 1 : 0;
    if (!dhcp) {
        for (int f = kAddress; f <= kGateway; ++f) {
            // Values are parsed straight into `values` in field order, so a failure at the mask
            // has already overwritten the stored address.
            if (texts[f] == "0.0.0.0" || !ParseAddressText(texts[f], &values[f])) {
                *focus = f;
                return false;
            }
        }
    }
    int bad = CheckDnsTexts(texts[kDns1], texts[kDns2], true, quiet, true, ui, &values[kDns1],
                            &values[kDns2], knownDnsSet ? &knownDns : nullptr);
    // CheckDnsTexts yields 0 or 1 for the failing DNS field, which kDns1 + bad turns into kDns1 or
    // kDns2.
    if (bad >= 0) {
        *focus = kDns1 + bad;
        return false;
    }
    return true;
}

px::NetworkSingle SingleNetworkModel::Form() const {
    px::NetworkSingle n;
    // DHCP is sent as mode 1, fixed settings as 2; the held addresses are copied either way.
    n.iface.mode = dhcp ? 1 : 2;
    memcpy(n.iface.address, values[kAddress].data(), 4);
    memcpy(n.iface.second, values[kMask].data(), 4);
    memcpy(n.iface.third, values[kGateway].data(), 4);
    n.dnsMode = dnsMode;
    memcpy(n.dns1, values[kDns1].data(), 4);
    memcpy(n.dns2, values[kDns2].data(), 4);
    return n;
}

bool ShowsDnsChoice(const std::string& firmwareVersion) {
    // Compares the version texts character by character, so e.g. "4.1.0" and "4.2" show the choice
    // and "4.0.9" does not.
    return !(firmwareVersion < std::string("4.1.0"));
}

}  // namespace px
