#pragma once
// Free space before a large write: the bytes the calling user may still
// write on a volume, after quotas and the blocks reserved for the system,
// which is what decides whether the write can finish.

#include "platform/osresult.h"

#include <cstdint>
#include <filesystem>
#include <functional>

namespace velmora::platform {

// `folder` must exist (Windows asks by folder, not by file).
OsResult<std::uint64_t> freeBytesForUser(const std::filesystem::path& folder);

// Tests stand in for the operating system (a full disk, a failing query); an
// empty function brings the real query back.
using FreeSpaceProbe = std::function<OsResult<std::uint64_t>(const std::filesystem::path&)>;
void setFreeSpaceProbeForTesting(FreeSpaceProbe probe);

}  // namespace velmora::platform
