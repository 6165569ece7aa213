#include "platform/atomicfile.h"

#include <algorithm>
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

constexpr const char* readOnlyText = "文件只读";

// A caller's temporary name must stay a plain name beside the target, or the
// rename would move a file across folders (or onto the target itself).
OsResult<fs::path> namedTempFile(const fs::path& target, const std::string& name) {
    const fs::path file(name);
    if (file.has_parent_path() || file.has_root_path() || name == "." || name == ".." ||
        file == target.filename()) {
        return osFail("临时文件名 " + name + " 不能用于 " + pathText(target));
    }
    return target.parent_path() / file;
}

#ifdef _WIN32

// Moves the temporary file to its final name; gives the GetLastError code, 0
// on success.
using Publish = std::function<DWORD(const std::wstring& tmp)>;

HANDLE createTempFile(const fs::path& target, const std::string& tempName, std::wstring& tmp,
                      std::string& error) {
    HANDLE h = INVALID_HANDLE_VALUE;
    if (!tempName.empty()) {
        auto named = namedTempFile(target, tempName);
        if (!named) {
            error = named.error();
            return h;
        }
        tmp = longPathForm(*named);
        h = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    } else {
        std::random_device rd;
        for (int attempt = 0; attempt < 16 && h == INVALID_HANDLE_VALUE; ++attempt) {
            tmp = longPathForm(target.wstring() + L".tmp-" + std::to_wstring(rd()));
            h = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
        }
    }
    if (h == INVALID_HANDLE_VALUE) {
        error = failedOn("创建临时文件", tmp, windowsErrorText(GetLastError()));
    }
    return h;
}

OsResult<DWORD> viaTempFile(const fs::path& target, std::string_view bytes,
                            const ReplaceOptions& options, const Publish& publish) {
    std::wstring tmp;
    std::string error;
    const HANDLE h = createTempFile(target, options.tempName, tmp, error);
    if (h == INVALID_HANDLE_VALUE) return osFail(error);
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
    if (options.beforeReplace) options.beforeReplace();
    const DWORD rc = publish(tmp);
    if (rc != 0) DeleteFileW(tmp.c_str());
    return rc;
}

bool isReadOnly(const std::wstring& file) {
    const DWORD attrs = GetFileAttributesW(file.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY) != 0 &&
           (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0;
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

OsResult<int> createTempFile(const fs::path& target, const std::string& tempName,
                             std::string& name) {
    if (tempName.empty()) {
        name = target.native() + ".tmp-XXXXXX";
        return ::mkostemp(name.data(), O_CLOEXEC);
    }
    auto named = namedTempFile(target, tempName);
    if (!named) return std::unexpected(named.error());
    name = named->native();
    // Never through a link planted under the temporary name.
    return ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
}

OsResult<int> viaTempFile(const fs::path& target, std::string_view bytes, fs::perms perms,
                          const ReplaceOptions& options, const Publish& publish) {
    std::string name;
    auto fd = createTempFile(target, options.tempName, name);
    if (!fd) return std::unexpected(fd.error());
    if (*fd < 0) return osFail(failedOn("创建临时文件", name, errnoText(errno)));
    OsStatus written = writeAll(*fd, bytes);
    if (written && ::fchmod(*fd, static_cast<mode_t>(perms)) != 0)
        written = osFail(errnoText(errno));
    if (written && ::fsync(*fd) != 0) written = osFail(errnoText(errno));
    if (::close(*fd) != 0 && written) written = osFail(errnoText(errno));
    if (!written) {
        ::unlink(name.c_str());
        return osFail(failedOn("写入文件", name, written.error()));
    }
    if (options.beforeReplace) options.beforeReplace();
    const int rc = publish(name.c_str());
    if (rc != 0) ::unlink(name.c_str());
    if (rc == 0) syncFolder(folderOf(target));
    return rc;
}

// rename() ignores the target's own permissions; a protected file (or one the
// user may not write) must refuse the save as an in-place write would, root
// included.
bool isReadOnly(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return (st.st_mode & 0222) == 0 || ::access(file.c_str(), W_OK) != 0;
}

#endif

}  // namespace

#ifdef _WIN32

OsStatus writeFileAtomic(const fs::path& target, std::string_view bytes, fs::perms,
                         const ReplaceOptions& options) {
    const std::wstring dest = longPathForm(target);
    if (isReadOnly(dest)) return osFail(failedOn("替换文件", target, readOnlyText));
    auto rc = viaTempFile(target, bytes, options, [&](const std::wstring& tmp) -> DWORD {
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
    const std::wstring dest = longPathForm(target);
    auto rc = viaTempFile(target, bytes, {}, [&](const std::wstring& tmp) -> DWORD {
        return MoveFileExW(tmp.c_str(), dest.c_str(), MOVEFILE_WRITE_THROUGH) ? 0 : GetLastError();
    });
    if (!rc) return std::unexpected(rc.error());
    if (*rc == ERROR_ALREADY_EXISTS || *rc == ERROR_FILE_EXISTS) return false;
    if (*rc != 0) return osFail(failedOn("创建文件", target, windowsErrorText(*rc)));
    return true;
}

#else

OsStatus writeFileAtomic(const fs::path& target, std::string_view bytes, fs::perms perms,
                         const ReplaceOptions& options) {
    if (isReadOnly(target)) return osFail(failedOn("替换文件", target, readOnlyText));
    auto rc = viaTempFile(target, bytes, perms, options, [&](const char* tmp) {
        return ::rename(tmp, target.c_str()) == 0 ? 0 : errno;
    });
    if (!rc) return std::unexpected(rc.error());
    if (*rc != 0) return osFail(failedOn("替换文件", target, errnoText(*rc)));
    return {};
}

OsResult<bool> createFileAtomic(const fs::path& target, std::string_view bytes, fs::perms perms) {
    // link() refuses an existing name, which rename() would silently replace.
    auto rc = viaTempFile(target, bytes, perms, {}, [&](const char* tmp) {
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
