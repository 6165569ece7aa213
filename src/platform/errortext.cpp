#include "platform/osresult.h"

#ifdef _WIN32
#include "platform/winutil.h"

#include <cerrno>
#endif

namespace velmora::platform {

#ifdef _WIN32

namespace {

// The Windows error the C runtime made an errno from, where one stands for it.
DWORD windowsErrorOf(int err) {
    switch (err) {
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case EACCES:
        case EPERM:
            return ERROR_ACCESS_DENIED;
        case EEXIST:
            return ERROR_ALREADY_EXISTS;
        case ENOTDIR:
            return ERROR_DIRECTORY;
        case ENOTEMPTY:
            return ERROR_DIR_NOT_EMPTY;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case ENOSPC:
            return ERROR_DISK_FULL;
        case EROFS:
            return ERROR_WRITE_PROTECT;
        case EBUSY:
            return ERROR_BUSY;
        case EMFILE:
            return ERROR_TOO_MANY_OPEN_FILES;
        case EXDEV:
            return ERROR_NOT_SAME_DEVICE;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case EINVAL:
            return ERROR_INVALID_PARAMETER;
        default:
            return ERROR_SUCCESS;
    }
}

}  // namespace

std::string errorText(const std::error_code& ec) {
    if (ec.category() == std::system_category()) return windowsErrorText(DWORD(ec.value()));
    if (ec.category() == std::generic_category()) {
        if (const DWORD code = windowsErrorOf(ec.value()); code != ERROR_SUCCESS)
            return windowsErrorText(code);
    }
    // The C runtime's and the library's own texts: ASCII, so never garbled.
    return ec.message();
}

#else

std::string errorText(const std::error_code& ec) {
    return ec.message();
}

#endif

}  // namespace velmora::platform
