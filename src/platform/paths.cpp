#include "platform/paths.h"

#ifdef _WIN32
#include <windows.h>

#include <string>
#endif

#include <system_error>

namespace velmora::platform {

#ifdef _WIN32

std::optional<std::filesystem::path> executableFolder() {
    // MAX_PATH is no limit for long paths: grow until the name fits.
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return std::nullopt;
        if (n < buf.size()) {
            buf.resize(n);
            break;
        }
        if (buf.size() >= 32768) return std::nullopt;
        buf.resize(buf.size() * 2);
    }
    std::filesystem::path folder = std::filesystem::path(buf).parent_path();
    if (folder.empty()) return std::nullopt;
    return folder;
}

#else

std::optional<std::filesystem::path> executableFolder() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.is_absolute()) return std::nullopt;
    // A replaced binary reads as "<path> (deleted)"; its folder is still right.
    std::filesystem::path folder = exe.parent_path();
    if (folder.empty()) return std::nullopt;
    return folder;
}

#endif

}  // namespace velmora::platform
