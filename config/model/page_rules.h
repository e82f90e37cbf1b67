// Rules of the small configuration pages: server name, password, code page,
// and the system-language defaults that the code page and time pages share.
// Messages are the untranslated texts; the pages translate them.
#pragma once

#include <string>
#include <vector>

namespace px {

// The computer's system language as far as the page defaults care.
enum class SystemLanguage {
    Other,
    Chinese,  // plain, Traditional, Hongkong and Taiwan
    ChineseSimplified,
    French,
    German,
    Italian,
    Spanish,
    Japanese,
    Korean,
    Russian,
};

// Server name check: 1 when acceptable, else -1 empty, -2 too long (15 or
// more characters), -3 invalid character, -4 only digits, -5 leading '-'.
int CheckServerName(const std::string& name);
// Message of a failing check result ("" for 1).
const char* ServerNameMessage(int result);
constexpr int kServerNameMaxChars = 14;

// Password check: passes when the current password is kept, else when both
// texts agree, are not empty and hold at most 64 characters.
bool CheckNewPassword(bool keepCurrent, const std::string& first, const std::string& second);
constexpr int kPasswordMaxChars = 64;
extern const char* const kPasswordMessage;

struct CodePageEntry {
    int codePage;
    const char* name;  // untranslated
};
const std::vector<CodePageEntry>& CodePages();
// List position of a code page, -1 when it is not offered.
int CodePagePosition(int codePage);
int DefaultCodePage(SystemLanguage language);

}  // namespace px
