#include "platform/atomicfile.h"

#include <algorithm>
#include <iterator>
#include <span>
#include <string>
#include <variant>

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
constexpr size_t copyChunk = size_t(1) << 20;
// Pieces up to this size are gathered before they are written, so that many
// small ones cost few system calls; larger ones go out as they are.
constexpr size_t smallPiece = size_t(64) << 10;

constexpr const char* changedText = "文件在读取后已被改动";

// Writes `pieces` one after the other through `writeAll(bytes)`,
// `copyRange(range)` and `readAt(offset, buffer, length)` (the bytes read,
// fewer only at the source's end). A small range is taken from a window of
// the source read ahead and gathered with the bytes around it: a file whose
// records are each a range of their own (a layout other than ours) then costs
// a read per window, not a copy and a write per record. A range the source no
// longer holds whole (it shrank after its stamp was checked) fails the call,
// rather than cut the new file short.
template <typename WriteAll, typename CopyRange, typename ReadAt>
OsStatus writePieces(std::span<const Piece> pieces, const fs::path& source, WriteAll&& writeAll,
                     CopyRange&& copyRange, ReadAt&& readAt) {
    std::string gathered;
    auto flush = [&]() -> OsStatus {
        if (gathered.empty()) return {};
        auto st = writeAll(gathered);
        gathered.clear();
        return st;
    };
    auto gather = [&](std::string_view bytes) -> OsStatus {
        if (gathered.size() + bytes.size() > copyChunk) {
            if (auto st = flush(); !st) return st;
        }
        if (gathered.empty()) gathered.reserve(copyChunk);
        gathered += bytes;
        return {};
    };
    std::string window;
    std::uint64_t windowAt = 0;
    auto fromWindow = [&](SourceRange r) -> OsResult<std::string_view> {
        if (r.offset < windowAt || r.offset - windowAt + r.length > window.size()) {
            window.resize(copyChunk);
            auto got = readAt(r.offset, window.data(), window.size());
            if (!got) return std::unexpected(got.error());
            window.resize(*got);
            windowAt = r.offset;
            if (*got < r.length) return osFail(failedOn("读取文件", source, changedText));
        }
        return std::string_view(window).substr(size_t(r.offset - windowAt), size_t(r.length));
    };
    for (const Piece& piece : pieces) {
        if (const auto* range = std::get_if<SourceRange>(&piece)) {
            if (range->length <= smallPiece) {
                auto bytes = fromWindow(*range);
                if (!bytes) return std::unexpected(bytes.error());
                if (auto st = gather(*bytes); !st) return st;
                continue;
            }
            if (auto st = flush(); !st) return st;
            auto copied = copyRange(*range);
            if (!copied) return std::unexpected(copied.error());
            if (*copied != range->length) return osFail(failedOn("读取文件", source, changedText));
            continue;
        }
        const std::string_view bytes = std::get<std::string_view>(piece);
        if (bytes.size() > smallPiece) {
            if (auto st = flush(); !st) return st;
            if (auto st = writeAll(bytes); !st) return st;
            continue;
        }
        if (auto st = gather(bytes); !st) return st;
    }
    return flush();
}

bool hasRanges(std::span<const Piece> pieces) {
    return std::any_of(pieces.begin(), pieces.end(),
                       [](const Piece& p) { return std::holds_alternative<SourceRange>(p); });
}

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

OsStatus writeAll(HANDLE h, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(h, bytes.data(), chunk, &written, nullptr))
            return osFail(windowsErrorText(GetLastError()));
        bytes.remove_prefix(written);
    }
    return {};
}

// Fills the open temporary file.
using Fill = std::function<OsStatus(HANDLE)>;

