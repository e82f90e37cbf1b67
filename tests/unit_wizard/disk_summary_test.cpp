// The disk pages' choices and the confirm page's summary rows.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "detail_replies.h"
#include "protocol/wizard_plan.h"
#include "wizard/model/disk_choice.h"
#include "wizard/model/wizard_sequence.h"

namespace px {
namespace {

TEST(WizardDisks, InstalledCountEntriesAndDefaults) {
    // Only the first 4 entries are counted, and "--" and "" count as no disk. "A" and "B" give 2,
    // while "C" lies beyond the limit. A shorter list counts what it has.
    EXPECT_EQ(CountInstalledDisks({"A", "--", "", "B", "C"}, 4), 2);
    EXPECT_EQ(CountInstalledDisks({"A"}, 4), 1);
    struct Case {
        int installed;
        std::vector<int> modes;
        int fourBayDefault;
    };
    // For each installed count: the modes RaidEntries offers, and the default on the above-4-bays
    // page. Below two disks no mode is offered, and the default moves from 2 to 5 at three disks
    // and to 6 at five.
    const Case cases[] = {{0, {}, 0},          {1, {}, 1},
                          {2, {2, 3, 4}, 2},   {3, {2, 3, 4, 5}, 5},
                          {4, {2, 3, 4, 5, 6}, 5}, {5, {2, 3, 4, 5, 6}, 6}};
    for (const Case& c : cases) {
        std::vector<int> modes;
        for (const auto& e : RaidEntries(c.installed)) modes.push_back(e.second);
        EXPECT_EQ(modes, c.modes) << c.installed;
        EXPECT_EQ(DefaultDiskMode(kPageRaidAbove4Bays, c.installed), c.fourBayDefault);
    }
    EXPECT_EQ(DefaultDiskMode(kPageDisk, 0), 1);
    EXPECT_EQ(DefaultDiskMode(kPageRaid, 1), 1);
    EXPECT_EQ(DefaultDiskMode(kPageRaid, 2), 2);
}

TEST(WizardDisks, TextsFromDetailsReply) {
    auto reply = test::DetailsReply([](ItemList& l) {
        l.AddText(38, "Disk A");
        l.AddText(39, "500 GB");
        l.AddText(46, "--");
        l.AddText(232, "Disk Ten");
    });
    std::vector<std::string> models, caps;
    // Fills 16 slots. Slots without an item are present but empty, so the count below sees only
    // the two named disks.
    ReadDiskTexts(reply.data(), reply.size(), 16, &models, &caps);
    ASSERT_EQ(models.size(), 16u);
    EXPECT_EQ(models[0], "Disk A");
    EXPECT_EQ(caps[0], "500 GB");
    EXPECT_EQ(models[9], "Disk Ten");
    EXPECT_EQ(CountInstalledDisks(models, 16), 2);  // "--" is no disk
    // With a limit of 2 only slot 1 is counted, so "Disk Ten" in slot 10 is left out.
    EXPECT_EQ(CountInstalledDisks(models, 2), 1);
}

TEST(WizardSummary, RowsFollowThePlan) {
    WIZARD_SETUP_PLAN p;
    SetPlanText(p.NewServerName, "NAS");
    SetPlanText(p.TimeZoneText, "(GMT) London");
    p.ManualTime = 1;
    SetPlanText(p.SetDate, "12312026");
    SetPlanText(p.SetTime, "235959");
    p.TimeTakenAt = 1000;
    p.CodePage = 850;
    p.IpAddress[0] = 10;
    p.IpAddress[3] = 5;
    p.BayCount = 2;
    SetPlanText(p.DiskModel[1], "WD");
    SetPlanText(p.DiskCapacity[1], "1 TB");
    p.DiskInitMode = 9;
    int dateRow = 0;
    // 3500 is the current time in milliseconds, measured against TimeTakenAt. dateRow receives the
    // index of the date row.
    auto rows = BuildSummary(p, 3500, "Western Europe / Latin 1", &dateRow);
    std::vector<std::string> labels;
    for (const auto& r : rows) labels.push_back(r.label);
    const std::vector<std::string> want = {
        "Server Name", "Password",    "Time Zone",          "Date/Time",
        "Codepage",    "Network Configuration", "IP Address", "Subnet Mask",
        "Gateway",     "Primary DNS Server",    "Secondary DNS Server",
        "Disk %d",     "Disk %d",     "Disk Volume Configuration"};
    EXPECT_EQ(labels, want);
    ASSERT_EQ(dateRow, 3);
    // 23:59:59 on 12/31/2026 plus 3500 - 1000 = 2500 ms, which is two whole seconds, gives
    // 00:00:01 on 01/01/2027.
    EXPECT_EQ(rows[3].value, "2027-01-01 00:00:01");  // two whole seconds later
    EXPECT_EQ(rows[6].value, "10.0.0.5");
    // BayCount 2 gives two disk rows. The second, at index 12, carries number 2 and joins model
    // and capacity with a space.
    EXPECT_EQ(rows[12].number, 2);
    EXPECT_EQ(rows[12].value, "WD 1 TB");
    EXPECT_EQ(rows.back().value, "Keep current disk volume and do not initialize disks");

    WIZARD_SETUP_PLAN d;
    d.UseDhcp = 1;
    d.NtpSync = 1;
    d.InstallFirmware = 1;
    d.DiskInitMode = 5;
    rows = BuildSummary(d, 0, "", &dateRow);
    // With NTP on there is no date row, so dateRow is -1.
    EXPECT_EQ(dateRow, -1);
    EXPECT_EQ(rows.size(), 9u);  // name, password, zone, NTP, network, 2 DNS, volume, firmware
    EXPECT_EQ(rows[4].value, "Use DHCP to obtain IP address");
    EXPECT_EQ(rows[7].value, "Initialize as RAID-5 disk volume");
}

}  // namespace
}  // namespace px
