#pragma once
// Runs another program and waits for it: for the platform behaviour that only
// a second process shows. Plain C++, so the Windows platform tests use it.
// The program ends with the test, should the test end first (childjob.h).

#include "support/childjob.h"

#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace velmora::testing {

// The program's exit code; -1 when it could not be started or did not exit
// normally.
inline int runProgram(const std::filesystem::path& exe,
                      const std::vector<std::filesystem::path>& args) {
#ifdef _WIN32
    // Every argument quoted; a backslash run before a quote is doubled.
    auto quoted = [](const std::wstring& arg) {
        std::wstring out = L"\"";
        size_t slashes = 0;
        for (wchar_t c : arg) {
            if (c == L'\\') {
                ++slashes;
                continue;
            }
            out.append(c == L'"' ? 2 * slashes + 1 : slashes, L'\\');
            slashes = 0;
            out.push_back(c);
        }
        out.append(2 * slashes, L'\\');
        return out + L"\"";
    };
    std::wstring line = quoted(exe.wstring());
    for (const auto& a : args) line += L" " + quoted(a.wstring());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // Into the job before it runs a single instruction.
    const HANDLE job = childJob();
    if (!job || !CreateProcessW(exe.wstring().c_str(), line.data(), nullptr, nullptr, FALSE,
                                CREATE_SUSPENDED, nullptr, nullptr, &si, &pi)) {
        return -1;
    }
    if (!AssignProcessToJobObject(job, pi.hProcess)) {
        TerminateProcess(pi.hProcess, 1);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        return -1;
    }
    ResumeThread(pi.hThread);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    const bool got = GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return got ? static_cast<int>(code) : -1;
#else
    std::vector<std::string> strings{exe.native()};
    for (const auto& a : args) strings.push_back(a.native());
    std::vector<char*> argv;
    for (auto& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        endWithParent(parent);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
#endif
}

}  // namespace velmora::testing
