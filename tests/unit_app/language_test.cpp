/*
 * Tests the stored language table and CLanguageSelector. The table is checked row by row against a
 * tab-separated file in the source tree. The selector is then run against throwaway installation
 * folders built by InstallDir, with environment variables set through ScopedEnv to steer which
 * language start-up picks. A global test environment keeps one wxInitializer alive across the
 * whole binary, so locale and translation calls have the toolkit's base layer. The German test
 * needs localedef and msgfmt, and it skips itself when either one fails.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/init.h>
#include <wx/intl.h>
#include <wx/translation.h>

#include "app/language_selector.h"
#include "app/language_table.h"
#include "protocol/ini_file.h"
#include "test_support.h"

using namespace px::app;

namespace {

// The toolkit's base layer (no display) for the locale tests.
class WxBase : public ::testing::Environment {
public:
    // The initializer lives from before the first test until after the last one, and resetting it
    // in TearDown shuts the toolkit down before static destruction begins.
    void SetUp() override { m_init = std::make_unique<wxInitializer>(); }
    void TearDown() override { m_init.reset(); }

private:
    std::unique_ptr<wxInitializer> m_init;
};
// Registering at namespace scope makes gtest run SetUp before any test; gtest takes ownership of
// the WxBase object.
const auto* const kWxBase = ::testing::AddGlobalTestEnvironment(new WxBase);

// An installation folder with res/Lang catalogues for the given languages.
class InstallDir {
public:
    // The TempDir member is built before this body runs, so res and res/Lang are created inside
    // it; the results of mkdir are not checked.
    InstallDir() {
        mkdir(m_dir.File("res").c_str(), 0755);
        mkdir(m_dir.File("res/Lang").c_str(), 0755);
    }
    wxString Path() const { return wxString::FromUTF8(m_dir.Path()); }
    // Creates res/Lang/<canonical>/ with the named catalogue files (empty).
    void AddCatalogues(const std::string& canonical, bool pelnix = true, bool rori = true) {
        std::string d = m_dir.File("res/Lang/" + canonical);
        mkdir(d.c_str(), 0755);
        // Passing false for either flag leaves that file out, and the selector then does not offer
        // the language, as the fr_FR case below shows.
        if (pelnix)
            m_dir.Write("res/Lang/" + canonical + "/Pelnix.mo", "");
        if (rori)
            m_dir.Write("res/Lang/" + canonical + "/Rori_VED.mo", "");
    }
    // Returns the full path of the written settings file, which a later test reloads to check what
    // SetLanguage stored.
    std::string WriteIni(const std::string& content) {
        return m_dir.Write("res/Pelnix.ini", content);
    }
    const px::test::TempDir& Dir() const { return m_dir; }

private:
    px::test::TempDir m_dir{"pxlang"};
};


}  // namespace

// The position of each data row must equal its stored id28, so the file has to list the languages
// in stored order with no gaps. The fifth column holds the value that this toolkit gives the same
// enum name.
TEST(LanguageTable, MatchesTheStoredNumberingAndThisToolkit) {
    std::ifstream in(std::string(PELNIX_SOURCE_DIR) + "/app/wx28-languages.tsv");
    ASSERT_TRUE(in) << "app/wx28-languages.tsv";
    std::string line;
    std::getline(in, line);  // header
    int rows = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id28, name, canonical, description, id32;
        std::getline(fields, id28, '\t');
        std::getline(fields, name, '\t');
        std::getline(fields, canonical, '\t');
        std::getline(fields, description, '\t');
        std::getline(fields, id32, '\t');
        // std::stoi throws on a non-numeric first field, so a damaged row fails the test instead
        // of being skipped.
        const Wx28Language* e = FindWx28Language(std::stoi(id28));
        ASSERT_NE(e, nullptr) << line;
        EXPECT_EQ(e->id28, rows);
        EXPECT_EQ(e->canonical, canonical) << name;
        EXPECT_EQ(e->description, description) << name;
        // The enum name resolves to the same value this toolkit gives it.
        EXPECT_EQ(e->wxId, std::stoi(id32)) << name;
        ++rows;
    }
    EXPECT_EQ(rows, kWx28LanguageCount);
    // The last stored id plus one equals the count, so valid ids run from 0 to kLastLanguage; 230
    // and -1 lie outside that range and give null.
    EXPECT_EQ(kWx28LanguageCount, kLastLanguage + 1);
    EXPECT_EQ(FindWx28Language(kLanguageEnglish)->wxId, wxLANGUAGE_ENGLISH);
    EXPECT_EQ(FindWx28Language(kLanguageNorwegianBokmal)->wxId, wxLANGUAGE_NORWEGIAN_BOKMAL);
    EXPECT_EQ(FindWx28Language(kLastLanguage)->wxId, wxLANGUAGE_ZULU);
    EXPECT_EQ(FindWx28Language(230), nullptr);
    EXPECT_EQ(FindWx28Language(-1), nullptr);
}

// The canonical lookup ignores case, drops an encoding suffix, and accepts a bare language code:
// "DE_de", "de_DE.UTF-8" and "de" all give German, 87. An empty or unknown name gives null.
TEST(LanguageTable, LookUpByToolkitValueAndCanonicalName) {
    EXPECT_EQ(FindWx28LanguageByWxId(wxLANGUAGE_GERMAN)->id28, 87);
    EXPECT_EQ(FindWx28LanguageByCanonical("de_DE")->id28, 87);
    EXPECT_EQ(FindWx28LanguageByCanonical("DE_de")->id28, 87);
    EXPECT_EQ(FindWx28LanguageByCanonical("de_DE.UTF-8")->id28, 87);
    EXPECT_EQ(FindWx28LanguageByCanonical("de")->id28, 87);
    EXPECT_EQ(FindWx28LanguageByCanonical("en_GB")->id28, 56);
    EXPECT_EQ(FindWx28LanguageByCanonical(""), nullptr);
    EXPECT_EQ(FindWx28LanguageByCanonical("xx_YY"), nullptr);
}

// Only folders that hold both Pelnix.mo and Rori_VED.mo count, so fr_FR is dropped. en_GB (56)
// comes first, and the shared "uz" folder adds a single entry with the lowest matching id, 218.
TEST(LanguageSelector, OffersEnglishAndLanguagesWithBothCatalogues) {
    InstallDir dir;
    dir.AddCatalogues("de_DE");
    dir.AddCatalogues("fr_FR", true, false);  // one file missing
    dir.AddCatalogues("en_GB");               // English is first anyway
    dir.AddCatalogues("uz");                  // Uzbek, Uzbek (Cyrillic) and (Latin) share it
    CLanguageSelector sel(dir.Path());
    const auto& table = sel.BuildLanguageTable();
    std::vector<int> ids;
    for (const auto& e : table) ids.push_back(e.id);
    EXPECT_EQ(ids, (std::vector<int>{56, 87, 218}));  // each name once, first id
    EXPECT_EQ(table.front().canonical, "en_GB");
}

// With PELNIX_LANGUAGE set, the stored LanguageId is honoured. English (56) is accepted with no
// catalogue folder at all, and its canonical name stays empty.
TEST(LanguageSelector, EnglishNeedsNoCatalogues) {
    InstallDir dir;
    dir.WriteIni("[Info]\nLanguageId=56\n");
    px::test::ScopedEnv lang("PELNIX_LANGUAGE", "1");
    CLanguageSelector sel(dir.Path());
    sel.SelectAtStartup();
    EXPECT_EQ(sel.GetCurrentLanguage(), 56);
    EXPECT_TRUE(sel.GetCanonicalName().empty());
}

TEST(LanguageSelector, StoredLanguageIsIgnoredWithoutTheSwitchAndMissingCataloguesFallBack) {
    InstallDir dir;
    dir.WriteIni("[Info]\nLanguageId=87\n");
    px::test::ScopedEnv all("LC_ALL", "C");
    {
        // With the variable unset, the stored 87 is never chosen; LC_ALL=C keeps the desktop
        // language away from German.
        px::test::ScopedEnv lang("PELNIX_LANGUAGE", nullptr);
        CLanguageSelector sel(dir.Path());
        sel.SelectAtStartup();
        EXPECT_NE(sel.GetCurrentLanguage(), 87);
        EXPECT_TRUE(sel.GetCanonicalName().empty());
    }
    {
        // Asked for German, but its catalogues are missing: desktop, then English.
        px::test::ScopedEnv lang("PELNIX_LANGUAGE", "");
        CLanguageSelector sel(dir.Path());
        sel.SelectAtStartup();
        // The desktop language depends on the machine, so either it or English (56) is accepted.
        int desktop = CLanguageSelector::DesktopLanguage();
        EXPECT_TRUE(sel.GetCurrentLanguage() == desktop || sel.GetCurrentLanguage() == 56)
            << sel.GetCurrentLanguage();
        EXPECT_TRUE(sel.GetCanonicalName().empty());
    }
}

// SetLanguage writes only when res/Pelnix.ini already exists. The first call leaves no file. After
// one is written, LanguageId=56 is added under [Info], and the Version and [Setting] entries keep
// their values.
TEST(LanguageSelector, ChoiceIsStoredOnlyInAnExistingSettingsFile) {
    InstallDir dir;
    CLanguageSelector sel(dir.Path());
    sel.SetLanguage(56);
    EXPECT_NE(access(sel.SettingsPath().fn_str(), F_OK), 0);  // never created

    std::string ini = dir.WriteIni("[Setting]\nSkip Password Check=1\n[Info]\nVersion=1.2.3.4\n");
    sel.SetLanguage(56);
    px::IniFile f;
    ASSERT_TRUE(f.Load(ini));
    EXPECT_EQ(f.GetInt("Info", "LanguageId", -1), 56);
    EXPECT_EQ(f.Get("Info", "Version"), "1.2.3.4");
    EXPECT_EQ(f.Get("Setting", "Skip Password Check"), "1");
}

// German for real: a compiled catalogue and a C library locale (built into a
// private folder, so the machine needs no installed German locale).
TEST(LanguageSelector, GermanIsInstalledWithItsCatalogues) {
    InstallDir dir;
    // The compiled locale goes into a private folder, and LOCPATH later points the C library at
    // it.
    std::string locales = dir.Dir().File("locales");
    mkdir(locales.c_str(), 0755);
    // The path is wrapped in single quotes so the shell keeps it as one word; a non-zero exit
    // skips the test instead of failing it.
    std::string cmd = "localedef -i de_DE -f UTF-8 '" + locales + "/de_DE' >/dev/null 2>&1";
    if (system(cmd.c_str()) != 0)
        GTEST_SKIP() << "localedef cannot build de_DE here";
    // The header entry declares UTF-8, and the single translation maps "Name" to "Bezeichnung".
    // The loop below compiles this one source into both domains.
    std::string po =
        dir.Dir().Write("de.po",
                        "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                        "msgid \"Name\"\nmsgstr \"Bezeichnung\"\n");
    // With both flags false only the folder is created, so msgfmt can write the real .mo files
    // into it.
    dir.AddCatalogues("de_DE", false, false);
    for (const char* domain : {"Pelnix", "Rori_VED"}) {
        std::string mo = dir.Dir().File(std::string("res/Lang/de_DE/") + domain + ".mo");
        if (system(("msgfmt -o '" + mo + "' '" + po + "'").c_str()) != 0)
            GTEST_SKIP() << "msgfmt is missing";
    }
    dir.WriteIni("[Info]\nLanguageId=87\n");
    px::test::ScopedEnv locpath("LOCPATH", locales.c_str());
    px::test::ScopedEnv lang("PELNIX_LANGUAGE", "1");
    {
        CLanguageSelector sel(dir.Path());
        sel.SelectAtStartup();
        EXPECT_EQ(sel.GetCurrentLanguage(), 87);
        // The canonical name is only required to begin with "de".
        EXPECT_EQ(sel.GetCanonicalName().ToStdString().substr(0, 2), "de");
        EXPECT_EQ(wxGetTranslation("Name"), "Bezeichnung");
        // The toolkit's own texts (here the wizard's Next button) from its
        // catalogue in the system's locale folders.
        EXPECT_EQ(wxGetTranslation("&Next >").utf8_string(), "&Weiter >");
    }
    // Without the C library locale German cannot be installed.
    px::test::ScopedEnv nolocale("LOCPATH", dir.Dir().File("empty").c_str());
    // LOCPATH now names a folder that does not exist, so the C library locale cannot load. Install
    // then returns false even though both catalogues are present. SetCurrentLanguage sets the id
    // without start-up selection.
    CLanguageSelector sel(dir.Path());
    sel.SetCurrentLanguage(87);
    EXPECT_FALSE(sel.Install());
}
