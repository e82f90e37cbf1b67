/*
 * Decides the ordered pages of the quick setup wizard and keeps the numbered step list that its
 * welcome page prints. BuildWizardSequence always starts with the welcome page and the five
 * settings pages and always ends with confirm, configuring and finish. In between it may add one
 * disk page and the firmware page, chosen by the internal model and the model name. WizardStepList
 * holds the step texts in fixed slots. Each Add takes the first free slot, so step numbers follow
 * the order of the Add calls.
 */
#include "wizard/model/wizard_sequence.h"

#include <initializer_list>

// Marks a text for the message templates; the welcome page and the page
// titles translate it when they show it.
#define N_(text) text

namespace px {
namespace {

// compare(0, len, p) checks only the first len characters, so a text shorter than a prefix never
// matches it.
bool StartsWithAny(const std::string& text, std::initializer_list<const char*> prefixes) {
    for (const char* p : prefixes)
        if (text.compare(0, std::char_traits<char>::length(p), p) == 0)
            return true;
    return false;
}

// Both RAID pages list this text, so they read the same on the welcome page.
const char kDiskVolumeStep[] = N_("Initialize the disk volume on this server.");

}  // namespace

std::vector<WizardPageEntry> BuildWizardSequence(const std::string& internalModel,
                                                 const std::string& modelName) {
    // Entries with an empty step text (welcome here, and confirm, configuring and finish below)
    // get no step number, because WizardStepList::Add ignores empty text.
    std::vector<WizardPageEntry> pages = {
        {kPageWelcome, ""},
        {kPageServerName, N_("Enter the server name.")},
        {kPagePassword, N_("Change the administrator password.")},
        {kPageTime, N_("Enter the date, time and time zone for this server.")},
        {kPageLanguage,
         N_("Select the filename encoding setting for non-Unicode O.S. or FTP applications.")},
        {kPageNetwork,
         N_("Enter the IP address, subnet mask and default gateway for this server.")},
    };
    const WizardPageEntry firmware{kPageFirmware, N_("Install the system firmware.")};
    const std::string& p = internalModel;
    const std::string& m = modelName;
    // The two-bay and single-disk models are matched exactly, and the larger family by prefix.
    // Those two smaller families get the firmware page only for the listed model names, while the
    // larger family always gets it. An internal model that matches none of these gets neither a
    // disk page nor a firmware page.
    if (p == "NX-238" || p == "NX-256") {
        pages.push_back({kPageRaid, kDiskVolumeStep});
        if (StartsWithAny(m, {"NX-245", "NX-246", "NX-256", "K737"}))
            pages.push_back(firmware);
    } else if (p == "NX-138" || p == "NX-156") {
        pages.push_back({kPageDisk, N_("Initialize the hard disk on this server.")});
        if (StartsWithAny(m, {"NX-137", "NX-145", "NX-146", "NX-156", "K637"}))
            pages.push_back(firmware);
    } else if (StartsWithAny(p, {"NX-446", "NX-456", "NX-646"})) {
        pages.push_back({kPageRaidAbove4Bays, kDiskVolumeStep});
        pages.push_back(firmware);
    }
    pages.push_back({kPageConfirm, ""});
    pages.push_back({kPageConfiguring, ""});
    pages.push_back({kPageFinish, ""});
    return pages;
}

void WizardStepList::Clear() {
    // Setting pageId to 0 marks every slot free again, so the next Add starts at step 1.
    for (Entry& e : m_entries) e = Entry();
}

int WizardStepList::Add(int pageId, const std::string& text) {
    // An empty text takes no slot and yields 0.
    if (text.empty())
        return 0;
    for (int i = 0; i < kEntries; ++i) {
        if (m_entries[i].pageId != 0)
            continue;
        m_entries[i].pageId = pageId;
        // Texts longer than kTextMax are cut to 99 characters.
        m_entries[i].text = text.substr(0, kTextMax);
        return i + 1;
    }
    return 0;
}

// Counts the occupied slots. When slots are filled only through Clear and Add, they are the first
// Count() entries, so the result is also the highest step number.
int WizardStepList::Count() const {
    int n = 0;
    for (const Entry& e : m_entries)
        if (e.pageId != 0)
            ++n;
    return n;
}

}  // namespace px
