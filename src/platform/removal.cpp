#include "platform/removal.h"

#ifdef _WIN32
#include "platform/winutil.h"
#else
#include <sys/stat.h>

#include <cerrno>
#endif

namespace velmora::platform {

namespace fs = std::filesystem;

namespace {

std::string removeFailed(const fs::path& p, const std::string& why) {
    return "删除 " + pathText(p) + " 失败: " + why;
}

// Removes one entry that is not a folder to walk into.
OsStatus removeEntry(const fs::path& p, const RemoveFault& fault) {
    if (fault && fault(p)) return osFail(removeFailed(p, "模拟的删除失败"));
#ifdef _WIN32
    // A junction or folder symlink is a folder entry: RemoveDirectoryW drops
    // the link and leaves its target alone.
    // The extended form: mingw's std::filesystem and the plain calls fail or
    // misbehave past 260 characters.
    const std::wstring w = longPathForm(p);
    const DWORD attrs = GetFileAttributesW(w.c_str());
    const bool folderEntry = attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
    if (folderEntry ? RemoveDirectoryW(w.c_str()) : DeleteFileW(w.c_str())) return {};
    const DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return {};
    return osFail(removeFailed(p, windowsErrorText(err)));
#else
    std::error_code ec;
    fs::remove(p, ec);  // a symlink itself, never its target
    if (ec && ec != std::errc::no_such_file_or_directory) {
        return osFail(removeFailed(p, ec.message()));
    }
    return {};
#endif
}

void keepFirst(OsStatus& first, const OsStatus& next) {
    if (first && !next) first = next;
}

}  // namespace

OsResult<std::optional<EntryKind>> entryKind(const fs::path& p) {
#ifdef _WIN32
    const DWORD attrs = GetFileAttributesW(longPathForm(p).c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) {
        const DWORD err = GetLastError();
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return std::nullopt;
        return osFail("读取 " + pathText(p) + " 失败: " + windowsErrorText(err));
    }
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) {
        // Any folder that is a reparse point is left unentered: a junction, a
        // folder symlink or a mount point may lead anywhere.
        return (attrs & FILE_ATTRIBUTE_REPARSE_POINT) ? EntryKind::Link : EntryKind::Folder;
    }
    return EntryKind::File;
#else
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        return osFail("读取 " + pathText(p) + " 失败: " + errnoText(errno));
    }
    if (S_ISDIR(st.st_mode)) return EntryKind::Folder;
    if (S_ISLNK(st.st_mode)) {
        struct stat target {};
        const bool toFile = ::stat(p.c_str(), &target) == 0 && !S_ISDIR(target.st_mode);
        return toFile ? EntryKind::File : EntryKind::Link;
    }
    return EntryKind::File;
#endif
}

OsStatus removeTree(const fs::path& p, const RemoveFault& fault) {
    const auto kind = entryKind(p);
    if (!kind) return std::unexpected(kind.error());
    if (!*kind) return {};
    if (**kind != EntryKind::Folder) return removeEntry(p, fault);
    // A folder that still holds what could not go stays; removing it would
    // only fail a second time.
    const OsStatus contents = removeDirContents(p, fault);
    if (!contents) return contents;
    return removeEntry(p, fault);
}

OsStatus removeDirContents(const fs::path& folder, const RemoveFault& fault) {
    const auto entries = listFolder(folder);
    if (!entries) return std::unexpected(entries.error());
    OsStatus first;
    for (const DirEntry& e : *entries) {
        const fs::path p = folder / e.name;
        keepFirst(first,
                  e.kind == EntryKind::Folder ? removeTree(p, fault) : removeEntry(p, fault));
    }
    return first;
}

FolderSize dirSize(const fs::path& folder) {
    const auto entries = listFolder(folder);
    if (!entries) {
        const auto kind = entryKind(folder);
        return {0, !kind || *kind == EntryKind::Folder};
    }
    FolderSize total;
    for (const DirEntry& e : *entries) {
        if (e.kind == EntryKind::Folder) {
            const FolderSize sub = dirSize(folder / e.name);
            total.bytes += sub.bytes;
            total.unreadable = total.unreadable || sub.unreadable;
        } else if (e.kind == EntryKind::File && !e.link) {
            total.bytes += e.size;
        }
    }
    return total;
}

std::uint64_t bytesFreedByRemoving(const fs::path& p) {
#ifdef _WIN32
    const std::wstring w = longPathForm(p);
    // The entry itself, never a link's target; attributes only, so a file
    // another program holds open is still measured.
    HANDLE h = CreateFileW(
        w.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 0;
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_ATTRIBUTE_TAG_INFO tag{};
    const bool known = GetFileInformationByHandle(h, &info) &&
                       GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag);
    CloseHandle(h);
    if (!known || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return 0;
    // As in the listing: other reparse tags (cloud, deduplicated) hold real files.
    const bool link =
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        (tag.ReparseTag == IO_REPARSE_TAG_SYMLINK || tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT);
    if (link || info.nNumberOfLinks > 1) return 0;
    return (std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
#else
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1) return 0;
    return std::uint64_t(st.st_size);
#endif
}

}  // namespace velmora::platform
