// Where the program keeps its files. No GUI header.
//
// The installation folder is the working directory the program is started
// in; its res/ holds the layouts, catalogues and images and the default
// Pelnix.ini (and WOL.ini, when one is shipped).
//
// A portable copy (one whose res/ this user may write and that carries no
// res/system-install marker) keeps its settings and its wake-on-LAN store in
// res/, as it always did. An installed copy never writes there: each user's
// files live in $XDG_CONFIG_HOME/pelnix/ (~/.config/pelnix/ by default), and
// each is created on its first write as a copy of the installation's file.
// The single-instance lock lives in $XDG_RUNTIME_DIR when that is set.
#pragma once

#include <cstddef>
#include <string>

namespace px {

// Name of the file in res/ that marks an installation shared by the users
// of a system: even a user who may write res/ (the superuser) keeps his
// files in his own folder.
extern const char kSystemInstallMarker[];  // "system-install"

// The working directory; "." when it cannot be determined.
std::string InstallationFolder();

// `installDir` + "/res/" + `name`: the installation's own copy.
std::string InstalledDataFile(const std::string& installDir, const std::string& name);

// True when the program keeps its files in `installDir`/res: that folder is
// a directory this user may write and holds no kSystemInstallMarker.
bool IsPortableInstallation(const std::string& installDir);

// $XDG_CONFIG_HOME/pelnix when that is an absolute path, else
// $HOME/.config/pelnix (the home folder of the password database when HOME
// is unset or not absolute). Empty when no home folder is known.
std::string UserConfigFolder();

// The file `name` ("Pelnix.ini", "WOL.ini") to read: the installation's in
// a portable copy; otherwise the user's copy when it exists, else the
// installation's (the defaults).
std::string DataFileForReading(const std::string& installDir, const std::string& name);

// The file `name` to write. A portable copy writes the installation's file.
// Otherwise the user's folder is created (mode 0700) when missing and, when
// the user has no copy yet but the installation has the file, the
// installation's file is copied there first. Yields the user's path even
// when nothing could be created (a later write then fails as it would for
// any unwritable file); empty when no user folder is known.
std::string DataFileForWriting(const std::string& installDir, const std::string& name);

// The folder that keeps the records of firmware batches: `installDir`/res/
// updates in a portable copy; otherwise $XDG_STATE_HOME/pelnix/updates when
// that variable is an absolute path, else ~/.local/state/pelnix/updates.
// Empty when no home folder is known. Nothing is created here.
std::string UpdateReportFolder(const std::string& installDir);

// Creates `path` and its missing parents (new folders mode 0700). True when
// `path` is then a directory.
bool MakePrivateFolders(const std::string& path);

// Writes all of `data` to `fd`, retrying short writes. False on an error.
bool WriteWhole(int fd, const char* data, size_t size);

// The folder of the single-instance lock: $XDG_RUNTIME_DIR when it is an
// absolute path naming an existing directory, else `fallback`.
std::string LockFolder(const std::string& fallback);

}  // namespace px
