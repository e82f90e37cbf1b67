/*
 * Makes and removes per-user folders. The base is $XDG_RUNTIME_DIR when usable, else TMPDIR, TMP
 * or TEMP, else /tmp. PrivateFolder makes one folder there with mkdtemp and removes it depth-first
 * when asked, when it is recreated, and when it is destroyed.
 */
#include "firmware/private_folder.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace px {

namespace {

constexpr char kFolderPattern[] = "/pelnix-fw-XXXXXX";

// With FTW_DEPTH a directory comes as FTW_DP after its contents, so rmdir finds it empty.
int RemoveEntry(const char* path, const struct stat*, int type, struct FTW*) {
    return type == FTW_DP ? ::rmdir(path) : ::unlink(path);
}

bool IsDirectory(const char* path) {
    struct stat st;
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string SystemTempDirectory() {
    for (const char* name : {"TMPDIR", "TMP", "TEMP"}) {
        const char* v = std::getenv(name);
        if (v && *v) {
            std::string dir = v;
            while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
            return dir;
        }
    }
    return "/tmp";
}

std::string PrivateFolderBase() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && IsDirectory(runtime)) {
        std::string dir = runtime;
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        return dir;
    }
    return SystemTempDirectory();
}

bool IsPrivateDirectory(const std::string& dir) {
    struct stat st;
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

PrivateFolder::~PrivateFolder() {
    Remove();
}

bool PrivateFolder::Create(const std::string& base) {
    Remove();
    std::string dir = base.empty() ? PrivateFolderBase() : base;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    // A base of "/" gives "/pelnix-fw-XXXXXX", not "//pelnix-fw-XXXXXX".
    std::string path = (dir == "/" ? std::string() : dir) + kFolderPattern;
    if (!::mkdtemp(&path[0]))
        return false;
    m_path = path;
    return true;
}

void PrivateFolder::Remove() {
    if (m_path.empty())
        return;
    ::nftw(m_path.c_str(), &RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    m_path.clear();
}

}  // namespace px
