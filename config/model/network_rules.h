// Rules of the network pages: address texts, the IP settings of one
// interface, the one-interface page, the DNS checks they share, and the
// single-interface request form.
#pragma once

#include <string>

#include "config/model/config_snapshot.h"
#include "protocol/engine.h"

namespace px {

// What the network checks need from the user interface (tests fake it).
class INetworkCheckUi {
public:
    virtual ~INetworkCheckUi() = default;
    // One ping to a host text that IsPlainHostText accepted.
    virtual bool Reachable(const std::string& host) = 0;
    // Yes/No question captioned "Warning"; true for Yes.
    virtual bool AskUseAnyway(const char* message) = 0;
};

// Reachability through the argument-vector ping; a text that is not a plain
// host name or address is refused without any ping.
bool IsPlainHostText(const std::string& host);
bool PingOnce(const std::string& host);

// Exactly three dots and four decimal parts from 0 to 255.
bool IsValidAddressText(const std::string& text);
bool ParseAddressText(const std::string& text, Address4* out);
std::string FormatAddress(const Address4& a);
// Field correction when a field loses the focus: the text to show again
// (the stored value) when the text is not a valid address or, unless zero
// is allowed, is "0.0.0.0"; "" to keep the text.
std::string CorrectAddressText(const std::string& text, const Address4& stored, bool allowZero);

extern const char* const kPrimaryDnsQuestion;
extern const char* const kSecondaryDnsQuestion;

// DNS servers the server already has (as read or last applied): the checks
// of the configuration dialog do not ask about them again.
struct KnownDns {
    Address4 primary{}, secondary{};
};

// The DNS part of the network checks. Checks the primary text and, when
// `withSecondary`, the secondary one; each valid text is stored, and a
// stored address other than 0.0.0.0 (and, with `known`, other than the
// known one) is pinged when not quiet, with the question on no answer.
// Yields -1 when they pass, else 0 (primary) or 1 (secondary) for the field
// to focus. `clearRefused` stores 0.0.0.0 for a server the user refused.
int CheckDnsTexts(const std::string& primary, const std::string& secondary, bool withSecondary,
                  bool quiet, bool clearRefused, INetworkCheckUi* ui, Address4* dns1,
                  Address4* dns2, const KnownDns* known = nullptr);

// The IP settings of one interface (or trunk).
struct IpSettingsModel {
    enum Field { kNone = -1, kAddress = 0, kMask = 1, kGateway = 2 };
    int index = -1;
    bool enabled = true;
    bool dhcp = true;
    Address4 address{}, mask{}, gateway{};
    int32_t extra1 = 0, extra2 = 0;

    // Validate with the radio state and the three texts: kNone when
    // acceptable (fixed values are stored), else the field at fault and
    // *message its message. With DHCP nothing is read.
    Field Validate(bool dhcpChosen, const std::string texts[3], const char** message);
    const Address4& Stored(int field) const;
    // Enable states: radios, then the texts and labels.
    bool RadiosEnabled() const { return enabled; }
    bool FieldsEnabled() const { return enabled && !dhcp; }
};

// The one-interface network page.
struct SingleNetworkModel {
    enum Field { kAddress, kMask, kGateway, kDns1, kDns2, kFieldCount };
    uint8_t dhcp = 0;
    Address4 values[kFieldCount]{};
    int32_t dnsMode = 0;  // 1: DNS servers obtained automatically
    // Set: only DNS servers other than these are pinged (configuration dialog).
    bool knownDnsSet = false;
    KnownDns knownDns;

    void FillFrom(const ConfigSnapshot& s);
    // The DNS servers now held become the known ones.
    void RememberDns();
    // The text a field shows again after losing the focus, "" to keep it.
    std::string Correct(int field, const std::string& text) const;
    // The check: corrects every text in place, then checks. Yields true
    // when it passes; else *focus names the field to focus.
    bool Check(bool dhcpChosen, std::string texts[kFieldCount], bool quiet, INetworkCheckUi* ui,
               int* focus);
    px::NetworkSingle Form() const;
};

// DNS controls of the one-interface page are shown from firmware 4.1.0 on.
bool ShowsDnsChoice(const std::string& firmwareVersion);

}  // namespace px
