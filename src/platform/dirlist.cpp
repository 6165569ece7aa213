#include "platform/dirlist.h"

#include <algorithm>
#include <string>

#ifdef _WIN32
#include "platform/winutil.h"
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#endif

namespace velmora::platform {

namespace fs = std::filesystem;

namespace {

std::string readFailed(const fs::path& folder, const std::string& why) {
    return "读取目录 " + pathText(folder) + " 失败: " + why;
}

void sortByName(std::vector<DirEntry>& entries) {
#ifdef _WIN32
    // Windows names are UTF-16; their UTF-8 bytes give code-point order.
    std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) {
        return a.name.u8string() < b.name.u8string();
    });
#else
    std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) {
        return a.name.native() < b.name.native();
    });
#endif
}

#ifdef _WIN32

bool isFolderLinkTag(DWORD tag) {
    return tag == IO_REPARSE_TAG_MOUNT_POINT || tag == IO_REPARSE_TAG_SYMLINK;
}

#endif

}  // namespace

#ifdef _WIN32

OsResult<std::vector<DirEntry>> listFolder(const fs::path& folder) {
    std::vector<DirEntry> entries;
    WIN32_FIND_DATAW fd{};
    const std::wstring pattern = findPattern(folder);
    HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch,
                                nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        if (err == ERROR_FILE_NOT_FOUND) return entries;  // a drive root with nothing in it
        return osFail(readFailed(folder, windowsErrorText(err)));
    }
    DWORD err = 0;
    do {
        const std::wstring name = fd.cFileName;
        if (name == L"." || name == L"..") continue;
        DirEntry e;
        e.name = name;
        const bool reparse = fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // Other reparse tags (cloud and deduplicated folders) hold real files.
            e.kind =
                reparse && isFolderLinkTag(fd.dwReserved0) ? EntryKind::Link : EntryKind::Folder;
        } else if (reparse && fd.dwReserved0 == IO_REPARSE_TAG_SYMLINK) {
            // The listing gives the link's own size; the target's is the file's.
            WIN32_FILE_ATTRIBUTE_DATA target{};
            if (GetFileAttributesExW(longPathForm(folder / name).c_str(), GetFileExInfoStandard,
                                     &target) &&
                !(target.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
                e.size = (std::uint64_t(target.nFileSizeHigh) << 32) | target.nFileSizeLow;
                e.link = true;
            } else {
                e.kind = EntryKind::Link;
            }
        } else {
            e.size = (std::uint64_t(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
        }
        entries.push_back(std::move(e));
    } while (FindNextFileW(h, &fd));
    err = GetLastError();
    FindClose(h);
    if (err != ERROR_NO_MORE_FILES) return osFail(readFailed(folder, windowsErrorText(err)));
    sortByName(entries);
    return entries;
}

#else

OsResult<std::vector<DirEntry>> listFolder(const fs::path& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return osFail(readFailed(folder, errnoText(errno)));
    const int dfd = ::dirfd(dir);
    std::vector<DirEntry> entries;
    int err = 0;
    for (;;) {
        errno = 0;
        const dirent* d = ::readdir(dir);
        if (!d) {
            err = errno;
            break;
        }
        const std::string_view name = d->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (::fstatat(dfd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        DirEntry e;
        e.name = std::string(name);
        if (S_ISDIR(st.st_mode)) {
            e.kind = EntryKind::Folder;
        } else if (S_ISLNK(st.st_mode)) {
            struct stat target {};
            if (::fstatat(dfd, d->d_name, &target, 0) == 0 && !S_ISDIR(target.st_mode)) {
                e.size = std::uint64_t(target.st_size);
                e.link = true;
            } else {
                e.kind = EntryKind::Link;
            }
        } else {
            e.size = std::uint64_t(st.st_size);
        }
        entries.push_back(std::move(e));
    }
    ::closedir(dir);
    if (err != 0) return osFail(readFailed(folder, errnoText(err)));
    sortByName(entries);
    return entries;
}

#endif

}  // namespace velmora::platform
