// Reader and writer of INI files in the layout the program's settings use:
// "[Section]" lines, "key=value" lines (keys may contain blanks), comments
// starting with ';' or '#'. Order of sections and keys, comment lines and
// blank lines are kept on writing.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace px {

// Files larger than this are not read: the program's own files stay far
// below it (a store of thousands of devices is a few megabytes).
constexpr size_t kIniMaxBytes = 16u * 1024u * 1024u;

class IniFile {
public:
    IniFile();
    ~IniFile();
    IniFile(IniFile&&) noexcept;
    IniFile& operator=(IniFile&&) noexcept;
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    // Loads the file; false when it cannot be read, is not a regular file
    // (a FIFO or device is never opened for blocking reads) or is larger than
    // `maxBytes` (the object then stays empty).
    bool Load(const std::string& path, size_t maxBytes = kIniMaxBytes);
    // Writes the whole file; false on failure. The text goes to a new file
    // created exclusively beside the target and renamed over it, keeping the
    // old file's permission bits. A symbolic link is not replaced: the file
    // it names is written instead (a dangling link is not written). Where the
    // folder cannot take a new file but the file itself is writable, the file
    // is rewritten in place. A file without any write permission bit is
    // never written, not even by the superuser.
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
    // Removes the section's keys, keeping its place and its comment lines.
    void ClearKeys(const std::string& section);
    std::vector<std::string> Sections() const;
    // Keys of a section in file order (empty when the section is absent).
    std::vector<std::string> Keys(const std::string& section) const;

    // The text Save writes.
    std::string Text() const;

private:
    struct Line {
        std::string key;  // empty: a comment or blank line kept as `value`
        std::string value;
    };
    struct Section {
        std::string name;
        std::vector<Line> lines;
        std::unordered_map<std::string, size_t> keys;  // key -> index in lines
        bool deleted = false;
        bool fromFile = false;  // read by Load: brings its own blank lines
    };
    const Section* Find(const std::string& name) const;
    Section* Find(const std::string& name);
    Section* Add(const std::string& name);

    std::vector<std::unique_ptr<Section>> m_sections;   // the unnamed root section is ""
    std::unordered_map<std::string, Section*> m_index;  // live sections by name
};

// Whether the program may rewrite the regular file at `path`: it exists,
// carries at least one write permission bit (a file made read-only on purpose
// stays so even for the superuser) and this process may write it.
bool IsWritableRegularFile(const std::string& path);

}  // namespace px
