// A folder of this user's own for a downloaded firmware image: nobody else
// can plant, swap or read a file in it between the download and the upload.
#pragma once

#include <string>

namespace px {

// TMPDIR, TMP or TEMP when set and not empty, else "/tmp"; no trailing "/".
std::string SystemTempDirectory();

// $XDG_RUNTIME_DIR when it is an absolute path naming an existing directory,
// else SystemTempDirectory().
std::string PrivateFolderBase();

// True when `dir` is a directory (not a link) owned by this user that no one
// else may write to.
bool IsPrivateDirectory(const std::string& dir);

// Owns one folder made with mkdtemp (mode 0700); removes it with everything
// in it when destroyed.
class PrivateFolder {
public:
    PrivateFolder() = default;
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    // Makes a new folder under `base` (empty: PrivateFolderBase()), removing
    // the one held before. False when it cannot be made.
    bool Create(const std::string& base = std::string());
    // Empty when none is held.
    const std::string& Path() const { return m_path; }
    // Removes the folder and everything in it, never following a link.
    void Remove();

private:
    std::string m_path;
};

}  // namespace px
