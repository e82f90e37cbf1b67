// The wizard's page sequence by model, its step list and the prefill from the
// current settings.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "detail_replies.h"
#include "protocol/datagram.h"
#include "protocol/requests.h"
#include "protocol/wizard_plan.h"
#include "wizard/model/wizard_prefill.h"
#include "wizard/model/wizard_sequence.h"

namespace px {
namespace {

std::vector<int> Ids(const std::vector<WizardPageEntry>& pages) {
    std::vector<int> ids;
    for (const auto& p : pages) ids.push_back(p.id);
    return ids;
}

// Counts the pages whose step text WizardStepList accepts. Empty texts are not added, so the count
// can be lower than the page count.
int ListedSteps(const std::vector<WizardPageEntry>& pages) {
    WizardStepList list;
    for (const auto& p : pages) list.Add(p.id, p.stepText);
    return list.Count();
}

TEST(WizardSequence, PagesByModel) {
    const std::vector<int> head = {kPageWelcome, kPageServerName, kPagePassword,
                                   kPageTime,    kPageLanguage,   kPageNetwork};
    const std::vector<int> tail = {kPageConfirm, kPageConfiguring, kPageFinish};
    struct Case {
        const char* internal;
        const char* model;
        std::vector<int> middle;
    };
    const Case cases[] = {
        {"NX-238", "NX-246X2", {kPageRaid, kPageFirmware}},
        {"NX-238", "NX-238", {kPageRaid}},
        {"NX-256", "K737-1", {kPageRaid, kPageFirmware}},
        {"NX-138", "NX-146", {kPageDisk, kPageFirmware}},
        {"NX-156", "NX-138", {kPageDisk}},
        {"NX-446X", "NX-446", {kPageRaidAbove4Bays, kPageFirmware}},
        {"NX-646", "", {kPageRaidAbove4Bays, kPageFirmware}},
        {"NX-238B", "NX-246", {}},  // not an exact match
        {"", "NX-246", {}},
        {"XYZ", "XYZ", {}},
    };
    // Each model gets the six head pages, its disk and firmware pages, then the three tail pages.
    // Five of the nine fixed pages list a step, plus one per middle page, so NX-238 / NX-238 gives
    // 10 pages and 6 steps.
    for (const Case& c : cases) {
        std::vector<int> want = head;
        want.insert(want.end(), c.middle.begin(), c.middle.end());
        want.insert(want.end(), tail.begin(), tail.end());
        auto pages = BuildWizardSequence(c.internal, c.model);
        EXPECT_EQ(Ids(pages), want) << c.internal << " / " << c.model;
        // The step count tracks the middle pages, so an unknown model still lists its 5 fixed
        // steps.
        EXPECT_EQ(ListedSteps(pages), 5 + static_cast<int>(c.middle.size())) << c.internal;
    }
}

// A model the wizard admits always gets a disk page: a first set-up never
// leaves the disks unprepared. The others go to their web pages.
TEST(WizardSequence, AdmittedModelsAreThoseWithADiskPage) {
    const std::vector<int> diskPages = {kPageDisk, kPageRaid, kPageRaidAbove4Bays};
    for (const char* model : {"NX-238", "NX-138", "NX-146", "NX-246", "NX-446", "NX-256",
                              "NX-156", "NX-456", "NX-646", "NX-446X", "XYZ", ""}) {
        const auto ids = Ids(BuildWizardSequence(model, model));
        const bool hasDiskPage = std::find_first_of(ids.begin(), ids.end(), diskPages.begin(),
                                                    diskPages.end()) != ids.end();
        // Checked one way only: every admitted model must have a disk page, but a model with a
        // disk page need not be admitted.
        if (IsWizardModel(model)) {
            EXPECT_TRUE(hasDiskPage) << model;
        }
    }
    for (const char* model : {"NX-238", "NX-138", "NX-446"})
        EXPECT_TRUE(IsWizardModel(model)) << model;
}

TEST(WizardSequence, StepListTakesNonEmptyTextsUpToTwentyCutAt99) {
    WizardStepList list;
    // An empty text is not added and returns 0. Accepted texts return their 1-based position.
    EXPECT_EQ(list.Add(kPageWelcome, ""), 0);
    EXPECT_EQ(list.Add(kPageServerName, std::string(150, 'x')), 1);
    // A 150-character text is cut to 99.
    EXPECT_EQ(list.At(0).text.size(), 99u);
    for (int i = 2; i <= 20; ++i) EXPECT_EQ(list.Add(kPageTime, "step"), i);
    // The 21st text is refused with 0, and the count stays at 20.
    EXPECT_EQ(list.Add(kPageTime, "one too many"), 0);
    EXPECT_EQ(list.Count(), 20);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    // After Clear, numbering restarts at 1.
    EXPECT_EQ(list.Add(kPageTime, "again"), 1);
}

// Wraps the items in a details reply and reads it with the admin name and 1000 as the read time,
// which readAt must echo.
WizardPrefill Read(const ItemList& items, const std::string& admin = "admin") {
    auto r = test::DetailsReply([&](ItemList& l) { l = items; });
    WizardPrefill p;
    ReadWizardPrefill(r.data(), r.size(), admin, 1000, &p);
    return p;
}

// Adds a one-byte item with value v.
void Flag(ItemList* items, uint8_t tag, uint8_t v) { items->AddBytes(tag, &v, 1); }

TEST(WizardPrefill, SetUpServerGivesEveryItem) {
    ItemList items;
    Flag(&items, 32, 1);
    items.AddText(1, "NAS-01");
    items.AddText(41, "NX-446");
    items.AddText(73, "Big Box");
    items.AddText(35, "850");
    items.AddText(33, "(GMT+01:00) Berlin");
    items.AddText(3, "05262009");
    items.AddText(4, "102030");
    items.AddText(42, "1");
    items.AddText(49, "pool.example.org");
    Flag(&items, 8, 0);
    const uint8_t a[4] = {10, 0, 0, 9}, m[4] = {255, 255, 255, 0};
    items.AddBytes(5, a, 4);
    items.AddBytes(7, m, 4);
    items.AddText(37, "3");
    items.AddText(38, "DiskA");
    items.AddText(39, "500 GB");
    items.AddText(62, "DiskE");
    items.AddInt(13, 8);
    WizardPrefill p = Read(items);
    EXPECT_TRUE(p.initialized);
    EXPECT_EQ(p.serverName.value_or(""), "NAS-01");
    EXPECT_EQ(p.adminUser.value_or(""), "admin");
    EXPECT_EQ(p.codePage.value_or(0), 850);
    EXPECT_EQ(p.zoneText.value_or(""), "(GMT+01:00) Berlin");
    ASSERT_TRUE(p.serverClock.has_value());
    // Date "05262009" and time "102030" read as month, day, year and then hours, minutes, seconds.
    EXPECT_EQ(*p.serverClock, ToSeconds(CivilTime{2009, 5, 26, 10, 20, 30}));
    EXPECT_EQ(p.readAt, 1000);
    EXPECT_EQ(p.timeMode, WizardTimeMode::TimeServer);
    EXPECT_EQ(p.timeServer.value_or(""), "pool.example.org");
    // The one-byte 0 becomes a present false, not an unset value.
    EXPECT_EQ(p.dhcp, std::optional<bool>(false));
    EXPECT_EQ((*p.address)[3], 9);
    EXPECT_EQ((*p.mask)[0], 255);
    // No gateway item was added, so gateway stays unset even though address and mask are present.
    EXPECT_FALSE(p.gateway.has_value());
    EXPECT_EQ(p.diskCount.value_or(""), "3");
    EXPECT_EQ(p.disks[0].model.value_or(""), "DiskA");
    EXPECT_EQ(p.disks[0].capacity.value_or(""), "500 GB");
    // Slot 2 has no model item, so its optional stays empty, while slot 5's text still lands at
    // index 4.
    EXPECT_FALSE(p.disks[1].model.has_value());
    EXPECT_EQ(p.disks[4].model.value_or(""), "DiskE");
    EXPECT_EQ(p.baysAbove4, 8);
    // The slot count depends on the page: 5 for the above-4-bays page with this prefill, 2 for the
    // raid page.
    EXPECT_EQ(PrefillDiskSlots(kPageRaidAbove4Bays, p), 5);
    EXPECT_EQ(PrefillDiskSlots(kPageRaid, p), 2);

    WIZARD_SETUP_PLAN plan;
    SetPlanText(plan.InternalModel, "OLD");
    // Model names that were read replace what the plan held.
    ApplyPrefillToPlan(p, &plan);
    EXPECT_STREQ(plan.InternalModel, "NX-446");
    EXPECT_STREQ(plan.DisplayModel, "Big Box");
}

TEST(WizardPrefill, NewServerAndMissingItemsLeaveDefaults) {
    ItemList items;
    Flag(&items, 32, 0);
    items.AddText(35, "850");    // ignored: not set up
    items.AddText(33, "zone");   // ignored: not set up
    items.AddText(4, "102030");  // no date: the clock stays unset
    items.AddInt(13, 0);
    // An empty admin name leaves adminUser unset.
    WizardPrefill p = Read(items, "");
    EXPECT_FALSE(p.initialized);
    EXPECT_FALSE(p.serverName.has_value());
    EXPECT_FALSE(p.adminUser.has_value());
    EXPECT_FALSE(p.codePage.has_value());
    EXPECT_FALSE(p.zoneText.has_value());
    EXPECT_FALSE(p.serverClock.has_value());
    EXPECT_EQ(p.timeMode, WizardTimeMode::Unchanged);
    EXPECT_FALSE(p.dhcp.has_value());
    EXPECT_FALSE(p.address.has_value());
    // An int item of 0 leaves baysAbove4 at 4, which is also the slot count below.
    EXPECT_EQ(p.baysAbove4, 4);
    EXPECT_EQ(PrefillDiskSlots(kPageRaidAbove4Bays, p), 4);

    WIZARD_SETUP_PLAN plan;
    SetPlanText(plan.InternalModel, "NX-238");
    ApplyPrefillToPlan(p, &plan);
    // When no model was read, the plan's InternalModel is kept.
    EXPECT_STREQ(plan.InternalModel, "NX-238");
}

TEST(WizardPrefill, ClockAndTimeModeRules) {
    struct Case {
        uint8_t initialized;
        const char* date;  // null: absent
        const char* time;
        const char* ntp;
        bool clock;
        CivilSeconds value;
        WizardTimeMode mode;
    };
    // "01022026" reads as month, day, year, so this is midnight on 2 January 2026.
    const CivilSeconds day = ToSeconds(CivilTime{2026, 1, 2, 0, 0, 0});
    // A date alone gives midnight, and "000005" adds 5 s. A 4-character time is ignored, and a
    // month of 13 with day 40 gives no clock. A server not set up, or NTP "0", gives Manual; NTP
    // "2" gives TimeServer; a set-up server with no NTP item stays Unchanged.
    const Case cases[] = {
        {1, "01022026", nullptr, nullptr, true, day, WizardTimeMode::Unchanged},
        {0, "01022026", "000005", nullptr, true, day + 5, WizardTimeMode::Manual},
        {1, "0102202", "000005", nullptr, false, 0, WizardTimeMode::Unchanged},  // too short
        {1, "01022026", "0000", nullptr, true, day, WizardTimeMode::Unchanged},
        {1, "13402026", nullptr, "0", false, 0, WizardTimeMode::Manual},  // no such day
        {0, nullptr, nullptr, "2", false, 0, WizardTimeMode::TimeServer},
    };
    for (const Case& c : cases) {
        ItemList items;
        Flag(&items, 32, c.initialized);
        if (c.date) items.AddText(3, c.date);
        if (c.time) items.AddText(4, c.time);
        if (c.ntp) items.AddText(42, c.ntp);
        WizardPrefill p = Read(items);
        EXPECT_EQ(p.serverClock.has_value(), c.clock) << (c.date ? c.date : "-");
        if (c.clock) {
            EXPECT_EQ(*p.serverClock, c.value);
        }
        EXPECT_EQ(p.timeMode, c.mode) << (c.date ? c.date : "-");
    }
}

}  // namespace
}  // namespace px
