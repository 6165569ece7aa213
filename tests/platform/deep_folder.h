#pragma once
// A chain of folders whose path passes Windows' old limit of 260 characters,
// made below `base` and removed one by one, deepest first, with the files a
// test names: the recursive removal of mingw's std::filesystem lists the
// wrong folder past 260 characters (under Wine it emptied the working folder),
// so it must never meet such a tree, even when the test failed.

#include <filesystem>
#include <system_error>
#include <vector>

namespace velmora::platform {

class DeepFolder {
public:
    DeepFolder(const std::filesystem::path& base, std::vector<std::filesystem::path> files)
        : files_(std::move(files)) {
        std::filesystem::path p = base / u8"门店 照片";
        chain_.push_back(p);
        while (p.native().size() <= 300) chain_.push_back(p /= u8"很长的文件夹名称 long folder");
        std::filesystem::create_directories(p);
    }
    ~DeepFolder() {
        std::error_code ec;
        for (auto it = chain_.rbegin(); it != chain_.rend(); ++it) {
            for (const auto& f : files_) std::filesystem::remove(*it / f, ec);
            std::filesystem::remove(*it, ec);
        }
    }
    DeepFolder(const DeepFolder&) = delete;
    DeepFolder& operator=(const DeepFolder&) = delete;

    // The first folder below the base, then each one below it.
    const std::vector<std::filesystem::path>& chain() const { return chain_; }
    const std::filesystem::path& path() const { return chain_.back(); }

private:
    std::vector<std::filesystem::path> files_;
    std::vector<std::filesystem::path> chain_;
};

}  // namespace velmora::platform
