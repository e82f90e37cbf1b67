// The quick setup wizard's start values, read from the server's current
// settings (command 2 reply). Every value is present only when the reply
// carried it, so that a missing item leaves the page's own default.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "config/model/clock.h"

namespace px {

struct WIZARD_SETUP_PLAN;

// How the prefill leaves the time page's mode.
enum class WizardTimeMode { Unchanged, Manual, TimeServer };

struct WizardDiskText {
    std::optional<std::string> model, capacity;
};

struct WizardPrefill {
    static constexpr int kDiskSlots = 5;

    bool initialized = false;  // tag 32 read as nonzero
    std::optional<std::string> serverName, internalModel, displayModel;
    std::optional<std::string> adminUser;
    std::optional<int32_t> codePage;    // only when set up
    std::optional<std::string> zoneText;  // only when set up
    // The server's clock (when tag 3, and with it tag 4, was readable) and
    // the local moment it was read; handed to the time page when set up.
    std::optional<CivilSeconds> serverClock;
    CivilSeconds readAt = 0;
    WizardTimeMode timeMode = WizardTimeMode::Unchanged;
    std::optional<std::string> timeServer;
    std::optional<bool> dhcp;
    std::optional<std::array<uint8_t, 4>> address, mask, gateway, dns1, dns2;
    std::optional<std::string> diskCount;  // tag 37, decimal text
    WizardDiskText disks[kDiskSlots];      // disks 1 to 5
    int32_t baysAbove4 = 4;                // the four-bays-and-above page's bay count
};

// Reads a command 2 reply (header included). `adminUser` is the server
// record's administrator name; `now` the local clock at the read.
void ReadWizardPrefill(const uint8_t* reply, size_t len, const std::string& adminUser,
                       CivilSeconds now, WizardPrefill* out);

class Vide_VID_Dll;
// Reads the current settings from the server (command 2 with the record's
// credentials, 3 tries of 3000 ms). Yields the request's result; the prefill
// is filled only on 1.
int FetchWizardPrefill(Vide_VID_Dll* engine, const char* macText, WizardPrefill* out);

// Disk slots a disk page shows from the prefill: two for the single-disk and
// two-bay pages, four (five when it has more than four bays) for the larger one.
int PrefillDiskSlots(int pageId, const WizardPrefill& p);

// Takes the models the reply named into the plan (internal and display model).
void ApplyPrefillToPlan(const WizardPrefill& p, WIZARD_SETUP_PLAN* plan);

}  // namespace px
