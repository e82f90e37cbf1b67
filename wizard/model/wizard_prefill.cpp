/*
 * Parses the server's current-settings reply into a WizardPrefill tag by tag and copies the models
 * it names into the setup plan. Text and Address pull a cut-down string or a four-byte address out
 * of one tagged item, and ReadClock joins the date item (MMDDYYYY) and the time item (HHMMSS) into
 * one civil time. ReadWizardPrefill mostly sets a field only when its item is found, so the rest
 * keep their defaults. FetchWizardPrefill requests the reply through the engine and parses it only
 * when the request succeeds. PrefillDiskSlots tells a disk page how many of the five disk slots to
 * take from the prefill.
 */
#include "wizard/model/wizard_prefill.h"

#include <cstdlib>
#include <vector>

#include "protocol/datagram.h"
#include "config/model/config_snapshot.h"
#include "protocol/engine.h"
#include "protocol/wizard_plan.h"
#include "wizard/model/wizard_sequence.h"

namespace px {
namespace {

// The bytes are cut at the first NUL, or kept whole when there is none because find gives npos,
// and then to `width` characters. Only a missing tag gives nullopt, so an item that is present but
// empty gives an empty string.
std::optional<std::string> Text(const uint8_t* r, size_t len, uint32_t tag, size_t width) {
    std::vector<uint8_t> v;
    if (!FindItem(r, len, tag, &v))
        return std::nullopt;
    std::string s(v.begin(), v.end());
    s = s.substr(0, s.find('\0'));
    if (s.size() > width)
        s.resize(width);
    return s;
}

// GetItem must give back at least four bytes; a shorter item gives nullopt, never a partly filled
// address.
std::optional<std::array<uint8_t, 4>> Address(const uint8_t* r, size_t len, uint32_t tag) {
    std::array<uint8_t, 4> a{};
    if (GetItem(r, len, tag, a.data(), a.size()) < 4)
        return std::nullopt;
    return a;
}

// Two or four decimal digits at `pos`; false when any is not a digit.
bool Digits(const std::string& s, size_t pos, size_t n, int* out) {
    // Worked example on "03152024": pos 0, n 2 gives 3; pos 2, n 2 gives 15; pos 4, n 4 gives
    // 2024. A position past the end of the text fails like a non-digit, and *out is left
    // unchanged.
    int v = 0;
    for (size_t i = pos; i < pos + n; ++i) {
        if (i >= s.size() || s[i] < '0' || s[i] > '9')
            return false;
        v = v * 10 + (s[i] - '0');
    }
    *out = v;
    return true;
}

void ReadClock(const uint8_t* r, size_t len, WizardPrefill* p) {
    // The date must be exactly MMDDYYYY. Text with fewer than eight characters, or any non-digit,
    // leaves serverClock unset.
    auto date = Text(r, len, 3, 8);
    if (!date || date->size() < 8)
        return;
    CivilTime t;
    if (!Digits(*date, 0, 2, &t.month) || !Digits(*date, 2, 2, &t.day) ||
        !Digits(*date, 4, 4, &t.year))
        return;
    // The time is optional. Its fields go into a copy, so a short or malformed time keeps the date
    // with CivilTime's own time fields rather than a half-filled time.
    auto time = Text(r, len, 4, 6);
    if (time && time->size() >= 6) {
        CivilTime hm = t;
        if (Digits(*time, 0, 2, &hm.hour) && Digits(*time, 2, 2, &hm.minute) &&
            Digits(*time, 4, 2, &hm.second))
            t = hm;
    }
    // Only a valid civil time is stored. Otherwise serverClock keeps whatever value it had.
    if (IsValidCivil(t))
        p->serverClock = ToSeconds(t);
}

}  // namespace

void ReadWizardPrefill(const uint8_t* r, size_t len, const std::string& adminUser,
                       CivilSeconds now, WizardPrefill* p) {
    // Tag 32 must be exactly one byte. When it is absent, `initialized` keeps its previous value,
    // which is false by default.
    uint8_t flag = 0;
    if (GetItem(r, len, 32, &flag, 1) == 1)
        p->initialized = flag != 0;
    if (auto v = Text(r, len, 1, 16))
        p->serverName = v;
    if (auto v = Text(r, len, 41, 16))
        p->internalModel = v;
    if (auto v = Text(r, len, 73, 32))
        p->displayModel = v;
    if (!adminUser.empty())
        p->adminUser = adminUser;
    // The code page and zone text are read only for a server that reports itself set up. strtol
    // turns non-numeric code-page text into 0.
    if (p->initialized) {
        auto cp = Text(r, len, 35, 32);
        if (cp && !cp->empty())
            p->codePage = static_cast<int32_t>(std::strtol(cp->c_str(), nullptr, 10));
        if (auto v = Text(r, len, 33, 64))
            p->zoneText = v;
    }
    p->readAt = now;
    ReadClock(r, len, p);
    // The order matters. A server that is not set up but has a readable clock defaults to manual
    // time, and tag 42 below, when present, overrides that: nonzero text means time server,
    // anything else means manual.
    if (p->serverClock && !p->initialized)
        p->timeMode = WizardTimeMode::Manual;
    if (auto v = Text(r, len, 42, 32))
        p->timeMode = std::strtol(v->c_str(), nullptr, 10) != 0 ? WizardTimeMode::TimeServer
                                                                : WizardTimeMode::Manual;
    if (auto v = Text(r, len, 49, 32))
        p->timeServer = v;
    uint8_t mode = 0;
    if (GetItem(r, len, 8, &mode, 1) == 1)
        p->dhcp = mode != 0;
    // These are assigned unconditionally, so a missing tag sets the address to nullopt rather than
    // keeping an earlier value.
    p->address = Address(r, len, 5);
    p->mask = Address(r, len, 7);
    p->gateway = Address(r, len, 6);
    p->dns1 = Address(r, len, 43);
    p->dns2 = Address(r, len, 44);
    if (auto v = Text(r, len, 37, 4))
        p->diskCount = v;
    // The model and capacity tags of disk slots 1 to 5, in that order. Both fields are assigned
    // even when absent, so each slot reflects this reply only.
    static const uint32_t kDiskTags[WizardPrefill::kDiskSlots][2] = {
        {38, 39}, {46, 47}, {58, 59}, {60, 61}, {62, 63}};
    for (int i = 0; i < WizardPrefill::kDiskSlots; ++i) {
        p->disks[i].model = Text(r, len, kDiskTags[i][0], 127);
        p->disks[i].capacity = Text(r, len, kDiskTags[i][1], 63);
    }
    int32_t bays = 0;
    // The bay count is kept only within 1..kMaxBays. Any other value, or a missing tag 13, leaves
    // the default of 4.
    if (GetItemInt(r, len, 13, &bays) && bays > 0 && bays <= WIZARD_SETUP_PLAN::kMaxBays)
        p->baysAbove4 = bays;
}

int FetchWizardPrefill(Vide_VID_Dll* engine, const char* macText, WizardPrefill* out) {
    std::vector<uint8_t> reply;
    // On any result other than RC_OK, *out is left untouched and the result is passed back.
    const int rc = FetchSettingsReply(engine, macText, CMD_READ_CONFIG, &reply);
    if (rc == RC_OK)
        ReadWizardPrefill(reply.data(), reply.size(), engine->GetAdminUser(macText), LocalNow(),
                          out);
    return rc;
}

// For example, baysAbove4 = 5 gives 5 slots and the default 4 gives 4. The single-disk and two-bay
// pages always get 2.
int PrefillDiskSlots(int pageId, const WizardPrefill& p) {
    if (pageId == kPageRaidAbove4Bays)
        return p.baysAbove4 > 4 ? 5 : 4;
    return 2;
}

// Only models that the reply carried overwrite the plan. Absent ones keep the texts the plan
// already holds.
void ApplyPrefillToPlan(const WizardPrefill& p, WIZARD_SETUP_PLAN* plan) {
    if (p.internalModel)
        SetPlanText(plan->InternalModel, *p.internalModel);
    if (p.displayModel)
        SetPlanText(plan->DisplayModel, *p.displayModel);
}

}  // namespace px
