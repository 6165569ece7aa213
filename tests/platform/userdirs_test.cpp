#include "platform/userdirs.h"

#include "support/scopedenv.h"

#include <gtest/gtest.h>

namespace velmora::platform {
namespace {

TEST(PlatformUserDirs, EnvironmentFolderUnsetOrEmptyIsUndefined) {
    {
        testing::ScopedEnv unset("VELMORA_TEST_FOLDER", std::nullopt);
        EXPECT_FALSE(envFolder("VELMORA_TEST_FOLDER"));
    }
    {
        testing::ScopedEnv set("VELMORA_TEST_FOLDER", "D:\\photo temp");
        ASSERT_TRUE(envFolder("VELMORA_TEST_FOLDER"));
        EXPECT_EQ(*envFolder("VELMORA_TEST_FOLDER"), std::filesystem::path("D:\\photo temp"));
    }
}

}  // namespace
}  // namespace velmora::platform
