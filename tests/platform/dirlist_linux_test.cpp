#include "dirlist_listing.h"
#include "support/tempdir.h"

#include <fstream>

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
using velmora::testing::TempDir;

TEST(DirListTest, LinksToFoldersAreNeverFolders) {
    TempDir tmp;
    const fs::path& dir = tmp.path();
    fs::create_directory(dir / "real");
    std::ofstream(dir / "real" / "x.jpg", std::ios::binary) << "1234";
    fs::create_directory_symlink(dir / "real", dir / "loop");
    fs::create_symlink(dir / "real" / "x.jpg", dir / "file-link");
    fs::create_symlink(dir / "gone", dir / "dangling");

    EXPECT_EQ(listed(dir), (std::vector<std::string>{"dangling:link:0", "file-link:file:4",
                                                     "loop:link:0", "real:folder:0"}));
}

}  // namespace
}  // namespace velmora::platform
