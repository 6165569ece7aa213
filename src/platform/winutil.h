#pragma once
// Helpers of the Windows parts of the OS layer.
#ifdef _WIN32

#include <windows.h>

#include <string>
#include <string_view>

namespace velmora::platform {

std::string toUtf8(std::wstring_view text);
// The system's text for a GetLastError code, as UTF-8.
std::string windowsErrorText(DWORD code);

}  // namespace velmora::platform

#endif
