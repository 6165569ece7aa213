#include "platform/folderpicker.h"

#ifdef _WIN32
#include "platform/winutil.h"

#include <shlobj.h>
#endif

namespace velmora::platform {

OsStatus checkDialogTitle(std::string_view title) {
    if (title.find('\0') != std::string_view::npos) return osFail("标题含有 NUL 字符");
    return {};
}

#ifdef _WIN32

namespace {

using BrowseFn = PIDLIST_ABSOLUTE(WINAPI*)(LPBROWSEINFOW);
using PathFn = BOOL(WINAPI*)(PCIDLIST_ABSOLUTE, LPWSTR);

struct ShellCalls {
    BrowseFn browse = nullptr;
    PathFn path = nullptr;
    std::string error;
};

// Once per process; the library stays loaded for the program's life.
const ShellCalls& shellCalls() {
    static const ShellCalls calls = [] {
        ShellCalls c;
        HMODULE shell = LoadLibraryW(L"shell32.dll");
        if (shell == nullptr) {
            c.error = "加载 shell32.dll 失败: " + windowsErrorText(GetLastError());
            return c;
        }
        c.browse = reinterpret_cast<BrowseFn>(
            reinterpret_cast<void*>(GetProcAddress(shell, "SHBrowseForFolderW")));
        c.path = reinterpret_cast<PathFn>(
            reinterpret_cast<void*>(GetProcAddress(shell, "SHGetPathFromIDListW")));
        if (c.browse == nullptr || c.path == nullptr) {
            c.error = "shell32.dll 缺少文件夹对话框: " + windowsErrorText(GetLastError());
        }
        return c;
    }();
    return calls;
}

}  // namespace

OsResult<std::filesystem::path> browseFolder(void* ownerWindow, std::string_view title) {
    if (auto ok = checkDialogTitle(title); !ok) return std::unexpected(ok.error());
    const std::wstring wideTitle = fromUtf8(title);
    const ShellCalls& shell = shellCalls();
    if (!shell.error.empty()) return osFail(shell.error);

    constexpr UINT kOnlyFileSystemFolders = 0x1, kNewDialogStyle = 0x40;
    wchar_t displayName[MAX_PATH] = {};
    BROWSEINFOW info{};
    info.hwndOwner = static_cast<HWND>(ownerWindow);
    info.pszDisplayName = displayName;
    info.lpszTitle = wideTitle.c_str();
    info.ulFlags = kOnlyFileSystemFolders | kNewDialogStyle;
    PIDLIST_ABSOLUTE item = shell.browse(&info);
    if (item == nullptr) return std::filesystem::path();
    wchar_t chosen[MAX_PATH] = {};
    const BOOL got = shell.path(item, chosen);
    CoTaskMemFree(item);
    return got ? std::filesystem::path(chosen) : std::filesystem::path();
}

#endif

}  // namespace velmora::platform
