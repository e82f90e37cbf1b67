// The single-instance lock: a file "PelNix.lock" in the temporary directory
// holding the process id of the running program. No GUI header.
#pragma once

#include <string>
#include <sys/types.h>

namespace px::app {

constexpr char kLockFileName[] = "PelNix.lock";

// The first of TMPDIR, TMP and TEMP that is set and not empty; "/tmp" otherwise.
std::string TempDirectory();
// $XDG_RUNTIME_DIR (when set) or TempDirectory(), + "/PelNix.lock".
std::string LockFilePath();

// The process id stored in the lock file: its leading decimal digits of at most
// 16 bytes. 0 when the file is missing, not a regular file (symbolic links are
// not followed), unreadable or holds no digits.
pid_t ReadLockPid(const std::string& path);

// True when a process with this id exists (signal 0 could be delivered, or
// delivery was refused for lack of permission).
bool ProcessExists(pid_t pid);

// True when `pid` is a running instance of the program at `ownExe` (the path
// /proc/self/exe points to): its executable (or, when that cannot be read, as
// for another user's process, its command) has the same file name. Our own id
// and ids of 0 or below never count.
bool IsProgramInstance(pid_t pid, const std::string& ownExe);

// The executable of this process (target of /proc/self/exe).
std::string OwnExecutable();

// Result of the start-up check.
struct LockCheck {
    bool otherInstance = false;  // another instance runs: show the notice, end
    pid_t pid = 0;               // the id found in the file
};
// Reads the lock file and decides whether another instance of this program
// runs. A stale file (dead process, or a process id now used by an unrelated
// program, e.g. after a reboot) does not count.
LockCheck CheckLockFile(const std::string& path, const std::string& ownExe);

// Creates or truncates the lock file and writes `pid` in decimal without a line
// end. The path is opened without following a symbolic link and must be a
// regular file; permissions 0644 before the umask. False when it could not be
// written.
bool WriteLockFile(const std::string& path, pid_t pid);

// Deletes the lock file when it is a regular file (anything else planted
// under the name is left alone).
void RemoveLockFile(const std::string& path);

}  // namespace px::app
