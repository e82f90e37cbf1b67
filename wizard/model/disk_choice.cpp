/*
 * Turns disk and plan data into wizard texts: counts installed disks from their model strings,
 * reads model and capacity texts out of a reply by item tag, offers the disk modes a disk count
 * allows with a default per page, and builds the summary rows from the setup plan. The summary's
 * date row shows the plan's manual date and time moved forward by the seconds since TimeTakenAt,
 * and its index is reported through dateRow, -1 when there is none.
 */
#include "wizard/model/disk_choice.h"

#include <cstdio>

#include "protocol/datagram.h"
#include "protocol/wizard_plan.h"
#include "wizard/model/wizard_sequence.h"

namespace px {

// A bay counts as installed when its model is neither empty nor "--"; bays beyond the shorter of
// bays and models are ignored.
int CountInstalledDisks(const std::vector<std::string>& models, int bays) {
    int n = 0;
    for (int i = 0; i < bays && i < static_cast<int>(models.size()); ++i)
        if (!models[i].empty() && models[i] != "--")
            ++n;
    return n;
}

void ReadDiskTexts(const uint8_t* reply, size_t len, int slots, std::vector<std::string>* models,
                   std::vector<std::string>* capacities) {
    static const uint32_t kModelTags[8] = {38, 46, 58, 60, 62, 64, 66, 68};
    models->assign(static_cast<size_t>(slots), std::string());
    capacities->assign(static_cast<size_t>(slots), std::string());
    for (int i = 0; i < slots && i < 16; ++i) {
        // Slots 0 to 7 take their model tag from the table, slots 8 to 15 use 230, 232 and so on
        // (slot 9 gives 232); the capacity always sits at the next tag. Slots from 16 on stay
        // empty.
        const uint32_t tag = i < 8 ? kModelTags[i] : 230 + 2 * static_cast<uint32_t>(i - 8);
        // The length passed is one less than the zeroed buffer, so the text stays terminated.
        char text[129] = {};
        GetItemText(reply, len, tag, text, sizeof text - 1);
        (*models)[i] = text;
        char cap[65] = {};
        GetItemText(reply, len, tag + 1, cap, sizeof cap - 1);
        (*capacities)[i] = cap;
    }
}

std::vector<std::pair<std::string, int>> RaidEntries(int installed) {
    std::vector<std::pair<std::string, int>> out;
    // Two disks offer modes 2, 3 and 4, three add 5, four or more add 6; zero or one disk gives an
    // empty list.
    if (installed > 1) {
        out.emplace_back(DiskModeText(2), 2);
        out.emplace_back(DiskModeText(3), 3);
        out.emplace_back(DiskModeText(4), 4);
    }
    if (installed > 2)
        out.emplace_back(DiskModeText(5), 5);
    if (installed > 3)
        out.emplace_back(DiskModeText(6), 6);
    return out;
}

int DefaultDiskMode(int pageId, int installed) {
    if (pageId == kPageDisk)
        return 1;
    if (pageId == kPageRaid)
        return installed == 1 ? 1 : 2;
    // On other pages the default follows the count: 2 disks give 2, 3 or 4 give 5, 5 or more give
    // 6.
    if (installed == 0)
        return 0;
    if (installed == 1)
        return 1;
    return installed == 2 ? 2 : installed <= 4 ? 5 : 6;
}

const char* DiskModeText(int mode) {
    switch (mode) {
    case 1: return "Initialize as single disk volume";
    case 2: return "Initialize as RAID-1 mirroring disk volume";
    case 3: return "Initialize as RAID-0 striping disk volume";
    case 4: return "Initialize as linear disk volume";
    case 5: return "Initialize as RAID-5 disk volume";
    case 6: return "Initialize as RAID-6 disk volume";
    default: return "Keep current disk volume and do not initialize disks";
    }
}

std::string AdjustedDateTimeText(const WIZARD_SETUP_PLAN& plan, int64_t nowMs) {
    CivilTime t;
    // The date is read as MMDDYYYY and the time as HHMMSS; a short parse or an invalid date gives
    // an empty text.
    if (std::sscanf(plan.SetDate, "%2d%2d%4d", &t.month, &t.day, &t.year) != 3 ||
        std::sscanf(plan.SetTime, "%2d%2d%2d", &t.hour, &t.minute, &t.second) != 3 ||
        !IsValidCivil(t))
        return std::string();
    // With TimeTakenAt 10000 and nowMs 75500, 65 whole seconds are added; a zero TimeTakenAt adds
    // nothing.
    const int64_t elapsed = plan.TimeTakenAt != 0 ? (nowMs - plan.TimeTakenAt) / 1000 : 0;
    const CivilSeconds s = ToSeconds(t) + elapsed;
    return FormatDate(s) + " " + FormatTime(s);
}

namespace {
std::string Dotted(const uint8_t a[4]) {
    char buf[20];
    std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
    return buf;
}
}  // namespace

std::vector<SummaryRow> BuildSummary(const WIZARD_SETUP_PLAN& p, int64_t nowMs,
                                     const std::string& codePageName, int* dateRow) {
    std::vector<SummaryRow> rows;
    *dateRow = -1;
    rows.push_back({"Server Name", p.NewServerName});
    rows.push_back({"Password", p.SetNewPassword ? "Set new password" : "Unchanged", true});
    rows.push_back({"Time Zone", p.TimeZoneText});
    if (p.ManualTime) {
        *dateRow = static_cast<int>(rows.size());
        rows.push_back({"Date/Time", AdjustedDateTimeText(p, nowMs)});
    }
    if (p.NtpSync)
        rows.push_back({"NTP Server", p.NtpServer});
    if (p.CodePage != 0)
        rows.push_back({"Codepage", codePageName, true});
    rows.push_back({"Network Configuration",
                    p.UseDhcp ? "Use DHCP to obtain IP address" : "Use static IP address", true});
    if (!p.UseDhcp) {
        rows.push_back({"IP Address", Dotted(p.IpAddress)});
        rows.push_back({"Subnet Mask", Dotted(p.SubnetMask)});
        rows.push_back({"Gateway", Dotted(p.Gateway)});
    }
    rows.push_back({"Primary DNS Server", Dotted(p.PrimaryDns)});
    rows.push_back({"Secondary DNS Server", Dotted(p.SecondaryDns)});
    // The label keeps its "%d" and the row carries the bay number counting from 1.
    for (int i = 0; i < p.BayCount && i < WIZARD_SETUP_PLAN::kMaxBays; ++i)
        rows.push_back({"Disk %d", std::string(p.DiskModel[i]) + " " + p.DiskCapacity[i], false,
                        i + 1});
    rows.push_back({"Disk Volume Configuration", DiskModeText(p.DiskInitMode), true});
    if (p.InstallFirmware)
        rows.push_back({"Install Firmware", p.FirmwarePath});
    return rows;
}

}  // namespace px
