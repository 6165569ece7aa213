#pragma once
// "name:kind:size" of each entry of a folder, in the listing's order.

#include "platform/dirlist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::platform {

inline std::vector<std::string> listed(const std::filesystem::path& dir) {
    auto list = listFolder(dir);
    EXPECT_TRUE(list) << list.error();
    std::vector<std::string> out;
    const char* kinds[] = {"file", "folder", "link"};
    for (const DirEntry& e : list.value_or(std::vector<DirEntry>{}))
        out.push_back(pathText(e.name) + ":" + kinds[int(e.kind)] + ":" + std::to_string(e.size));
    return out;
}

}  // namespace velmora::platform
