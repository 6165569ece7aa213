#include "platform/atomicfile.h"

#include <algorithm>
#include <functional>
#include <string>

#ifdef _WIN32
#include "platform/winutil.h"

#include <random>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace velmora::platform {

namespace fs = std::filesystem;

namespace {

std::string failedOn(const char* what, const fs::path& p, const std::string& why) {
    return std::string(what) + " " + pathText(p) + " 失败: " + why;
}

#ifdef _WIN32

// Moves the temporary file to its final name; gives the GetLastError code, 0
// on success.
using Publish = std::function<DWORD(const std::wstring& tmp)>;

OsResult<DWORD> viaTempFile(const fs::path& target, std::string_view bytes,
                            const Publish& publish) {
    std::random_device rd;
    std::wstring tmp;
    HANDLE h = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 16 && h == INVALID_HANDLE_VALUE; ++attempt) {
        tmp = target.wstring() + L".tmp-" + std::to_wstring(rd());
        h = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
        if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (h == INVALID_HANDLE_VALUE) {
        return osFail(failedOn("创建临时文件", tmp, windowsErrorText(GetLastError())));
    }
    DWORD err = 0;
    for (size_t done = 0; done < bytes.size() && err == 0;) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(h, bytes.data() + done, chunk, &written, nullptr)) err = GetLastError();
        done += written;
    }
    if (err == 0 && !FlushFileBuffers(h)) err = GetLastError();
    if (!CloseHandle(h) && err == 0) err = GetLastError();
    if (err != 0) {
        DeleteFileW(tmp.c_str());
        return osFail(failedOn("写入文件", tmp, windowsErrorText(err)));
    }
    const DWORD rc = publish(tmp);
    if (rc != 0) DeleteFileW(tmp.c_str());
    return rc;
}

#else

// Moves the temporary file to its final name; gives an errno, 0 on success.
using Publish = std::function<int(const char* tmp)>;

OsStatus writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return osFail(errnoText(errno));
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

// A rename or link is durable only once its folder is on disk too. Some file
// systems cannot sync a folder; the file itself is already safe then.
void syncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

fs::path folderOf(const fs::path& target) {
    return target.has_parent_path() ? target.parent_path() : fs::path(".");
}

OsResult<int> viaTempFile(const fs::path& target, std::string_view bytes, fs::perms perms,
                          const Publish& publish) {
    std::string name = target.native() + ".tmp-XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return osFail(failedOn("创建临时文件", name, errnoText(errno)));
    OsStatus written = writeAll(fd, bytes);
    if (written && ::fchmod(fd, static_cast<mode_t>(perms)) != 0)
        written = osFail(errnoText(errno));
    if (written && ::fsync(fd) != 0) written = osFail(errnoText(errno));
    if (::close(fd) != 0 && written) written = osFail(errnoText(errno));
    if (!written) {
        ::unlink(name.c_str());
        return osFail(failedOn("写入文件", name, written.error()));
    }
    const int rc = publish(name.c_str());
    if (rc != 0) ::unlink(name.c_str());
    if (rc == 0) syncFolder(folderOf(target));
    return rc;
}

#endif

}  // namespace

#ifdef _WIN32

OsStatus writeFileAtomic(const fs::path& target, std::string_view bytes, fs::perms) {
    const std::wstring dest = target.wstring();
    auto rc = viaTempFile(target, bytes, [&](const std::wstring& tmp) -> DWORD {
        return MoveFileExW(tmp.c_str(), dest.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                   ? 0
                   : GetLastError();
    });
    if (!rc) return std::unexpected(rc.error());
    if (*rc != 0) return osFail(failedOn("替换文件", target, windowsErrorText(*rc)));
    return {};
}

OsResult<bool> createFileAtomic(const fs::path& target, std::string_view bytes, fs::perms) {
    const std::wstring dest = target.wstring();
    auto rc = viaTempFile(target, bytes, [&](const std::wstring& tmp) -> DWORD {
        return MoveFileExW(tmp.c_str(), dest.c_str(), MOVEFILE_WRITE_THROUGH) ? 0 : GetLastError();
    });
    if (!rc) return std::unexpected(rc.error());
    if (*rc == ERROR_ALREADY_EXISTS || *rc == ERROR_FILE_EXISTS) return false;
    if (*rc != 0) return osFail(failedOn("创建文件", target, windowsErrorText(*rc)));
    return true;
}

#else

OsStatus writeFileAtomic(const fs::path& target, std::string_view bytes, fs::perms perms) {
    auto rc = viaTempFile(target, bytes, perms, [&](const char* tmp) {
        return ::rename(tmp, target.c_str()) == 0 ? 0 : errno;
    });
    if (!rc) return std::unexpected(rc.error());
    if (*rc != 0) return osFail(failedOn("替换文件", target, errnoText(*rc)));
    return {};
}

OsResult<bool> createFileAtomic(const fs::path& target, std::string_view bytes, fs::perms perms) {
    // link() refuses an existing name, which rename() would silently replace.
    auto rc = viaTempFile(target, bytes, perms, [&](const char* tmp) {
        if (::link(tmp, target.c_str()) != 0) return errno;
        ::unlink(tmp);
        return 0;
    });
    if (!rc) return std::unexpected(rc.error());
    if (*rc == EEXIST) return false;
    if (*rc != 0) return osFail(failedOn("创建文件", target, errnoText(*rc)));
    return true;
}

#endif

}  // namespace velmora::platform
