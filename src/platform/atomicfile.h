#pragma once
// Files that must survive a crash or a power cut: the bytes go to a temporary
// file beside the target, are flushed to disk, and only then take the target's
// name (Linux: rename, then the folder is synced; Windows: MoveFileExW with
// write-through), so a reader (or the next start) sees the old file or the new
// one whole, never a truncated one. A crash can leave the temporary file
// beside the target; the target itself is never damaged. On Windows, paths
// over 260 characters work too (the "\\?\" form).

#include "platform/osresult.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace velmora::platform {

struct ReplaceOptions {
    // File name of the temporary file beside the target ("photos.json.tmp");
    // empty: a fresh "<name>.tmp-XXXXXX". A named one left by a crash is
    // overwritten, so the caller must be the only writer of the target.
    std::string tempName = {};
    // Runs once the temporary file is on disk, just before it takes the
    // target's name: where a test stops the writer to play a crash.
    std::function<void()> beforeReplace = {};
};

// Creates or replaces `target` with `bytes`. `perms` are the new file's
// permissions (ignored on Windows). A read-only target is not replaced: the
// call fails and the file keeps its content, as an in-place write would. On
// Windows a replace that another program refuses for a moment (an antivirus
// scanning the file just written, with a sharing, lock or access error) is
// tried again for about a second before the call fails.
OsStatus writeFileAtomic(const std::filesystem::path& target, std::string_view bytes,
                         std::filesystem::perms perms, const ReplaceOptions& options = {});
// A range of the file a new one is made from.
struct SourceRange {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};
using Piece = std::variant<std::string_view, SourceRange>;

// Size and modification time of a file: the same stamp means the same
// content for a file only this program writes under a lock.
struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // in the platform's own units
    bool operator==(const FileStamp&) const = default;
};
OsResult<FileStamp> fileStamp(const std::filesystem::path& file);

// The same with the content given as pieces written one after the other,
// bytes or ranges of `source`: a large range is copied as `copyFileAtomic`
// does, small ones are read through a window of the source, so a large file
// made mostly of another never passes through memory whole, and one of many
// small ranges costs a read per window, not calls per range. The ranges are taken
// only while `source` still has `stamp`, so they are of the content the
// caller read; a range it no longer holds whole (it shrank meanwhile) fails
// the call too, rather than cut the new file short.
OsStatus writeFileAtomic(const std::filesystem::path& target, std::span<const Piece> pieces,
                         const std::filesystem::path& source, const FileStamp& stamp,
                         std::filesystem::perms perms, const ReplaceOptions& options = {});
// The same with the content of `source`, copied in the kernel where the file
// system allows it (Linux), so a large file never passes through this
// process's memory whole.
OsStatus copyFileAtomic(const std::filesystem::path& source, const std::filesystem::path& target,
                        std::filesystem::perms perms, const ReplaceOptions& options = {});

// Creates `target` with `bytes` only when no file of that name exists; gives
// false, leaving the existing file alone, when one does (another process may
// have created it a moment earlier).
OsResult<bool> createFileAtomic(const std::filesystem::path& target, std::string_view bytes,
                                std::filesystem::perms perms);

}  // namespace velmora::platform
