#pragma once
// Files that must survive a crash: the bytes go to a temporary file beside the
// target, are flushed to disk, and only then take the target's name, so a
// reader (or the next start after a crash) sees the old file or the new one
// whole, never a truncated one. A crash can leave a stray "<name>.tmp-XXXXXX"
// beside the target; the target itself is never damaged.

#include "platform/osresult.h"

#include <filesystem>
#include <string_view>

namespace velmora::platform {

// Creates or replaces `target` with `bytes`. `perms` are the new file's
// permissions (ignored on Windows).
OsStatus writeFileAtomic(const std::filesystem::path& target, std::string_view bytes,
                         std::filesystem::perms perms);

// Creates `target` with `bytes` only when no file of that name exists; gives
// false, leaving the existing file alone, when one does (another process may
// have created it a moment earlier).
OsResult<bool> createFileAtomic(const std::filesystem::path& target, std::string_view bytes,
                                std::filesystem::perms perms);

}  // namespace velmora::platform