HANDLE openSource(const fs::path& source) {
    return CreateFileW(longPathForm(source).c_str(), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

FileStamp stampOf(const BY_HANDLE_FILE_INFORMATION& info) {
    FileStamp s;
    s.size = (std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    s.modified = (std::int64_t(info.ftLastWriteTime.dwHighDateTime) << 32) |
                 info.ftLastWriteTime.dwLowDateTime;
    return s;
}

// `range` of `in` (to its end when the range goes beyond it) into `out`;
// gives the bytes copied.
OsResult<std::uint64_t> copyRange(HANDLE in, HANDLE out, const fs::path& source,
                                  SourceRange range) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(range.offset);
    if (!SetFilePointerEx(in, at, nullptr, FILE_BEGIN))
        return osFail(failedOn("读取文件", source, windowsErrorText(GetLastError())));
    std::string buf(static_cast<size_t>(std::min<std::uint64_t>(copyChunk, range.length)), '\0');
    std::uint64_t left = range.length;
    while (left > 0) {
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::uint64_t>(buf.size(), left));
        if (!ReadFile(in, buf.data(), want, &got, nullptr))
            return osFail(failedOn("读取文件", source, windowsErrorText(GetLastError())));
        if (got == 0) break;
        if (auto st = writeAll(out, std::string_view(buf.data(), got)); !st)
            return std::unexpected(st.error());
        left -= got;
    }
    return range.length - left;
}

// Up to `length` bytes of `in` from `offset`; fewer only at its end.
OsResult<size_t> readAt(HANDLE in, const fs::path& source, std::uint64_t offset, char* into,
                        size_t length) {
    size_t done = 0;
    while (done < length) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset + done);
        at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
        const DWORD want = static_cast<DWORD>(std::min<size_t>(length - done, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(in, into + done, want, &got, &at)) {
            const DWORD err = GetLastError();
            if (err == ERROR_HANDLE_EOF) break;
            return osFail(failedOn("读取文件", source, windowsErrorText(err)));
        }
        if (got == 0) break;
        done += got;
    }
    return done;
}

OsStatus copyInto(HANDLE out, const fs::path& source) {
    const HANDLE in = openSource(source);
    if (in == INVALID_HANDLE_VALUE)
        return osFail(failedOn("读取文件", source, windowsErrorText(GetLastError())));
    auto copied = copyRange(in, out, source, {0, ~std::uint64_t(0)});
    CloseHandle(in);
    if (!copied) return std::unexpected(copied.error());
    return {};
}

OsStatus writeInto(HANDLE out, std::span<const Piece> pieces, const fs::path& source,
                   const FileStamp& stamp) {
    HANDLE in = INVALID_HANDLE_VALUE;
    if (hasRanges(pieces)) {
        in = openSource(source);
        if (in == INVALID_HANDLE_VALUE)
            return osFail(failedOn("读取文件", source, windowsErrorText(GetLastError())));
        BY_HANDLE_FILE_INFORMATION info{};
        if (!GetFileInformationByHandle(in, &info) || !(stampOf(info) == stamp)) {
            CloseHandle(in);
            return osFail(failedOn("读取文件", source, changedText));
        }
    }
    OsStatus st = writePieces(
        pieces, source, [out](std::string_view b) { return writeAll(out, b); },
        [&](SourceRange r) { return copyRange(in, out, source, r); },
        [&](std::uint64_t offset, char* into, size_t length) {
            return readAt(in, source, offset, into, length);
        });
    if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
    return st;
}

OsResult<DWORD> viaTempFile(const fs::path& target, const Fill& fill, const ReplaceOptions& options,
                            const Publish& publish) {
    std::wstring tmp;
    std::string error;
    const HANDLE h = createTempFile(target, options.tempName, tmp, error);
    if (h == INVALID_HANDLE_VALUE) return osFail(error);
    OsStatus filled = fill(h);
    if (filled && !FlushFileBuffers(h)) filled = osFail(windowsErrorText(GetLastError()));
    if (!CloseHandle(h) && filled) filled = osFail(windowsErrorText(GetLastError()));
    if (!filled) {
        DeleteFileW(tmp.c_str());
        return osFail(failedOn("写入文件", tmp, filled.error()));
    }
    if (options.beforeReplace) options.beforeReplace();
    const DWORD rc = publish(tmp);
    if (rc != 0) DeleteFileW(tmp.c_str());
    return rc;
}

// How Windows refuses to move a file over one another program holds open.
bool refusedAsHeld(DWORD err) {
    return err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION ||
           err == ERROR_ACCESS_DENIED;
}

// Antivirus suites open a file just written to scan it, and backup or sync
// tools hold one for a moment: Windows then refuses to move the temporary file
// over the target with a sharing, lock or access error. Such a refusal is
// tried again for about a second before it counts; the old file stays whole
// either way. Gives the GetLastError code, 0 on success.
DWORD moveIntoPlace(const std::wstring& tmp, const std::wstring& dest, DWORD flags) {
    constexpr DWORD waitsMs[] = {50, 100, 150, 200, 250, 250};
    for (size_t attempt = 0;; ++attempt) {
        if (MoveFileExW(tmp.c_str(), dest.c_str(), flags)) return 0;
        const DWORD err = GetLastError();
        if (!refusedAsHeld(err) || attempt == std::size(waitsMs)) return err;
        Sleep(waitsMs[attempt]);
    }
}

