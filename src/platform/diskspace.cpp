#include "platform/diskspace.h"

#include <mutex>
#include <string>

#ifdef _WIN32
#include "platform/winutil.h"
#else
#include <sys/statvfs.h>

#include <cerrno>
#endif

namespace velmora::platform {

namespace {

std::mutex probeMutex;
FreeSpaceProbe testProbe;

std::string failedOn(const std::filesystem::path& folder, const std::string& why) {
    return "查询磁盘空间 " + pathText(folder) + " 失败: " + why;
}

OsResult<std::uint64_t> askSystem(const std::filesystem::path& folder) {
#ifdef _WIN32
    ULARGE_INTEGER forCaller{}, total{}, totalFree{};
    if (!GetDiskFreeSpaceExW(folder.wstring().c_str(), &forCaller, &total, &totalFree))
        return osFail(failedOn(folder, windowsErrorText(GetLastError())));
    return std::uint64_t(forCaller.QuadPart);
#else
    struct statvfs st {};
    if (::statvfs(folder.c_str(), &st) != 0) return osFail(failedOn(folder, errnoText(errno)));
    // f_bavail excludes the root-reserved blocks, as the caller is not root.
    return std::uint64_t(st.f_bavail) * std::uint64_t(st.f_frsize);
#endif
}

}  // namespace

OsResult<std::uint64_t> freeBytesForUser(const std::filesystem::path& folder) {
    FreeSpaceProbe probe;
    {
        std::lock_guard lock(probeMutex);
        probe = testProbe;
    }
    return probe ? probe(folder) : askSystem(folder);
}

void setFreeSpaceProbeForTesting(FreeSpaceProbe probe) {
    std::lock_guard lock(probeMutex);
    testProbe = std::move(probe);
}

}  // namespace velmora::platform
