#pragma once
// The top-level windows of another process, found as an operator sees them on
// the screen: for the Windows tests that start the program and answer or drive
// its windows. Qt's widgets are no windows of their own, so a program's window
// and its boxes are what EnumWindows lists.

#ifdef _WIN32
#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace velmora::testing {

inline std::wstring windowClass(HWND w) {
    wchar_t name[256] = {};
    GetClassNameW(w, name, 256);
    return name;
}

inline std::wstring windowTitle(HWND w) {
    std::wstring title(static_cast<size_t>(GetWindowTextLengthW(w)) + 1, L'\0');
    title.resize(static_cast<size_t>(GetWindowTextW(w, title.data(), int(title.size()))));
    return title;
}

// The first top-level window of process `pid` that `wanted` accepts, looked
// for until `timeout` has passed; nullptr when none showed.
inline HWND waitForWindowOf(DWORD pid, const std::function<bool(HWND)>& wanted,
                            std::chrono::milliseconds timeout) {
    struct Search {
        DWORD pid;
        const std::function<bool(HWND)>& wanted;
        HWND found = nullptr;
    } search{pid, wanted};
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        EnumWindows(
            [](HWND w, LPARAM arg) -> BOOL {
                auto* s = reinterpret_cast<Search*>(arg);
                DWORD owner = 0;
                GetWindowThreadProcessId(w, &owner);
                if (owner != s->pid || !s->wanted(w)) return TRUE;
                s->found = w;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        if (search.found || std::chrono::steady_clock::now() >= until) return search.found;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace velmora::testing
#endif
