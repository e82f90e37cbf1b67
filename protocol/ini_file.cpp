#include "ini_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace px {

namespace {

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

}  // namespace

bool IniFile::Load(const std::string& path) {
    m_sections.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    m_sections.push_back(Section{"", {}});
    std::string line;
    while (std::getline(in, line)) {
        std::string t = Trim(line);
        if (t.empty() || t[0] == ';' || t[0] == '#') continue;
        if (t[0] == '[') {
            size_t close = t.find(']');
            std::string name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            if (!Find(name)) m_sections.push_back(Section{name, {}});
            // Subsequent keys go to the (possibly existing) section: move it last.
            for (size_t i = 0; i < m_sections.size(); ++i) {
                if (m_sections[i].name == name && i + 1 != m_sections.size()) {
                    Section s = m_sections[i];
                    m_sections.erase(m_sections.begin() + static_cast<long>(i));
                    m_sections.push_back(s);
                    break;
                }
            }
            continue;
        }
        size_t eq = t.find('=');
        if (eq == std::string::npos) continue;
        std::string key = Trim(t.substr(0, eq));
        std::string value = Trim(t.substr(eq + 1));
        if (key.empty()) continue;
        Section& cur = m_sections.back();
        bool replaced = false;
        for (auto& e : cur.entries) {
            if (e.key == key) {
                e.value = value;
                replaced = true;
            }
        }
        if (!replaced) cur.entries.push_back(Entry{key, value});
    }
    return true;
}

bool IniFile::Save(const std::string& path) const {
    std::ostringstream out;
    bool first = true;
    for (const auto& s : m_sections) {
        if (s.name.empty() && s.entries.empty()) continue;
        if (!s.name.empty()) {
            if (!first) out << "\n";
            out << "[" << s.name << "]\n";
        }
        for (const auto& e : s.entries) out << e.key << "=" << e.value << "\n";
        first = false;
    }
    std::string tmp = path + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (!f) return false;
        f << out.str();
        f.flush();
        if (!f) return false;
    }
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0) ::chmod(tmp.c_str(), old.st_mode & 07777);
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

const IniFile::Section* IniFile::Find(const std::string& name) const {
    for (const auto& s : m_sections)
        if (s.name == name) return &s;
    return nullptr;
}

IniFile::Section* IniFile::Find(const std::string& name) {
    for (auto& s : m_sections)
        if (s.name == name) return &s;
    return nullptr;
}

bool IniFile::Has(const std::string& section, const std::string& key) const {
    const Section* s = Find(section);
    if (!s) return false;
    for (const auto& e : s->entries)
        if (e.key == key) return true;
    return false;
}

std::string IniFile::Get(const std::string& section, const std::string& key,
                         const std::string& def) const {
    const Section* s = Find(section);
    if (!s) return def;
    for (const auto& e : s->entries)
        if (e.key == key) return e.value;
    return def;
}

long IniFile::GetInt(const std::string& section, const std::string& key, long def) const {
    if (!Has(section, key)) return def;
    std::string v = Get(section, key);
    if (v.empty()) return def;
    errno = 0;
    char* end = nullptr;
    long n = std::strtol(v.c_str(), &end, 10);
    if (errno != 0 || end == v.c_str() || *end != '\0') return def;
    return n;
}

void IniFile::Set(const std::string& section, const std::string& key, const std::string& value) {
    Section* s = Find(section);
    if (!s) {
        if (m_sections.empty()) m_sections.push_back(Section{"", {}});
        m_sections.push_back(Section{section, {}});
        s = &m_sections.back();
    }
    for (auto& e : s->entries) {
        if (e.key == key) {
            e.value = value;
            return;
        }
    }
    s->entries.push_back(Entry{key, value});
}

void IniFile::SetInt(const std::string& section, const std::string& key, long value) {
    Set(section, key, std::to_string(value));
}

bool IniFile::HasSection(const std::string& section) const { return Find(section) != nullptr; }

void IniFile::DeleteSection(const std::string& section) {
    for (size_t i = 0; i < m_sections.size(); ++i) {
        if (m_sections[i].name == section && !section.empty()) {
            m_sections.erase(m_sections.begin() + static_cast<long>(i));
            return;
        }
    }
}

std::vector<std::string> IniFile::Keys(const std::string& section) const {
    std::vector<std::string> keys;
    if (const Section* s = Find(section))
        for (const auto& e : s->entries) keys.push_back(e.key);
    return keys;
}

std::vector<std::string> IniFile::Sections() const {
    std::vector<std::string> names;
    for (const auto& s : m_sections)
        if (!s.name.empty()) names.push_back(s.name);
    return names;
}

}  // namespace px
