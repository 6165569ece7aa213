#include "platform/removal.h"

#include <system_error>

#ifdef _WIN32
#include "platform/winutil.h"
#endif

namespace velmora::platform {

namespace fs = std::filesystem;

namespace {

std::string removeFailed(const fs::path& p, const std::string& why) {
    return "删除 " + pathText(p) + " 失败: " + why;
}

#ifdef _WIN32

OsStatus removeOne(const fs::path& p, EntryKind kind) {
    // A junction or a folder symlink is a folder entry: RemoveDirectoryW drops
    // the link and leaves its target alone.
    const DWORD attrs = GetFileAttributesW(p.c_str());
    const bool folderEntry = kind == EntryKind::Folder || (attrs != INVALID_FILE_ATTRIBUTES &&
                                                           (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0);
    const BOOL ok = folderEntry ? RemoveDirectoryW(p.c_str()) : DeleteFileW(p.c_str());
    if (ok) return {};
    const DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return {};
    return osFail(removeFailed(p, windowsErrorText(err)));
}

#else

OsStatus removeOne(const fs::path& p, EntryKind) {
    std::error_code ec;
    fs::remove(p, ec);  // unlink or rmdir; a symlink itself, never its target
    if (ec && ec != std::errc::no_such_file_or_directory) {
        return osFail(removeFailed(p, ec.message()));
    }
    return {};
}

#endif

void keepFirst(OsStatus& first, const OsStatus& next) {
    if (first && !next) first = next;
}

}  // namespace

#ifdef _WIN32

OsResult<EntryKind> entryKind(const fs::path& p) {
    const DWORD attrs = GetFileAttributesW(p.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) {
        const DWORD err = GetLastError();
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return EntryKind::Missing;
        return osFail("读取 " + pathText(p) + " 失败: " + windowsErrorText(err));
    }
    if ((attrs & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return EntryKind::Link;
    if ((attrs & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::Folder;
    return EntryKind::File;
}

#else

OsResult<EntryKind> entryKind(const fs::path& p) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(p, ec);
    if (st.type() == fs::file_type::not_found) return EntryKind::Missing;
    if (ec) return osFail("读取 " + pathText(p) + " 失败: " + ec.message());
    if (fs::is_symlink(st)) return EntryKind::Link;
    if (fs::is_directory(st)) return EntryKind::Folder;
    return EntryKind::File;
}

#endif

OsStatus removeTree(const fs::path& p, const RemoveFault& fault) {
    const auto kind = entryKind(p);
    if (!kind) return std::unexpected(kind.error());
    if (*kind == EntryKind::Missing) return {};
    OsStatus first;
    if (*kind == EntryKind::Folder) keepFirst(first, removeDirContents(p, fault));
    if (fault && fault(p)) {
        keepFirst(first, osFail(removeFailed(p, "模拟的删除失败")));
        return first;
    }
    if (first) return removeOne(p, *kind);
    // The folder still holds what could not go; removing it would only fail.
    return first;
}

OsStatus removeDirContents(const fs::path& folder, const RemoveFault& fault) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return osFail("读取目录 " + pathText(folder) + " 失败: " + ec.message());
    // Collect first: removing while iterating is unspecified.
    std::vector<fs::path> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) entries.push_back(it->path());
    OsStatus first;
    if (ec) first = osFail("读取目录 " + pathText(folder) + " 失败: " + ec.message());
    for (const fs::path& entry : entries) keepFirst(first, removeTree(entry, fault));
    return first;
}

std::uint64_t dirSize(const fs::path& folder) {
    const auto kind = entryKind(folder);
    if (!kind || *kind != EntryKind::Folder) return 0;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return 0;
    std::uint64_t total = 0;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path entry = it->path();
        const auto k = entryKind(entry);
        if (!k) continue;
        if (*k == EntryKind::Folder) {
            total += dirSize(entry);
        } else if (*k == EntryKind::File) {
            std::error_code sizeErr;
            const auto n = fs::file_size(entry, sizeErr);
            if (!sizeErr) total += n;
        }
    }
    return total;
}

}  // namespace velmora::platform
