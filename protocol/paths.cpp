#include "protocol/paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

namespace px {

const char kSystemInstallMarker[] = "system-install";

namespace {

constexpr char kUserFolderName[] = "pelnix";
// The files copied are small INI files; a larger one is not a default.
constexpr off_t kMaxCopiedSize = 16 * 1024 * 1024;

std::string AbsoluteEnv(const char* name) {
    const char* v = getenv(name);
    if (!v || v[0] != '/')
        return std::string();  // unset, empty, or relative (which XDG says to ignore)
    return v;
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Copies the regular file `from` to `to` unless `to` exists. The copy is
// written under a temporary name and linked into place, so that no reader
// ever sees half a file and a copy made meanwhile by another instance wins.
void CopyIfMissing(const std::string& from, const std::string& to) {
    if (Exists(to))
        return;
    // O_NONBLOCK: a FIFO in the file's place must not hang the program.
    int in = open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0)
        return;
    struct stat st;
    std::string content;
    bool ok = fstat(in, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxCopiedSize;
    char buf[8192];
    while (ok) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || content.size() + static_cast<size_t>(n) > static_cast<size_t>(kMaxCopiedSize))
            ok = false;
        if (n <= 0)
            break;
        content.append(buf, static_cast<size_t>(n));
    }
    close(in);
    if (!ok)
        return;
    std::string tmp = to + ".new-" + std::to_string(getpid());
    int out = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0)
        return;
    bool written = WriteWhole(out, content.data(), content.size()) && fsync(out) == 0;
    written = close(out) == 0 && written;
    if (written)
        (void)link(tmp.c_str(), to.c_str());  // fails harmlessly when `to` appeared
    unlink(tmp.c_str());
}

}  // namespace

// The user's file `name`; empty when no user folder is known.
static std::string UserFile(const std::string& name) {
    const std::string folder = UserConfigFolder();
    return folder.empty() ? folder : folder + "/" + name;
}

std::string InstallationFolder() {
    char buf[PATH_MAX];
    // Without a working directory the relative form fails harmlessly
    // instead of pointing at the root of the file system.
    if (getcwd(buf, sizeof buf) == nullptr)
        return ".";
    return buf;
}

std::string InstalledDataFile(const std::string& installDir, const std::string& name) {
    return installDir + "/res/" + name;
}

bool IsPortableInstallation(const std::string& installDir) {
    const std::string res = installDir + "/res";
    if (!IsDirectory(res) || access(res.c_str(), W_OK) != 0)
        return false;
    return !Exists(res + "/" + kSystemInstallMarker);
}

// The program's folder under the XDG base folder `variable`, or under
// `homeRelative` in the home folder when the variable is not absolute.
static std::string XdgUserFolder(const char* variable, const char* homeRelative) {
    std::string base = AbsoluteEnv(variable);
    if (base.empty()) {
        std::string home = AbsoluteEnv("HOME");
        if (home.empty()) {
            struct passwd pw;
            struct passwd* found = nullptr;
            char buf[4096];
            if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir &&
                found->pw_dir[0] == '/')
                home = found->pw_dir;
        }
        if (home.empty())
            return std::string();
        base = home + homeRelative;
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base == "/" ? base + kUserFolderName : base + "/" + kUserFolderName;
}

std::string UserConfigFolder() {
    return XdgUserFolder("XDG_CONFIG_HOME", "/.config");
}

bool MakePrivateFolders(const std::string& path) {
    if (path.empty())
        return false;
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/')
            continue;
        std::string part = path.substr(0, pos);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return IsDirectory(path);
}

bool WriteWhole(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

std::string UpdateReportFolder(const std::string& installDir) {
    if (IsPortableInstallation(installDir))
        return InstalledDataFile(installDir, "updates");
    std::string state = XdgUserFolder("XDG_STATE_HOME", "/.local/state");
    return state.empty() ? state : state + "/updates";
}

std::string DataFileForReading(const std::string& installDir, const std::string& name) {
    const std::string installed = InstalledDataFile(installDir, name);
    if (IsPortableInstallation(installDir))
        return installed;
    const std::string own = UserFile(name);
    return !own.empty() && Exists(own) ? own : installed;
}

std::string DataFileForWriting(const std::string& installDir, const std::string& name) {
    if (IsPortableInstallation(installDir))
        return InstalledDataFile(installDir, name);
    const std::string own = UserFile(name);  // never the shared installation
    if (!own.empty() && MakePrivateFolders(UserConfigFolder()))
        CopyIfMissing(InstalledDataFile(installDir, name), own);
    return own;
}

std::string LockFolder(const std::string& fallback) {
    std::string runtime = AbsoluteEnv("XDG_RUNTIME_DIR");
    if (!runtime.empty() && IsDirectory(runtime))
        return runtime;
    return fallback;
}

}  // namespace px