// Whether another program still has the file open without sharing its
// deletion. Windows then says only "access denied", which reads as a matter
// of permissions: the message says what helps instead.
constexpr const char* heldText = "文件正被其他程序打开，请关闭该程序后再试";

bool heldOpenElsewhere(const std::wstring& file) {
    const HANDLE h =
        CreateFileW(file.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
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

// Fills the open temporary file.
using Fill = std::function<OsStatus(int fd)>;

FileStamp stampOf(const struct stat& st) {
    FileStamp s;
    s.size = static_cast<std::uint64_t>(st.st_size);
    s.modified = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return s;
}

// `range` of `in` (to its end when the range goes beyond it) into `out`: in
// the kernel where the file system can (no pass through this process's
// memory), else through a buffer. Gives the bytes copied.
OsResult<std::uint64_t> copyRange(int in, int out, const fs::path& source, SourceRange range) {
    off_t at = static_cast<off_t>(range.offset);
    bool inKernel = true;
    std::string buf;
    std::uint64_t left = range.length;
    while (left > 0) {
        const size_t want = static_cast<size_t>(std::min<std::uint64_t>(left, copyChunk));
        ssize_t n = 0;
        if (inKernel) {
            n = ::copy_file_range(in, &at, out, nullptr, want, 0);
            if (n < 0 &&
                (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                inKernel = false;
                continue;
            }
        } else {
            if (buf.empty()) buf.resize(copyChunk);
            n = ::pread(in, buf.data(), want, at);
            if (n > 0) {
                if (auto st = writeAll(out, std::string_view(buf.data(), size_t(n))); !st)
                    return std::unexpected(st.error());
                at += n;
            }
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            return osFail(failedOn("复制文件", source, errnoText(errno)));
        }
        if (n == 0) break;
        left -= static_cast<std::uint64_t>(n);
    }
    return range.length - left;
}

// Up to `length` bytes of `in` from `offset`; fewer only at its end.
OsResult<size_t> readAt(int in, const fs::path& source, std::uint64_t offset, char* into,
                        size_t length) {
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(in, into + done, length - done, off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return osFail(failedOn("读取文件", source, errnoText(errno)));
        }
        if (n == 0) break;
        done += size_t(n);
    }
    return done;
}

OsStatus copyInto(int out, const fs::path& source) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return osFail(failedOn("读取文件", source, errnoText(errno)));
    auto copied = copyRange(in, out, source, {0, ~std::uint64_t(0)});
    ::close(in);
    if (!copied) return std::unexpected(copied.error());
    return {};
}

OsStatus writeInto(int out, std::span<const Piece> pieces, const fs::path& source,
                   const FileStamp& stamp) {
    int in = -1;
    if (hasRanges(pieces)) {
        in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) return osFail(failedOn("读取文件", source, errnoText(errno)));
        struct stat st {};
        if (::fstat(in, &st) != 0 || !(stampOf(st) == stamp)) {
            ::close(in);
            return osFail(failedOn("读取文件", source, changedText));
        }
    }
    OsStatus st = writePieces(
        pieces, source, [out](std::string_view b) { return writeAll(out, b); },
        [&](SourceRange r) { return copyRange(in, out, source, r); },
        [&](std::uint64_t offset, char* into, size_t length) {
            return readAt(in, source, offset, into, length);
        });
    if (in >= 0) ::close(in);
    return st;
}

