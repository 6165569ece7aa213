#pragma once
// Where the program runs from.

#include <filesystem>
#include <optional>

namespace velmora::platform {

// The folder holding the running executable (Linux: /proc/self/exe, Windows:
// GetModuleFileNameW); nullopt when it cannot be determined.
std::optional<std::filesystem::path> executableFolder();

}  // namespace velmora::platform
