#include "platform/userdirs.h"

#include "platform/removal.h"

#include <cstdlib>

#ifdef _WIN32
#include "platform/winutil.h"

#include <shellapi.h>
#endif

namespace velmora::platform {

namespace fs = std::filesystem;

#ifdef _WIN32

std::optional<fs::path> envFolder(const std::string& name) {
    const std::wstring wide(name.begin(), name.end());  // variable names are ASCII
    const wchar_t* value = _wgetenv(wide.c_str());
    if (value == nullptr || *value == L'\0') return std::nullopt;
    return fs::path(value);
}

std::optional<fs::path> homeFolder() {
    return envFolder("USERPROFILE");
}

std::optional<fs::path> systemTempFolder() {
    return fs::path(L"C:\\Windows\\Temp");
}

std::optional<fs::path> updateCacheFolder() {
    return fs::path(L"C:\\Windows\\SoftwareDistribution\\Download");
}

OsStatus emptyRecycleBin() {
    // Looked up by name, as the shell exports it; no import library needed.
    using EmptyBin = HRESULT(WINAPI*)(HWND, LPCWSTR, DWORD);
    HMODULE shell = LoadLibraryW(L"shell32.dll");
    if (shell == nullptr)
        return osFail("加载 shell32.dll 失败: " + windowsErrorText(GetLastError()));
    auto fn = reinterpret_cast<EmptyBin>(
        reinterpret_cast<void*>(GetProcAddress(shell, "SHEmptyRecycleBinW")));
    if (fn == nullptr) {
        const std::string why = windowsErrorText(GetLastError());
        FreeLibrary(shell);
        return osFail("找不到 SHEmptyRecycleBinW: " + why);
    }
    const HRESULT hr =
        fn(nullptr, nullptr, SHERB_NOCONFIRMATION | SHERB_NOPROGRESSUI | SHERB_NOSOUND);
    FreeLibrary(shell);
    if (hr != S_OK) return osFail("SHEmptyRecycleBinW 返回 " + std::to_string(hr));
    return {};
}

#else

std::optional<fs::path> envFolder(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr || *value == '\0') return std::nullopt;
    return fs::path(value);
}

std::optional<fs::path> homeFolder() {
    return envFolder("HOME");
}

std::optional<fs::path> systemTempFolder() {
    return std::nullopt;
}

std::optional<fs::path> updateCacheFolder() {
    return std::nullopt;
}

OsStatus emptyRecycleBin() {
    std::optional<fs::path> data = envFolder("XDG_DATA_HOME");
    if (!data) {
        const auto home = homeFolder();
        if (!home) return osFail("找不到回收站：HOME 未定义");
        data = *home / ".local" / "share";
    }
    const fs::path trash = *data / "Trash";
    const auto kind = entryKind(trash);
    if (!kind) return std::unexpected(kind.error());
    if (*kind != EntryKind::Folder) return osFail("回收站 " + pathText(trash) + " 不存在");
    // The bin's own layout stays: only what it holds goes.
    OsStatus first;
    for (const char* part : {"files", "info", "expunged"}) {
        const fs::path sub = trash / part;
        const auto k = entryKind(sub);
        if (k && *k == EntryKind::Folder) {
            const OsStatus st = removeDirContents(sub);
            if (first && !st) first = st;
        }
    }
    return first;
}

#endif

}  // namespace velmora::platform
