// The program's switches and version text read from res/Pelnix.ini.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "protocol/engine.h"
#include "protocol/settings.h"
#include "test_support.h"

namespace px {
namespace {

// One table row: the INI text to write (nullptr for no file), the seven switches
// ReadEngineSettings must return, and the version GetProgramVersion must return for the same path.
struct SettingsCase {
    const char* name;
    const char* file;  // nullptr: no file at all
    EngineSettings expected;
    const char* version;  // nullptr: the build-date default
};

// Builds the expected EngineSettings in the order the table uses. The 0 and 1 literals convert to
// bool and brand stays an int, so Make(1, 1, 1, 1, 1, 2, 1) sets every switch and gives brandMode
// 2.
EngineSettings Make(bool reinstall, bool ignoreVersion, bool skipFormat, bool sysLang,
                    bool skipPassword, int brand, bool release) {
    EngineSettings s;
    s.allowWizardReinstall = reinstall;
    s.ignoreProtocolVersion = ignoreVersion;
    s.allowSkipFormatDisk = skipFormat;
    s.showSystemLanguage = sysLang;
    s.skipPasswordCheck = skipPassword;
    s.brandMode = brand;
    s.releasePortAfterUse = release;
    return s;
}

// Each of the seven fields is compared on its own. SCOPED_TRACE tags any failure with the case
// name, so a bad row can be found in the loop.
void ExpectSame(const EngineSettings& got, const EngineSettings& want, const char* name) {
    SCOPED_TRACE(name);
    EXPECT_EQ(got.allowWizardReinstall, want.allowWizardReinstall);
    EXPECT_EQ(got.ignoreProtocolVersion, want.ignoreProtocolVersion);
    EXPECT_EQ(got.allowSkipFormatDisk, want.allowSkipFormatDisk);
    EXPECT_EQ(got.showSystemLanguage, want.showSystemLanguage);
    EXPECT_EQ(got.skipPasswordCheck, want.skipPasswordCheck);
    EXPECT_EQ(got.brandMode, want.brandMode);
    EXPECT_EQ(got.releasePortAfterUse, want.releasePortAfterUse);
}

TEST(Settings, ReadsTheSevenSwitchesAndTheVersion) {
    // The rows show the lookup rules. The first five switches count only under [Setting], and
    // brand, port and version only under [Info]. Values that are not whole integers read as the
    // default, blanks around keys and values are trimmed, and an empty Version falls back to the
    // build-date default.
    const SettingsCase cases[] = {
        {"missing file", nullptr, Make(0, 0, 0, 0, 0, 0, 0), nullptr},
        {"only skip password", "[Setting]\nSkip Password Check=1\n", Make(0, 0, 0, 0, 1, 0, 0),
         nullptr},
        {"everything set",
         "[Setting]\nAllow QSW Reinstall=1\nIgnore Protocol Version=1\nAllow Skip Format Disk=1\n"
         "Show System Language String=1\nSkip Password Check=1\n"
         "[Info]\nNo Brand=2\nNo Occupy Network Port=1\nVersion=2.0.5\nLanguageId=3\n",
         Make(1, 1, 1, 1, 1, 2, 1), "2.0.5"},
        {"each switch in its own section only",
         "[Info]\nSkip Password Check=1\nAllow QSW Reinstall=1\n"
         "[Setting]\nNo Brand=2\nNo Occupy Network Port=1\nVersion=9.9\n",
         Make(0, 0, 0, 0, 0, 0, 0), nullptr},
        {"wrong types read as defaults",
         "[Setting]\nAllow QSW Reinstall=yes\nIgnore Protocol Version=\nSkip Password Check=1x\n"
         "[Info]\nNo Brand=abc\nNo Occupy Network Port=true\n",
         Make(0, 0, 0, 0, 0, 0, 0), nullptr},
        {"empty version is missing", "[Info]\nVersion=\nNo Brand=7\n", Make(0, 0, 0, 0, 0, 7, 0),
         nullptr},
        {"values off, blanks around",
         "[Setting]\n Allow Skip Format Disk = 0 \n[Info]\nNo Brand = -1\n",
         Make(0, 0, 0, 0, 0, -1, 0), nullptr},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        // When the case has no file, the path still points into the fresh temp directory, so the
        // reader meets a file that does not exist.
        std::string path = c.file ? dir.Write("Pelnix.ini", c.file) : dir.File("Pelnix.ini");
        ExpectSame(ReadEngineSettings(path), c.expected, c.name);
        EXPECT_EQ(GetProgramVersion(path), c.version ? c.version : DefaultProgramVersion())
            << c.name;
    }
}

TEST(Settings, DefaultVersionFromTheBuildDate) {
    // Worked example: "Sep  1 2026" gives the two-digit month 09 followed by the day as written,
    // 1, which makes 091. "Dec 25" gives 1225 and "Jan 10" gives 0110.
    EXPECT_EQ(DefaultProgramVersion("Sep  1 2026"), "1.1.1.091");
    EXPECT_EQ(DefaultProgramVersion("Dec 25 2025"), "1.1.1.1225");
    EXPECT_EQ(DefaultProgramVersion("Jan 10 2024"), "1.1.1.0110");
    // This build's own date has the same shape.
    EXPECT_EQ(DefaultProgramVersion(), DefaultProgramVersion(__DATE__));
}

// The file is looked up under the working directory: the engine started
// elsewhere uses the defaults.
TEST(Settings, EngineReadsTheFileRelativeToTheWorkingDirectory) {
    test::TempDir install, elsewhere;
    // The engine reads res/Pelnix.ini, so the res folder must exist before Write puts the file in
    // it.
    ASSERT_EQ(::mkdir(install.File("res").c_str(), 0755), 0);
    install.Write("res/Pelnix.ini",
                  "[Setting]\nIgnore Protocol Version=1\n[Info]\nNo Occupy Network Port=1\n"
                  "Version=3.1.4\n");
    // The working directory is saved so it can be restored once both engines have loaded.
    char old[4096];
    ASSERT_NE(::getcwd(old, sizeof old), nullptr);

    ASSERT_EQ(::chdir(install.Path().c_str()), 0);
    // LoadSettings and the argument-less GetProgramVersion resolve the file against the current
    // directory when they are called, so each pair runs right after its own chdir.
    Vide_VID_Dll inInstall;
    inInstall.LoadSettings();
    std::string version = GetProgramVersion();
    ASSERT_EQ(::chdir(elsewhere.Path().c_str()), 0);
    Vide_VID_Dll inElsewhere;
    inElsewhere.LoadSettings();
    std::string versionElsewhere = GetProgramVersion();
    ASSERT_EQ(::chdir(old), 0);

    // Only Ignore Protocol Version and No Occupy Network Port were written, so just those two
    // fields are set.
    ExpectSame(inInstall.Settings(), Make(0, 1, 0, 0, 0, 0, 1), "install folder");
    EXPECT_EQ(version, "3.1.4");
    ExpectSame(inElsewhere.Settings(), EngineSettings(), "other folder");
    EXPECT_EQ(versionElsewhere, DefaultProgramVersion());
}

}  // namespace
}  // namespace px
