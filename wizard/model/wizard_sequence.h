// Which pages the quick setup wizard shows for a server, the numbered step
// list its welcome page prints, and the wizard's result codes.
#pragma once

#include <string>
#include <vector>

namespace px {

// Page ids of the wizard; they double as the page's identity in the step list.
enum WizardPageId : int {
    kPageWelcome = 5004,
    kPageFinish = 5005,
    kPageServerName = 5007,
    kPagePassword = 5008,
    kPageTime = 5009,
    kPageNetwork = 5010,
    kPageDisk = 5011,
    kPageRaid = 5012,
    kPageLanguage = 5014,
    kPageConfirm = 5016,
    kPageConfiguring = 5017,
    kPageFirmware = 5018,
    kPageRaidAbove4Bays = 5023,
};

// The toolkit's OK and Cancel ids, used as the wizard's result code.
constexpr int kWizardResultOk = 5100;
constexpr int kWizardResultCancel = 5101;

struct WizardPageEntry {
    int id;
    std::string stepText;  // untranslated message id; empty: not a listed step
};

// The pages for a server, in order, by its internal model and model name.
std::vector<WizardPageEntry> BuildWizardSequence(const std::string& internalModel,
                                                 const std::string& modelName);

// The welcome page's numbered steps: at most 20 entries, each a page id and a
// text of at most 99 characters. One list per wizard.
class WizardStepList {
public:
    static constexpr int kEntries = 20;
    static constexpr size_t kTextMax = 99;
    struct Entry {
        int pageId = 0;  // 0: free
        std::string text;
    };
    void Clear();
    // Enters a non-empty text into the first free entry; yields its 1-based
    // step number, 0 when the text is empty or the list is full.
    int Add(int pageId, const std::string& text);
    const Entry& At(int index) const { return m_entries[index]; }
    int Count() const;

private:
    Entry m_entries[kEntries];
};

}  // namespace px
