// Look-ups in the generated language table.
#include <strings.h>

#include "app/language_table.h"

namespace px::app {

const Wx28Language* FindWx28Language(int id28) {
    // The identifier is used directly as the table index; out-of-range values give null.
    if (id28 < 0 || id28 >= kWx28LanguageCount)
        return nullptr;
    return &kWx28Languages[id28];
}

const Wx28Language* FindWx28LanguageByWxId(int wxId) {
    // A linear scan in which the first entry with that toolkit identifier wins.
    for (int i = 0; i < kWx28LanguageCount; ++i) {
        if (kWx28Languages[i].wxId == wxId)
            return &kWx28Languages[i];
    }
    return nullptr;
}

const Wx28Language* FindWx28LanguageByCanonical(const std::string& canonical) {
    if (canonical.empty())
        return nullptr;
    // Each pass starts at index 2, so the first two table entries are never matched by name.
    // Comparisons ignore case.
    for (int i = 2; i < kWx28LanguageCount; ++i) {
        if (strcasecmp(kWx28Languages[i].canonical, canonical.c_str()) == 0)
            return &kWx28Languages[i];
    }
    // Second pass: only the language part is matched exactly, so "pt_BR" tries "pt".
    std::string lang = canonical.substr(0, canonical.find_first_of("_@."));
    for (int i = 2; i < kWx28LanguageCount; ++i) {
        if (strcasecmp(kWx28Languages[i].canonical, lang.c_str()) == 0)
            return &kWx28Languages[i];
    }
    // Third pass: table names are cut at '_' as well, so "pt" finds the first "pt_..." entry.
    for (int i = 2; i < kWx28LanguageCount; ++i) {
        std::string c = kWx28Languages[i].canonical;
        if (strcasecmp(c.substr(0, c.find('_')).c_str(), lang.c_str()) == 0)
            return &kWx28Languages[i];
    }
    return nullptr;
}

}  // namespace px::app
