// Program switches, version text and language id kept in res/Pelnix.ini.
#pragma once

#include <string>

namespace px {

struct EngineSettings {
    bool allowWizardReinstall = false;  // [Setting] Allow QSW Reinstall
    bool ignoreProtocolVersion = false; // [Setting] Ignore Protocol Version
    bool allowSkipFormatDisk = false;   // [Setting] Allow Skip Format Disk
    bool showSystemLanguage = false;    // [Setting] Show System Language String
    bool skipPasswordCheck = false;     // [Setting] Skip Password Check
    int brandMode = 0;                  // [Info] No Brand
    bool releasePortAfterUse = false;   // [Info] No Occupy Network Port
};

// Path of the settings file to read: working directory + "/res/Pelnix.ini",
// or the user's copy of an installed program (protocol/paths.h).
std::string SettingsFilePath();
// The installation's res/Pelnix.ini: the defaults and the program's version.
std::string DefaultSettingsFilePath();
// Reads the seven switches; a missing file or key gives the defaults.
EngineSettings ReadEngineSettings(const std::string& path);
// "1.1.1." + two-digit month + day without leading zero, of `buildDate`
// (__DATE__ format, "Sep  1 2026"); null means the date this program was built.
std::string DefaultProgramVersion(const char* buildDate = nullptr);  // null: this build
// [Info] Version, or the default when missing or empty.
std::string GetProgramVersion(const std::string& path);
// ... of the installation's file.
std::string GetProgramVersion();

}  // namespace px
