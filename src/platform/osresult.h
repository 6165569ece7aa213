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

}  // namespace velmora::platform
