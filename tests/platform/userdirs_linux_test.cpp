#include "platform/userdirs.h"

#include "support/scopedenv.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

TEST(PlatformUserDirs, EmptyMeansUndefined) {
    testing::ScopedEnv empty("VELMORA_TEST_FOLDER", "");
    EXPECT_FALSE(envFolder("VELMORA_TEST_FOLDER"));
}

TEST(PlatformUserDirs, NoSystemFoldersOutsideWindows) {
    EXPECT_FALSE(systemTempFolder());
    EXPECT_FALSE(updateCacheFolder());
}

// The freedesktop Trash under XDG_DATA_HOME: what it holds goes, its layout
// and everything beside it stay.
TEST(PlatformUserDirs, EmptiesTheUsersTrash) {
    testing::TempDir data;
    data.file("Trash/files/old-folder/a.jpg", 5);
    data.file("Trash/info/old-folder.trashinfo", 12);
    const fs::path sentinel = data.file("keep.txt", 3);
    testing::ScopedEnv xdg("XDG_DATA_HOME", data.path().string());

    EXPECT_TRUE(emptyRecycleBin());
    EXPECT_TRUE(fs::is_empty(data.path() / "Trash/files"));
    EXPECT_TRUE(fs::is_empty(data.path() / "Trash/info"));
    EXPECT_TRUE(fs::exists(sentinel));

    fs::remove_all(data.path() / "Trash");
    EXPECT_FALSE(emptyRecycleBin()) << "no bin at all fails, as an empty bin does on Windows";
}

TEST(PlatformUserDirs, TrashUnderHomeWithoutXdg) {
    testing::TempDir home;
    home.file(".local/share/Trash/files/x", 1);
    testing::ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
    testing::ScopedEnv h("HOME", home.path().string());
    EXPECT_TRUE(emptyRecycleBin());
    EXPECT_TRUE(fs::is_empty(home.path() / ".local/share/Trash/files"));
}

}  // namespace
}  // namespace velmora::platform
