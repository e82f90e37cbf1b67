/*
 * Implements the shared test helpers: temporary folders removed recursively on destruction,
 * whole-file reads, scoped environment variables, a polling wait and thread counts read from
 * /proc. WaitFor is the polling loop that SettledThreadCount and the peer and fleet helpers rely
 * on, and EnvOr treats an empty variable as unset.
 */
#include "test_support.h"

#include <dirent.h>
#include <ftw.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace px::test {

namespace {

// nftw calls this for each entry; with FTW_DEPTH a folder's entries come before the folder itself,
// so remove() finds folders already empty. Returning 0 keeps the walk going even when a removal
// fails.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    ::remove(path);
    return 0;
}

}  // namespace

TempDir::TempDir(const std::string& prefix) {
    std::string base = EnvOr("TMPDIR", "/tmp");
    std::string tmpl = base + "/" + prefix + ".XXXXXX";
    // mkdtemp replaces the trailing XXXXXX in place, so it needs a writable, zero-terminated copy
    // of the template.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed under " + base);
    m_path = buf.data();
}

TempDir::~TempDir() {
    // FTW_PHYS treats symbolic links as links, so their targets are not walked; 16 caps the
    // descriptors nftw keeps open during the walk.
    if (!m_path.empty()) ::nftw(m_path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string TempDir::File(const std::string& name) const { return m_path + "/" + name; }

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The stream buffer throws on a read error (a /proc file of a process
    // that ended meanwhile gives ESRCH); that counts as unreadable, as a
    // missing file does.
    try {
        return std::string(std::istreambuf_iterator<char>(in), {});
    } catch (const std::ios_base::failure&) {
        return std::string();
    }
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : m_name(name) {
    // The old value is copied now, because the pointer getenv returned may change with the setenv
    // below.
    if (const char* old = getenv(name)) {
        m_old = old;
        m_had = true;
    }
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    // Objects for the same name restore the original state when they are destroyed in reverse
    // order of creation, as nested scopes are.
    if (m_had)
        setenv(m_name.c_str(), m_old.c_str(), 1);
    else
        unsetenv(m_name.c_str());
}

std::string TempDir::Write(const std::string& name, const std::string& content) const {
    std::string path = File(name);
    // An existing file is truncated, so a second Write replaces the earlier content.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    return path;
}

bool WaitFor(const std::function<bool()>& pred, int timeoutMs, int pollMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        if (pred()) return true;
        // At the deadline pred gets one last call, so a condition that became true during the
        // final sleep still counts; with timeoutMs 0 a false pred runs twice.
        if (std::chrono::steady_clock::now() >= deadline) return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
}

std::string EnvOr(const char* name, const std::string& def) {
    const char* v = std::getenv(name);
    return (v && *v) ? std::string(v) : def;
}

bool InTestNetwork() { return !EnvOr("PX_NS_WS").empty(); }

int ThreadCount() {
    int n = 0;
    // Skips "." and ".." and counts each other entry as one thread; an unreadable /proc gives 0.
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

int SettledThreadCount(int expected, int timeoutMs) {
    // The result is the count after the wait, which can still differ from expected when the
    // timeout ran out.
    WaitFor([expected] { return ThreadCount() == expected; }, timeoutMs);
    return ThreadCount();
}

int QuietThreadCount(int quietMs, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int count = ThreadCount();
    auto since = Clock::now();
    // Samples every 20 ms, and any change restarts the quiet window; for example, quietMs 500 with
    // one change at 300 ms returns at about 800 ms.
    while (Clock::now() < end && Clock::now() - since < std::chrono::milliseconds(quietMs)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const int now = ThreadCount();
        if (now != count) {
            count = now;
            since = Clock::now();
        }
    }
    return count;
}

}  // namespace px::test
