#pragma once
// Results of the OS layer. It stays free of Qt, so its errors are plain UTF-8
// texts for the operator; callers turn them into core::Error.

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

namespace velmora::platform {

template <typename T>
using OsResult = std::expected<T, std::string>;
using OsStatus = std::expected<void, std::string>;

inline std::unexpected<std::string> osFail(std::string text) {
    return std::unexpected<std::string>(std::move(text));
}

// A path as UTF-8 for a message (on Linux its bytes as they are).
inline std::string pathText(const std::filesystem::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

inline std::string errnoText(int err) {
    return std::generic_category().message(err);
}

// The text of an error code for the operator, as UTF-8. On Windows the
// system's own wide text: std::error_code::message() makes a Windows error's
// text in the ANSI code page (GBK on a Chinese Windows), which then reads as
// garbage, and an errno of the C runtime (what mingw's std::filesystem mostly
// reports) would come in English; it is given as the Windows error it stands
// for.
std::string errorText(const std::error_code& ec);

}  // namespace velmora::platform
