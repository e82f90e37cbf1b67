// Listing a server's SMB disk shares and mounting one on a local directory.
// No shell is involved: smbclient and mount are started with argument
// vectors, and the password travels in a credentials file readable only by
// its owner, never on a command line.
#pragma once

#include <atomic>
#include <string>
#include <vector>

namespace px {

class IProgressDisplay;

// True for a plain dotted IPv4 address ("10.41.1.1").
bool IsPlainIpv4(const std::string& text);

// {"smbclient", "-L", address, "-N", "-g"}.
std::vector<std::string> ShareListArgv(const std::string& address);
// The disk shares among smbclient's "-g" lines: the second "|" field of every
// line that begins with "Disk", without empty names and names beginning
// with "IPC$".
std::vector<std::string> ParseShareList(const std::vector<std::string>& lines);
// Runs smbclient (idle limit in seconds) and parses its output; empty for an
// address that is not a plain IPv4 address.
std::vector<std::string> ListShares(const std::string& address, const std::string& title,
                                    IProgressDisplay* progress, int idleSeconds = 10);

// A mountinfo field with its octal escapes ("\040" for a blank) undone.
std::string UnescapeMountInfo(const std::string& field);
// Whether `path` (made absolute and free of symbolic links first) is the
// mount point of some mount in `mountInfoFile`.
bool IsMountPoint(const std::string& path,
                  const std::string& mountInfoFile = "/proc/self/mountinfo");

enum class MountTarget {
    Usable,      // an empty directory that is no mount point
    MountPoint,  // something is mounted there already
    NotEmpty,    // holds entries (hidden ones count)
    Unreadable,  // cannot be listed
};
MountTarget CheckMountTarget(const std::string& path,
                             const std::string& mountInfoFile = "/proc/self/mountinfo");

// A share name that may be handed to mount: not empty, no "/", "\" or control
// characters (none of which a share name can hold).
bool IsAcceptableShareName(const std::string& share);

// The user name written to the credentials file: a single blank for an empty
// one.
std::string MountUserName(const std::string& user);
// {"mount", "-t", "cifs", "//address/share", path, "-o", "credentials=" + file}.
std::vector<std::string> MountArgv(const std::string& address, const std::string& share,
                                   const std::string& path, const std::string& credentialsFile);

struct MountOutcome {
    bool ok = false;
    bool started = false;     // mount could be run at all
    bool cancelled = false;   // ended because *cancel was set
    std::string output;       // what mount wrote (standard output and error)
    int exitStatus = -1;
};
// How long a mount may take before it is stopped.
constexpr int kMountTimeoutSeconds = 120;

// Mounts //address/share on `path` with the `mount` found on PATH. The
// credentials go into a file of mode 0600 inside a fresh private directory,
// which is removed once mount has ended, whatever the outcome. Success:
// mount wrote nothing and exited 0. Refuses (without running anything) an
// address that is not plain IPv4, an unacceptable share name, and a user
// name or password with a line break. Blocks; meant for a worker thread.
// mount runs in a process group of its own; when the time is up or *cancel
// is set (polled every 100 ms) the group gets SIGTERM, then SIGKILL half a
// second later, and the call returns once mount is reaped.
MountOutcome MountShare(const std::string& address, const std::string& share,
                        const std::string& path, const std::string& user,
                        const std::string& password, int timeoutSeconds = kMountTimeoutSeconds,
                        const std::atomic<bool>* cancel = nullptr);

}  // namespace px
