#pragma once
// Finds the platform tests' second program, built beside the test executable.

#include "platform/paths.h"

#include <filesystem>
#include <stdexcept>

namespace velmora::testing {

inline std::filesystem::path probeProgram() {
    const auto folder = platform::executableFolder();
    if (!folder) throw std::runtime_error("the test executable's folder is unknown");
#ifdef _WIN32
    return *folder / "platform_probe.exe";
#else
    return *folder / "platform_probe";
#endif
}

}  // namespace velmora::testing
