#include "ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace px {

namespace {

std::string Trim(const std::string& s, size_t from = 0, size_t to = std::string::npos) {
    if (to > s.size())
        to = s.size();
    size_t b = s.find_first_not_of(" \t\r\n", from);
    if (b == std::string::npos || b >= to)
        return std::string();
    size_t e = s.find_last_not_of(" \t\r\n", to - 1);
    return s.substr(b, e - b + 1);
}

// Reads at most `maxBytes` of an open regular file; false past that.
bool ReadAll(int fd, size_t maxBytes, std::string* out) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (static_cast<unsigned long long>(st.st_size) > maxBytes)
        return false;
    out->clear();
    out->reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (out->size() + static_cast<size_t>(n) > maxBytes)
            return false;  // grew while being read
        out->append(buf, static_cast<size_t>(n));
    }
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Rewrites the existing file in place (truncate and write): used only where
// the folder refuses a new file.
bool WriteInPlace(const std::string& path, const std::string& text) {
    int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) == 0 &&
              WriteAll(fd, text) && ::fsync(fd) == 0;
    if (::close(fd) != 0)
        ok = false;
    return ok;
}

}  // namespace

bool IsWritableRegularFile(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return false;
    return ::access(path.c_str(), W_OK) == 0;
}

IniFile::IniFile() = default;
IniFile::~IniFile() = default;
IniFile::IniFile(IniFile&&) noexcept = default;
IniFile& IniFile::operator=(IniFile&&) noexcept = default;

IniFile::Section* IniFile::Add(const std::string& name) {
    m_sections.push_back(std::make_unique<Section>());
    Section* s = m_sections.back().get();
    s->name = name;
    m_index[name] = s;
    return s;
}

bool IniFile::Load(const std::string& path, size_t maxBytes) {
    m_sections.clear();
    m_index.clear();
    // Non-blocking: a FIFO planted in the file's place must not stall the
    // program; ReadAll then refuses anything but a regular file.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::string text;
    bool ok = ReadAll(fd, maxBytes, &text);
    ::close(fd);
    if (!ok)
        return false;

    Section* cur = Add("");
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string t = Trim(text, pos, end);
        size_t lineStart = pos;
        pos = end + 1;
        if (t.empty() || t[0] == ';' || t[0] == '#') {
            std::string raw = text.substr(lineStart, end - lineStart);
            if (!raw.empty() && raw.back() == '\r')
                raw.pop_back();
            cur->lines.push_back(Line{std::string(), t.empty() ? std::string() : raw});
            continue;
        }
        if (t[0] == '[') {
            size_t close = t.find(']');
            std::string name = Trim(t, 1, close == std::string::npos ? t.size() : close);
            // A repeated header continues the section where it first stood.
            Section* existing = Find(name);
            cur = existing ? existing : Add(name);
            cur->fromFile = true;
            continue;
        }
        size_t eq = t.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = Trim(t, 0, eq);
        if (key.empty())
            continue;
        std::string value = Trim(t, eq + 1);
        auto it = cur->keys.find(key);
        if (it != cur->keys.end()) {
            cur->lines[it->second].value = std::move(value);
        } else {
            cur->keys.emplace(key, cur->lines.size());
            cur->lines.push_back(Line{std::move(key), std::move(value)});
        }
    }
    return true;
}

std::string IniFile::Text() const {
    std::string out;
    bool first = true;
    for (const auto& sp : m_sections) {
        const Section& s = *sp;
        if (s.deleted || (s.name.empty() && s.lines.empty()))
            continue;
        if (!s.name.empty()) {
            // Sections written by this program are set apart by a blank line;
            // those read from a file bring their own.
            if (!first && !s.fromFile &&
                (out.size() < 2 || out.compare(out.size() - 2, 2, "\n\n") != 0))
                out += "\n";
            out += "[" + s.name + "]\n";
        }
        for (const auto& l : s.lines) {
            if (l.key.empty())
                out += l.value + "\n";
            else
                out += l.key + "=" + l.value + "\n";
        }
        first = false;
    }
    return out;
}

