#ifdef _WIN32
#include "platform/winutil.h"

namespace velmora::platform {

std::string toUtf8(std::wstring_view text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

std::wstring fromUtf8(std::string_view text) {
    if (text.empty()) return {};
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string windowsErrorText(DWORD code) {
    return windowsErrorText(code, 0);
}

std::string windowsErrorText(DWORD code, DWORD language) {
    wchar_t* buf = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, language, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::wstring text = n > 0 && buf != nullptr ? std::wstring(buf, n) : std::wstring();
    if (buf != nullptr) LocalFree(buf);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
        text.pop_back();
    }
    if (text.empty()) return "Windows 错误 " + std::to_string(code);
    return toUtf8(text);
}

std::wstring longPathForm(const std::filesystem::path& p) {
    const std::wstring text = p.wstring();
    auto separator = [&](size_t i) { return text[i] == L'\\' || text[i] == L'/'; };
    // mingw's std::filesystem does not take \\server\share for absolute.
    const bool unc = text.size() > 2 && separator(0) && separator(1) && !separator(2);
    const bool drive = text.size() > 2 && text[1] == L':' && separator(2);
    if (text.size() < MAX_PATH || (!unc && !drive)) return text;
    if (text.starts_with(L"\\\\?\\") || text.starts_with(L"\\\\.\\")) return text;
    // Nor does its clean-up keep the two leading separators.
    if (unc) {
        const std::filesystem::path rest(text.substr(2));
        return L"\\\\?\\UNC\\" + rest.lexically_normal().make_preferred().wstring();
    }
    return L"\\\\?\\" + p.lexically_normal().make_preferred().wstring();
}

std::wstring findPattern(const std::filesystem::path& folder) {
    return longPathForm(folder / L"*");
}

}  // namespace velmora::platform

#endif
