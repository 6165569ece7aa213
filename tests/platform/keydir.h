#pragma once
// Points the secret key folder (VELMORA_KEY_DIR) at a folder for one scope, so
// tests never touch the real user's key.

#include <cstdlib>
#include <filesystem>

namespace velmora::testing {

class ScopedKeyDir {
public:
    explicit ScopedKeyDir(const std::filesystem::path& dir) {
        ::setenv("VELMORA_KEY_DIR", dir.c_str(), 1);
    }
    ~ScopedKeyDir() { ::unsetenv("VELMORA_KEY_DIR"); }
    ScopedKeyDir(const ScopedKeyDir&) = delete;
    ScopedKeyDir& operator=(const ScopedKeyDir&) = delete;
};

}  // namespace velmora::testing
