// Everything one run of the quick setup wizard will apply to a server. The
// wizard's pages fill it; its configuring step turns it into separate
// management requests (the plan is never sent as a whole). A plain,
// zero-initialised record: text fields are NUL-terminated and cut to their
// width, addresses are 4 bytes with the first octet first.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace px {

struct WIZARD_SETUP_PLAN {
    static constexpr int kMaxBays = 32;

    char MacText[18] = {};        // the server key
    char ModelName[16] = {};
    char InternalModel[16] = {};  // replaced by tag 41 of the current settings
    char DisplayModel[32] = {};   // replaced by tag 73 of the current settings
    char NewServerName[16] = {};
    uint8_t SetNewPassword = 0;  // 1: the administrator account is changed
    char AdminUser[32] = {};
    // The password page accepts 64 characters; every one of them is sent.
    char NewPassword[65] = {};
    int32_t CodePage = 0;
    uint8_t TimeZoneIndex = 0;
    char TimeZoneText[256] = {};
    uint8_t ManualTime = 0;      // 1: date and time set by hand
    char SetDate[9] = {};        // MMDDYYYY
    char SetTime[7] = {};        // HHMMSS
    int64_t TimeTakenAt = 0;     // local milliseconds at which SetDate/SetTime held
    uint8_t NtpSync = 0;         // 1: the server takes its time from NtpServer
    char NtpServer[256] = {};
    uint8_t UseDhcp = 0;         // 1: the address comes from DHCP
    uint8_t IpAddress[4] = {};
    uint8_t SubnetMask[4] = {};
    uint8_t Gateway[4] = {};
    uint8_t PrimaryDns[4] = {};
    uint8_t SecondaryDns[4] = {};
    int32_t BayCount = 0;
    char DiskModel[kMaxBays][128] = {};
    char DiskCapacity[kMaxBays][64] = {};
    // 0 keep the volume; 1 single disk; 2 RAID-1; 3 RAID-0; 4 linear; 5 RAID-5; 6 RAID-6.
    int32_t DiskInitMode = 0;
    uint8_t InstallFirmware = 0;
    char FirmwarePath[260] = {};
    int32_t SetupResult = 0;     // 0 complete (or not failed yet); -1 aborted
    uint8_t FurtherAction = 0;   // 1: the network-share dialog opens afterwards
};

// Copies `text` into a plan text field, cut to its width and NUL-terminated.
template <size_t N>
void SetPlanText(char (&field)[N], const std::string& text) {
    const size_t n = text.size() < N - 1 ? text.size() : N - 1;
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, N - n);
}

}  // namespace px
