#pragma once
// A fresh folder under the system's temporary folder, removed with everything
// in it when the scope ends. Plain C++, so the Windows platform tests use it.

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace velmora::testing {

class TempDir {
public:
    TempDir() {
        std::random_device rd;
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 16; ++attempt) {
            std::filesystem::path p = base / ("velmora-test-" + std::to_string(rd()));
            // create_directory is false for a folder that is there already.
            if (std::filesystem::create_directory(p)) {
                path_ = std::filesystem::canonical(p);
                return;
            }
        }
        throw std::runtime_error("no fresh temporary folder under " + base.string());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Writes `bytes` bytes into `rel` below the folder, making its folders.
    std::filesystem::path file(const std::filesystem::path& rel, std::size_t bytes) const {
        const std::filesystem::path p = path_ / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << std::string(bytes, 'x');
        return p;
    }

private:
    std::filesystem::path path_;
};

}  // namespace velmora::testing
