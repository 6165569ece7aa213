#include "deep_folder.h"
#include "dirlist_listing.h"
#include "support/tempdir.h"

#include <fstream>

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
using velmora::testing::TempDir;

TEST(DirListTest, KindsAndSizesInByteOrder) {
    TempDir tmp;
    std::ofstream(tmp.path() / "b.jpg", std::ios::binary) << "abc";
    std::ofstream(tmp.path() / "Z.jpg", std::ios::binary) << "";  // Windows names ignore case
    fs::create_directory(tmp.path() / "a");
    // "é" (U+00E9) sorts after every ASCII name in UTF-8 bytes, "照" after it.
    std::ofstream(tmp.path() / fs::path(u8"\u7167.jpg"), std::ios::binary) << "1";
    std::ofstream(tmp.path() / fs::path(u8"\u00e9.jpg"), std::ios::binary) << "12345";

    EXPECT_EQ(listed(tmp.path()),
              (std::vector<std::string>{"Z.jpg:file:0", "a:folder:0", "b.jpg:file:3",
                                        "\xc3\xa9.jpg:file:5", "\xe7\x85\xa7.jpg:file:1"}));
}

TEST(DirListTest, UnreadableFolderIsAnErrorNamingIt) {
    TempDir tmp;
    const fs::path missing = tmp.path() / "gone";
    auto list = listFolder(missing);
    ASSERT_FALSE(list);
    EXPECT_NE(list.error().find(pathText(missing)), std::string::npos) << list.error();
}

// Customer and order folders with long Chinese names nest past Windows' old
// 260-character limit; what they hold is listed all the same.
TEST(DirListTest, FoldersBeyondTheOldWindowsLimitAreListed) {
    TempDir tmp;
    const fs::path photo = u8"照片 0013.jpg";
    const DeepFolder made(tmp.path(), {"Original_0012.jpg", photo});
    std::ofstream(made.path() / "Original_0012.jpg", std::ios::binary) << "abc";
    std::ofstream(made.path() / photo, std::ios::binary) << "12345";

    EXPECT_EQ(listed(made.path()),
              (std::vector<std::string>{"Original_0012.jpg:file:3", pathText(photo) + ":file:5"}));
    const fs::path& above = made.chain()[made.chain().size() - 2];
    EXPECT_EQ(listed(above),
              std::vector<std::string>{pathText(made.path().filename()) + ":folder:0"});
}

}  // namespace
}  // namespace velmora::platform
