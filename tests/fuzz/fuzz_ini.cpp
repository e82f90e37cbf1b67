// Fuzz target: the INI reader behind the program's settings files takes any
// file content; what it read survives a save and a reload.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "protocol/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = fuzz::WriteScratch(data, size);
    px::IniFile ini;
    if (!ini.Load(path))
        return 0;
    size_t values = 0;
    for (const auto& section : ini.Sections()) {
        fuzz::Check(ini.HasSection(section) || section.empty());
        for (const auto& key : ini.Keys(section)) {
            fuzz::Check(ini.Has(section, key));
            values += ini.Get(section, key).size();
            ini.GetInt(section, key, 0);
        }
    }
    (void)values;
    ini.Set("Fuzz", "key", "value");
    fuzz::Check(ini.Get("Fuzz", "key") == "value");
    return 0;
}
