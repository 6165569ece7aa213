#pragma once
// Deleting inside folders the operator asked us to empty. A link (a symlink,
// or a junction or other reparse point on Windows) is removed as a link and
// never entered, so a link in a temporary folder can never take its target
// with it. libstdc++'s remove_all stops at the first entry it cannot delete;
// these go on and report the first failure, so one locked file does not keep
// the rest of a folder.

#include "platform/dirlist.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace velmora::platform {

// What `p` itself is, with the kinds of a folder listing; nullopt when
// nothing is there.
OsResult<std::optional<EntryKind>> entryKind(const std::filesystem::path& p);

// Lets a test make the removal of chosen paths fail (CI runs as root, where
// permissions never do).
using RemoveFault = std::function<bool(const std::filesystem::path&)>;

// Removes `p` with everything below it; a missing `p` is no failure.
OsStatus removeTree(const std::filesystem::path& p, const RemoveFault& fault = {});

// Removes every entry of `folder`, keeping the folder itself; the first
// failure, or the listing's.
OsStatus removeDirContents(const std::filesystem::path& folder, const RemoveFault& fault = {});

struct FolderSize {
    std::uint64_t bytes = 0;
    // The folder or one below it refused its listing (a standard user may
    // create files in C:\Windows\Temp but not list it): such a folder is not
    // empty, and `bytes` is only what could be measured.
    bool unreadable = false;
};

// Bytes of the regular files below `folder` at any depth; links are not
// followed and what cannot be read is left out. A missing folder, or a file
// where a folder was meant, holds 0 and is no refusal.
// A file with several hard links counts once per link found: telling them
// apart on Windows means opening every file, which a temporary folder of
// tens of thousands of files cannot afford.
FolderSize dirSize(const std::filesystem::path& folder);

// What removing the entry `p` itself (not a folder's contents) would free,
// asked just before removing it: a regular file's size when this is its last
// link; 0 for a link of any kind (its target stays), for a file that other
// hard links still hold (so two links of one file removed one after the
// other count the file once), for a folder, and for what is missing or
// cannot be read.
std::uint64_t bytesFreedByRemoving(const std::filesystem::path& p);

}  // namespace velmora::platform
