#pragma once
// Helpers of the Windows parts of the OS layer.
#ifdef _WIN32

#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::platform {

std::string toUtf8(std::wstring_view text);
std::wstring fromUtf8(std::string_view text);
// The system's text for a GetLastError code, as UTF-8, in the user's
// language; "Windows 错误 <code>" when the system has none.
std::string windowsErrorText(DWORD code);
// The same in `language` (a LANGID).
std::string windowsErrorText(DWORD code, DWORD language);

// The path as the wide-character file calls take it. Plain paths stop at
// MAX_PATH; an absolute one that long gets the "\\?\" form, which reaches
// 32767 characters but skips Windows' own clean-up of "." and "..", so that is
// done here first. Shorter and relative paths stay as they are.
std::wstring longPathForm(const std::filesystem::path& p);
// The FindFirstFileW pattern of every entry of `folder`, in that form once the
// pattern itself reaches MAX_PATH (the folder alone may still be shorter).
std::wstring findPattern(const std::filesystem::path& folder);

}  // namespace velmora::platform

#endif
