/*
 * Implements the checks and lists behind the server-name, password and language pages as plain
 * functions with no shared state, returning texts marked with PX_TEXT.
 */
#include "config/model/page_rules.h"

#include "protocol/text_mark.h"

namespace px {

namespace {
bool IsAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
}  // namespace

const char* const kPasswordMessage =
    PX_TEXT("Please enter a new password or select 'Use the original password'.");

// Rules are tested in a fixed order, so the first failing one decides: "a_b" gives -3, "123" gives
// -4, and "-12" passes the character and digit tests, then gives -5.
int CheckServerName(const std::string& name) {
    if (name.empty())
        return -1;
    // Size counts bytes, so 15 bytes or more fail and 14 is the longest accepted name.
    if (name.size() >= 15)
        return -2;
    bool allDigits = true;
    for (char c : name) {
        if (!IsAsciiAlnum(c) && c != '-')
            return -3;
        if (c < '0' || c > '9')
            allDigits = false;
    }
    if (allDigits)
        return -4;
    if (name[0] == '-')
        return -5;
    return 1;
}

const char* ServerNameMessage(int result) {
    switch (result) {
    case -1: return PX_TEXT("The server name cannot be empty.");
    case -2: return PX_TEXT("The server name is too long.");
    case -3: return PX_TEXT("The server name contains invalid characters.");
    case -4: return PX_TEXT("The server name cannot be pure number.");
    case -5: return PX_TEXT("The server name cannot start with '-'.");
    default: return "";
    }
}

bool CheckNewPassword(bool keepCurrent, const std::string& first, const std::string& second) {
    if (keepCurrent)
        return true;
    // Length counts bytes of the string, so a matching 64-byte pair passes and a 65-byte pair
    // fails.
    return first == second && !first.empty() && first.size() <= kPasswordMaxChars;
}

const std::vector<CodePageEntry>& CodePages() {
    static const std::vector<CodePageEntry> kList = {
        {437, PX_TEXT("English")},       {936, PX_TEXT("Simplified Chinese")},
        {950, PX_TEXT("Traditional Chinese")}, {866, PX_TEXT("Cyrillic")},
        {737, PX_TEXT("Greek")},         {861, PX_TEXT("Icelandic")},
        {932, PX_TEXT("Japanese")},      {949, PX_TEXT("Korean")},
        {852, PX_TEXT("Slavic / Latin 2")}, {850, PX_TEXT("Western Europe / Latin 1")},
    };
    return kList;
}

// Linear search over the list; the position matches the order CodePages returns.
int CodePagePosition(int codePage) {
    const auto& list = CodePages();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].codePage == codePage)
            return static_cast<int>(i);
    return -1;
}

// Languages not listed, Other included, fall back to 437.
int DefaultCodePage(SystemLanguage language) {
    switch (language) {
    case SystemLanguage::Chinese: return 950;
    case SystemLanguage::ChineseSimplified: return 936;
    case SystemLanguage::French:
    case SystemLanguage::German:
    case SystemLanguage::Italian:
    case SystemLanguage::Spanish: return 850;
    case SystemLanguage::Japanese: return 932;
    case SystemLanguage::Korean: return 949;
    case SystemLanguage::Russian: return 866;
    default: return 437;
    }
}

}  // namespace px