bool IniFile::Save(const std::string& path) const {
    std::string target = path;
    struct stat lst;
    bool exists = ::lstat(path.c_str(), &lst) == 0;
    if (exists && S_ISLNK(lst.st_mode)) {
        // Keep the link: write the file it names, where that file lives.
        char resolved[PATH_MAX];
        if (!::realpath(path.c_str(), resolved))
            return false;
        target = resolved;
    }
    struct stat st;
    exists = ::stat(target.c_str(), &st) == 0;
    if (exists && (!S_ISREG(st.st_mode) || !IsWritableRegularFile(target)))
        return false;

    const std::string text = Text();
    if (!exists) {
        // Nothing to replace: the file is created new (exclusively, so a link
        // planted meanwhile is not followed) with the usual permissions.
        int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0)
            return false;
        bool ok = WriteAll(fd, text) && ::fsync(fd) == 0;
        if (::close(fd) != 0)
            ok = false;
        if (!ok)
            ::unlink(target.c_str());
        return ok;
    }
    const size_t slash = target.rfind('/');
    std::string tmp = FolderOf(target) + "/." +
                      target.substr(slash == std::string::npos ? 0 : slash + 1) + ".XXXXXX";
    // mkstemp creates a new file (O_CREAT | O_EXCL): nothing planted at the
    // temporary name can redirect the write.
    int fd = ::mkstemp(&tmp[0]);
    if (fd < 0) {
        // A folder that takes no new file: the file itself may still be writable.
        return WriteInPlace(target, text);
    }
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    if (::geteuid() == 0 && ::fchown(fd, st.st_uid, st.st_gid) != 0) {
        // The copy stays root's; its mode still follows the old file.
    }
    bool ok = ::fchmod(fd, st.st_mode & 07777) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
    if (::close(fd) != 0)
        ok = false;
    if (ok && std::rename(tmp.c_str(), target.c_str()) == 0)
        return true;
    ::unlink(tmp.c_str());
    return false;
}

const IniFile::Section* IniFile::Find(const std::string& name) const {
    auto it = m_index.find(name);
    return it == m_index.end() ? nullptr : it->second;
}

IniFile::Section* IniFile::Find(const std::string& name) {
    auto it = m_index.find(name);
    return it == m_index.end() ? nullptr : it->second;
}

bool IniFile::Has(const std::string& section, const std::string& key) const {
    const Section* s = Find(section);
    return s && s->keys.count(key) != 0;
}

std::string IniFile::Get(const std::string& section, const std::string& key,
                         const std::string& def) const {
    const Section* s = Find(section);
    if (!s)
        return def;
    auto it = s->keys.find(key);
    return it == s->keys.end() ? def : s->lines[it->second].value;
}

long IniFile::GetInt(const std::string& section, const std::string& key, long def) const {
    if (!Has(section, key))
        return def;
    std::string v = Get(section, key);
    if (v.empty())
        return def;
    errno = 0;
    char* end = nullptr;
    long n = std::strtol(v.c_str(), &end, 10);
    if (errno != 0 || end == v.c_str() || *end != '\0')
        return def;
    return n;
}

void IniFile::Set(const std::string& section, const std::string& key, const std::string& value) {
    Section* s = Find(section);
    if (!s) {
        if (m_sections.empty())
            Add("");
        s = section.empty() ? Find("") : Add(section);
    }
    auto it = s->keys.find(key);
    if (it != s->keys.end()) {
        s->lines[it->second].value = value;
        return;
    }
    // After the section's last key: comment and blank lines that end the
    // section stay at its end (they usually belong to what follows).
    size_t at = s->lines.size();
    while (at > 0 && s->lines[at - 1].key.empty()) --at;
    // No key stands at or after `at`, so no index moves.
    s->lines.insert(s->lines.begin() + static_cast<long>(at), Line{key, value});
    s->keys.emplace(key, at);
}

void IniFile::SetInt(const std::string& section, const std::string& key, long value) {
    Set(section, key, std::to_string(value));
}

bool IniFile::HasSection(const std::string& section) const {
    return Find(section) != nullptr;
}

void IniFile::DeleteSection(const std::string& section) {
    if (section.empty())
        return;
    auto it = m_index.find(section);
    if (it == m_index.end())
        return;
    // Marked, not erased: deleting thousands of groups stays linear.
    it->second->deleted = true;
    m_index.erase(it);
}

void IniFile::ClearKeys(const std::string& section) {
    Section* s = Find(section);
    if (!s)
        return;
    std::vector<Line> kept;
    for (auto& l : s->lines)
        if (l.key.empty())
            kept.push_back(std::move(l));
    s->lines = std::move(kept);
    s->keys.clear();
}

std::vector<std::string> IniFile::Keys(const std::string& section) const {
    std::vector<std::string> keys;
    if (const Section* s = Find(section))
        for (const auto& l : s->lines)
            if (!l.key.empty())
                keys.push_back(l.key);
    return keys;
}

std::vector<std::string> IniFile::Sections() const {
    std::vector<std::string> names;
    for (const auto& s : m_sections)
        if (!s->deleted && !s->name.empty())
            names.push_back(s->name);
    return names;
}

}  // namespace px
