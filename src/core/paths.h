#pragma once

#include <string>

namespace skarvion::paths {

// Full path of the running executable, or empty when the system does not tell.
std::string executablePath();
// Where the settings file and the host file live when no --profile is given: beside the
// executable when that directory is writable, else $XDG_CONFIG_HOME/skarvion (~/.config/skarvion),
// created on demand.
std::string defaultProfileDirectory();
// The user's download directory: XDG_DOWNLOAD_DIR from user-dirs.dirs, else ~/Downloads.
std::string downloadDirectory();
// The download directory a user-dirs.dirs file names, or empty when it names none. The file
// holds shell assignments such as XDG_DOWNLOAD_DIR="$HOME/Downloads": a value is either
// absolute or relative to $HOME (`home`); as in the shell, the last assignment counts.
std::string downloadDirectoryFrom(const std::string& content, const std::string& home);
// The system's temporary directory ($TMPDIR, else /tmp), without a trailing '/'.
std::string temporaryDirectory();
// Joins a directory and a name with one '/'.
std::string join(const std::string& directory, const std::string& name);
// Creates the directory and its parents; true when it exists afterwards.
bool ensureDirectory(const std::string& directory);

}  // namespace skarvion::paths
