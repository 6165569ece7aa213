#pragma once
// Points the secret key folder (VELMORA_KEY_DIR) at a folder for one scope, so
// tests never touch the real user's key.

#include "support/scopedenv.h"

#include <filesystem>

namespace velmora::testing {

class ScopedKeyDir {
public:
    explicit ScopedKeyDir(const std::filesystem::path& dir)
        : env_("VELMORA_KEY_DIR", dir.string()) {}

private:
    ScopedEnv env_;
};

}  // namespace velmora::testing
