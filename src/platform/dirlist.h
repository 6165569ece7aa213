#pragma once
// One folder's entries with their kind and size, for walks over the store's
// photo folders. Those trees may hold links, and a walk that followed a link
// to a folder could leave the tree or loop for ever, so a link that does not
// lead to a file (a symlink to a folder, a junction, a dangling link) comes
// back as such and a walk never enters it.

#include "platform/osresult.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace velmora::platform {

enum class EntryKind {
    File,    // anything that is no folder: a regular file, a pipe, a link to a file
    Folder,  // a real folder
    Link,    // a link to a folder, a junction or a dangling link: never entered
};

struct DirEntry {
    std::filesystem::path name;  // the base name
    EntryKind kind = EntryKind::File;
    std::uint64_t size = 0;  // of a file (a link's target), as the listing reports it
    bool link = false;       // a File that is a link: removing it frees nothing of `size`
};

// Sorted by the UTF-8 bytes of the names. An entry that vanishes while it is
// being looked at is left out; a folder that cannot be read is an error.
OsResult<std::vector<DirEntry>> listFolder(const std::filesystem::path& folder);

}  // namespace velmora::platform