OsResult<int> viaTempFile(const fs::path& target, const Fill& fill, fs::perms perms,
                          const ReplaceOptions& options, const Publish& publish) {
    std::string name;
    auto fd = createTempFile(target, options.tempName, name);
    if (!fd) return std::unexpected(fd.error());
    if (*fd < 0) return osFail(failedOn("创建临时文件", name, errnoText(errno)));
    OsStatus written = fill(*fd);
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

namespace {

OsStatus replaceVia(const fs::path& target, const Fill& fill, const ReplaceOptions& options) {
    const std::wstring dest = longPathForm(target);
    if (isReadOnly(dest)) return osFail(failedOn("替换文件", target, readOnlyText));
    auto rc = viaTempFile(target, fill, options, [&](const std::wstring& tmp) {
        return moveIntoPlace(tmp, dest, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    });
    if (!rc) return std::unexpected(rc.error());
    if (*rc == 0) return {};
    std::string why = windowsErrorText(*rc);
    if (refusedAsHeld(*rc) && heldOpenElsewhere(dest))
        why = std::string(heldText) + "（" + why + "）";
    return osFail(failedOn("替换文件", target, why));
}

}  // namespace

OsStatus writeFileAtomic(const fs::path& target, std::span<const Piece> pieces,
                         const fs::path& source, const FileStamp& stamp, fs::perms,
                         const ReplaceOptions& options) {
    return replaceVia(
        target, [&](HANDLE h) { return writeInto(h, pieces, source, stamp); }, options);
}

OsResult<FileStamp> fileStamp(const fs::path& file) {
    const HANDLE h = openSource(file);
    if (h == INVALID_HANDLE_VALUE)
        return osFail(failedOn("读取文件", file, windowsErrorText(GetLastError())));
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = GetFileInformationByHandle(h, &info);
    const DWORD err = ok ? 0 : GetLastError();
    CloseHandle(h);
    if (!ok) return osFail(failedOn("读取文件", file, windowsErrorText(err)));
    return stampOf(info);
}

OsStatus copyFileAtomic(const fs::path& source, const fs::path& target, fs::perms,
                        const ReplaceOptions& options) {
    return replaceVia(
        target, [&](HANDLE h) { return copyInto(h, source); }, options);
}

OsResult<bool> createFileAtomic(const fs::path& target, std::string_view bytes, fs::perms) {
    const std::wstring dest = longPathForm(target);
    auto fill = [bytes](HANDLE h) { return writeAll(h, bytes); };
    auto rc = viaTempFile(target, fill, {}, [&](const std::wstring& tmp) {
        return moveIntoPlace(tmp, dest, MOVEFILE_WRITE_THROUGH);
    });
    if (!rc) return std::unexpected(rc.error());
    if (*rc == ERROR_ALREADY_EXISTS || *rc == ERROR_FILE_EXISTS) return false;
    if (*rc != 0) return osFail(failedOn("创建文件", target, windowsErrorText(*rc)));
    return true;
}

#else

namespace {

OsStatus replaceVia(const fs::path& target, const Fill& fill, fs::perms perms,
                    const ReplaceOptions& options) {
    if (isReadOnly(target)) return osFail(failedOn("替换文件", target, readOnlyText));
    auto rc = viaTempFile(target, fill, perms, options, [&](const char* tmp) {
        return ::rename(tmp, target.c_str()) == 0 ? 0 : errno;
    });
    if (!rc) return std::unexpected(rc.error());
    if (*rc != 0) return osFail(failedOn("替换文件", target, errnoText(*rc)));
    return {};
}

}  // namespace

OsStatus writeFileAtomic(const fs::path& target, std::span<const Piece> pieces,
                         const fs::path& source, const FileStamp& stamp, fs::perms perms,
                         const ReplaceOptions& options) {
    return replaceVia(
        target, [&](int fd) { return writeInto(fd, pieces, source, stamp); }, perms, options);
}

OsResult<FileStamp> fileStamp(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return osFail(failedOn("读取文件", file, errnoText(errno)));
    return stampOf(st);
}

OsStatus copyFileAtomic(const fs::path& source, const fs::path& target, fs::perms perms,
                        const ReplaceOptions& options) {
    return replaceVia(
        target, [&](int fd) { return copyInto(fd, source); }, perms, options);
}

OsResult<bool> createFileAtomic(const fs::path& target, std::string_view bytes, fs::perms perms) {
    // link() refuses an existing name, which rename() would silently replace.
    auto fill = [bytes](int fd) { return writeAll(fd, bytes); };
    auto rc = viaTempFile(target, fill, perms, {}, [&](const char* tmp) {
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

OsStatus writeFileAtomic(const fs::path& target, std::string_view bytes, fs::perms perms,
                         const ReplaceOptions& options) {
    const Piece piece = bytes;
    return writeFileAtomic(target, std::span<const Piece>(&piece, 1), {}, {}, perms, options);
}

}  // namespace velmora::platform
