#include "platform/paths.h"

#include <gtest/gtest.h>

namespace velmora::platform {
namespace {

TEST(PlatformPaths, ExecutableFolderHoldsThisTest) {
    const auto folder = executableFolder();
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->is_absolute());
    EXPECT_TRUE(std::filesystem::is_regular_file(*folder / "tst_platform")) << folder->string();
}

}  // namespace
}  // namespace velmora::platform
