// Links: Wine makes no junctions or folder symlinks of the kind a store PC
// has, so these run on Linux only (docs/windows.md).
#include "platform/removal.h"

#include "support/tempdir.h"

#include <gtest/gtest.h>

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

using Sandbox = testing::TempDir;

bool makeFolderLink(const fs::path& target, const fs::path& link) {
    std::error_code ec;
    fs::create_directory_symlink(target, link, ec);
    return !ec;
}

TEST(PlatformRemoval, LinkIsRemovedAsLinkAndNeverEntered) {
    Sandbox box;
    const fs::path outside = box.file("outside/keep.txt", 1000);
    box.file("t/own.txt", 5);
    ASSERT_TRUE(makeFolderLink(box.path() / "outside", box.path() / "t/link"));
    EXPECT_EQ(dirSize(box.path() / "t").bytes, 5u) << "a link's target is not counted";
    ASSERT_TRUE(removeDirContents(box.path() / "t"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(box.path() / "t/link")));
    EXPECT_TRUE(fs::exists(outside));
}

TEST(PlatformRemoval, LinkLoopNeitherHangsNorFails) {
    Sandbox box;
    box.file("t/a/x.txt", 7);
    ASSERT_TRUE(makeFolderLink(box.path() / "t", box.path() / "t/a/loop"));
    EXPECT_EQ(dirSize(box.path() / "t").bytes, 7u);
    EXPECT_TRUE(removeTree(box.path() / "t"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(box.path() / "t")));
}

TEST(PlatformRemoval, LinksAreLinks) {
    Sandbox box;
    ASSERT_TRUE(makeFolderLink(box.path(), box.path() / "l"));
    EXPECT_EQ(entryKind(box.path() / "l").value(), EntryKind::Link);
    fs::create_symlink(box.path() / "nowhere", box.path() / "dangling");
    EXPECT_EQ(entryKind(box.path() / "dangling").value(), EntryKind::Link);
    // A link to a file lists as a file, but its target's bytes are not ours.
    const fs::path big = box.file("big.bin", 4000);
    fs::create_directories(box.path() / "t");
    fs::create_symlink(big, box.path() / "t" / "to-big");
    EXPECT_EQ(dirSize(box.path() / "t").bytes, 0u);
    ASSERT_TRUE(removeDirContents(box.path() / "t"));
    EXPECT_TRUE(fs::exists(big));
    EXPECT_TRUE(removeTree(box.path() / "dangling"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(box.path() / "dangling")));
}

TEST(PlatformRemoval, ALinkFreesNothingOfItsTarget) {
    Sandbox box;
    const fs::path big = box.file("big.bin", 4000);
    fs::create_symlink(big, box.path() / "photos.json.tmp");
    fs::create_symlink(box.path() / "nowhere", box.path() / "dangling");
    ASSERT_TRUE(makeFolderLink(box.path(), box.path() / "folder-link"));
    for (const char* link : {"photos.json.tmp", "dangling", "folder-link"}) {
        EXPECT_EQ(bytesFreedByRemoving(box.path() / link), 0u) << link;
        ASSERT_TRUE(removeTree(box.path() / link));
    }
    EXPECT_EQ(fs::file_size(big), 4000u);
    EXPECT_EQ(bytesFreedByRemoving(big), 4000u);
}

}  // namespace
}  // namespace velmora::platform
