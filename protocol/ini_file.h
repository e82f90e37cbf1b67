// Reader and writer of INI files in the layout the program's settings use:
// "[Section]" lines, "key=value" lines (keys may contain blanks), comments
// starting with ';' or '#'. Order of sections and keys is kept on writing.
#pragma once

#include <string>
#include <vector>

namespace px {

class IniFile {
public:
    // Loads the file; false when it cannot be read (the object stays empty).
    bool Load(const std::string& path);
    // Writes the whole file (through a temporary file renamed over it, keeping
    // the old file's permission bits); false on failure.
    bool Save(const std::string& path) const;

    bool Has(const std::string& section, const std::string& key) const;
    std::string Get(const std::string& section, const std::string& key,
                    const std::string& def = std::string()) const;
    // Integer value; `def` when missing or not a whole number.
    long GetInt(const std::string& section, const std::string& key, long def) const;
    void Set(const std::string& section, const std::string& key, const std::string& value);
    void SetInt(const std::string& section, const std::string& key, long value);
    bool HasSection(const std::string& section) const;
    void DeleteSection(const std::string& section);
    std::vector<std::string> Sections() const;
    // Keys of a section in file order (empty when the section is absent).
    std::vector<std::string> Keys(const std::string& section) const;

private:
    struct Entry {
        std::string key, value;
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
    };
    const Section* Find(const std::string& name) const;
    Section* Find(const std::string& name);
    std::vector<Section> m_sections;  // the unnamed root section is ""
};

}  // namespace px
