// What the wizard's disk pages offer for the disks a server reports, and the
// confirm page's summary of a plan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "config/model/clock.h"

namespace px {

struct WIZARD_SETUP_PLAN;

// Disks installed among the first `bays` slots: model text neither empty nor "--".
int CountInstalledDisks(const std::vector<std::string>& models, int bays);

// Model and capacity texts of up to `slots` disks (at most 16) from a
// details reply (header included); missing items give empty texts.
void ReadDiskTexts(const uint8_t* reply, size_t len, int slots, std::vector<std::string>* models,
                   std::vector<std::string>* capacities);

// RAID entries of the page for four bays and above: (untranslated text, mode).
std::vector<std::pair<std::string, int>> RaidEntries(int installed);

// The preselected choice: 0 keep, 1 single disk, or a RAID mode.
int DefaultDiskMode(int pageId, int installed);

// The untranslated text of a disk mode as the summary shows it.
const char* DiskModeText(int mode);

// One summary row; `translateValue` when the value is itself a message id.
struct SummaryRow {
    std::string label, value;
    bool translateValue = false;
    int number = 0;  // nonzero: the label is a format taking this number
};

// The confirm page's rows. `codePageName` names a code page (untranslated);
// *dateRow receives the index of the date/time row, -1 when there is none.
std::vector<SummaryRow> BuildSummary(const WIZARD_SETUP_PLAN& plan, int64_t nowMs,
                                     const std::string& codePageName, int* dateRow);
// The date/time line: SetDate/SetTime moved on by the seconds since TimeTakenAt.
std::string AdjustedDateTimeText(const WIZARD_SETUP_PLAN& plan, int64_t nowMs);

}  // namespace px
