#include "settings.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ini_file.h"
#include "paths.h"

namespace px {

namespace {

// Booleans are stored as integers. Any whole number other than 0 counts as
// set; a value that is not a whole number is the wrong type and reads as the
// default.
bool ReadBool(const IniFile& ini, const char* section, const char* key, bool def) {
    long v = ini.GetInt(section, key, def ? 1 : 0);
    return v != 0;
}

}  // namespace

std::string SettingsFilePath() { return DataFileForReading(InstallationFolder(), "Pelnix.ini"); }

std::string DefaultSettingsFilePath() {
    return InstalledDataFile(InstallationFolder(), "Pelnix.ini");
}

EngineSettings ReadEngineSettings(const std::string& path) {
    EngineSettings s;
    IniFile ini;
    if (!ini.Load(path)) return s;
    s.allowWizardReinstall = ReadBool(ini, "Setting", "Allow QSW Reinstall", false);
    s.ignoreProtocolVersion = ReadBool(ini, "Setting", "Ignore Protocol Version", false);
    s.allowSkipFormatDisk = ReadBool(ini, "Setting", "Allow Skip Format Disk", false);
    s.showSystemLanguage = ReadBool(ini, "Setting", "Show System Language String", false);
    s.skipPasswordCheck = ReadBool(ini, "Setting", "Skip Password Check", false);
    s.brandMode = static_cast<int>(ini.GetInt("Info", "No Brand", 0));
    s.releasePortAfterUse = ReadBool(ini, "Info", "No Occupy Network Port", false);
    return s;
}

std::string DefaultProgramVersion(const char* buildDate) {
    static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const char* date = buildDate ? buildDate : __DATE__;  // "Mmm dd yyyy", day space-padded
    int month = 0;
    for (int i = 0; i < 12; ++i) {
        if (std::strncmp(date, kMonths[i], 3) == 0) {
            month = i + 1;
            break;
        }
    }
    int day = std::strlen(date) >= 6 ? std::atoi(date + 4) : 0;
    char text[32];
    std::snprintf(text, sizeof text, "1.1.1.%02d%d", month, day);
    return text;
}

std::string GetProgramVersion(const std::string& path) {
    IniFile ini;
    std::string version;
    if (ini.Load(path)) version = ini.Get("Info", "Version");
    return version.empty() ? DefaultProgramVersion() : version;
}

// The version belongs to the installed program, not to a user's copy of the
// settings made by an earlier version.
std::string GetProgramVersion() { return GetProgramVersion(DefaultSettingsFilePath()); }

}  // namespace px
