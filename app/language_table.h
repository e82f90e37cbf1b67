// The language table in wxWidgets 2.8 numbering, which the settings file
// stores: 0 is the desktop's language, 56 English, 143 Norwegian (Bokmal),
// 229 (the last) Zulu. Each entry carries the matching wxLanguage value of the
// toolkit the program is built with, and the 2.8 canonical name and
// description. No GUI header.
#pragma once

#include <string>

namespace px::app {

struct Wx28Language {
    int id28;                 // stored identifier (index in the table)
    int wxId;                 // wxLanguage value of this build's toolkit
    const char* canonical;    // e.g. "de_DE"; names the catalogue folder
    const char* description;  // e.g. "German"; the menu label
};

extern const Wx28Language kWx28Languages[];
extern const int kWx28LanguageCount;

constexpr int kLanguageDefault = 0;
constexpr int kLanguageEnglish = 56;
constexpr int kLanguageNorwegianBokmal = 143;
constexpr int kLastLanguage = 229;

// The entry of a stored identifier; null when out of range.
const Wx28Language* FindWx28Language(int id28);
// The entry whose toolkit value is `wxId`; null when the 2.8 table has none.
const Wx28Language* FindWx28LanguageByWxId(int wxId);
// The first entry with this canonical name ("de_DE"), compared without regard
// to case; then, failing that, the first one for its language part ("de").
const Wx28Language* FindWx28LanguageByCanonical(const std::string& canonical);

}  // namespace px::app
