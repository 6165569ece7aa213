#pragma once
// Folders of the user and the system that the disk cleanup looks at. Each is
// read when asked, so tests point them at sandbox folders through the
// environment.

#include "platform/osresult.h"

#include <filesystem>
#include <optional>
#include <string>

namespace velmora::platform {

// The folder an environment variable names; nullopt when it is unset or empty
// (never a guessed default such as /tmp).
std::optional<std::filesystem::path> envFolder(const std::string& name);

// The user's home folder (HOME; on Windows USERPROFILE); nullopt when unset.
std::optional<std::filesystem::path> homeFolder();

// The system folders the cleanup empties: Windows' own temporary folder and
// the update download cache. Other systems have neither: nullopt.
std::optional<std::filesystem::path> systemTempFolder();
std::optional<std::filesystem::path> updateCacheFolder();

// Empties the recycle bin of every drive. Windows: the shell's own call, with
// no confirmation, progress window or sound; it also fails when the bin is
// empty. Elsewhere: the user's freedesktop Trash ($XDG_DATA_HOME/Trash, or
// ~/.local/share/Trash), which must exist.
OsStatus emptyRecycleBin();

}  // namespace velmora::platform
