#include "platform/diskspace.h"

#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
using velmora::testing::TempDir;

class DiskSpaceTest : public ::testing::Test {
protected:
    void TearDown() override { setFreeSpaceProbeForTesting({}); }
    TempDir tmp_;
};

TEST_F(DiskSpaceTest, AsksTheVolumeOfTheFolder) {
    auto free = freeBytesForUser(tmp_.path());
    ASSERT_TRUE(free) << free.error();
    const fs::space_info space = fs::space(tmp_.path());
    EXPECT_GT(*free, 0u);
    EXPECT_LE(*free, space.capacity);
    // Both read the same counter; other writers on the machine move it a little.
    const std::uintmax_t slack = std::uintmax_t(256) << 20;
    EXPECT_LE(*free, space.available + slack);
    EXPECT_GE(*free + slack, space.available);
}

TEST_F(DiskSpaceTest, MissingFolderIsAnErrorNamingIt) {
    const fs::path missing = tmp_.path() / u8"照片 目录";
    auto free = freeBytesForUser(missing);
    ASSERT_FALSE(free);
    EXPECT_NE(free.error().find(pathText(missing)), std::string::npos) << free.error();
}

TEST_F(DiskSpaceTest, TestsCanStandInForTheSystem) {
    fs::path asked;
    setFreeSpaceProbeForTesting([&](const fs::path& p) -> OsResult<std::uint64_t> {
        asked = p;
        return 4096;
    });
    EXPECT_EQ(freeBytesForUser(tmp_.path()).value_or(0), 4096u);
    EXPECT_EQ(asked, tmp_.path());

    setFreeSpaceProbeForTesting(
        [](const fs::path&) -> OsResult<std::uint64_t> { return osFail("设备未就绪"); });
    EXPECT_EQ(freeBytesForUser(tmp_.path()).error(), "设备未就绪");

    setFreeSpaceProbeForTesting({});
    EXPECT_NE(freeBytesForUser(tmp_.path()).value_or(4096), 4096u);
}

}  // namespace
}  // namespace velmora::platform
