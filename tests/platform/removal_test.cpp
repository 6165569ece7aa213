#include "platform/removal.h"

#include "deep_folder.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

using Sandbox = testing::TempDir;

TEST(PlatformRemoval, RemovesTreeKeepsFolderAndCountsFiles) {
    Sandbox box;
    box.file("t/a.txt", 10);
    box.file("t/sub/b.txt", 20);
    box.file("t/sub/deeper/c.txt", 30);
    fs::create_directories(box.path() / "t/empty");
    EXPECT_EQ(dirSize(box.path() / "t").bytes, 60u);
    ASSERT_TRUE(removeDirContents(box.path() / "t"));
    EXPECT_TRUE(fs::is_directory(box.path() / "t"));
    EXPECT_TRUE(fs::is_empty(box.path() / "t"));
    EXPECT_EQ(dirSize(box.path() / "t").bytes, 0u);
    EXPECT_FALSE(dirSize(box.path() / "t").unreadable);
    EXPECT_EQ(dirSize(box.path() / "missing").bytes, 0u);
    EXPECT_FALSE(dirSize(box.path() / "missing").unreadable) << "nothing there is no refusal";
    EXPECT_TRUE(removeTree(box.path() / "missing"));
}

TEST(PlatformRemoval, GoesOnAfterAFailureAndReturnsTheFirst) {
    Sandbox box;
    box.file("t/a.txt", 1);
    const fs::path locked = box.file("t/b/locked.txt", 1);
    box.file("t/b/other.txt", 1);
    const fs::path locked2 = box.file("t/c.txt", 1);
    box.file("t/d.txt", 1);
    const RemoveFault fault = [&](const fs::path& p) { return p == locked || p == locked2; };
    const OsStatus st = removeDirContents(box.path() / "t", fault);
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().find("locked.txt"), std::string::npos) << st.error();
    EXPECT_TRUE(fs::exists(locked));
    EXPECT_TRUE(fs::exists(locked2));
    EXPECT_TRUE(fs::is_directory(box.path() / "t/b")) << "a folder that still holds a file stays";
    EXPECT_FALSE(fs::exists(box.path() / "t/a.txt"));
    EXPECT_FALSE(fs::exists(box.path() / "t/b/other.txt"));
    EXPECT_FALSE(fs::exists(box.path() / "t/d.txt"));
}

TEST(PlatformRemoval, EntryKinds) {
    Sandbox box;
    const fs::path f = box.file("f.txt", 1);
    EXPECT_EQ(entryKind(f).value(), EntryKind::File);
    EXPECT_EQ(entryKind(box.path()).value(), EntryKind::Folder);
    EXPECT_EQ(entryKind(box.path() / "nothing").value(), std::nullopt);
}

// Two hard links of one file: removing the first frees nothing, the last
// frees the file.
TEST(PlatformRemoval, FreedBytesOfAFileCountOnlyWithItsLastLink) {
    Sandbox box;
    const fs::path first = box.file("a.bak", 1500);
    const fs::path second = box.path() / "b.bak";
    fs::create_hard_link(first, second);
    EXPECT_EQ(bytesFreedByRemoving(first), 0u);
    EXPECT_EQ(bytesFreedByRemoving(second), 0u);
    ASSERT_TRUE(removeTree(first));
    EXPECT_EQ(bytesFreedByRemoving(second), 1500u);

    EXPECT_EQ(bytesFreedByRemoving(box.file("plain.tmp", 33)), 33u);
    EXPECT_EQ(bytesFreedByRemoving(box.file("empty.tmp", 0)), 0u);
    EXPECT_EQ(bytesFreedByRemoving(box.path()), 0u) << "a folder's contents are not its own";
    EXPECT_EQ(bytesFreedByRemoving(box.path() / "missing"), 0u);
}

TEST(PlatformRemoval, ListingFailureOfAMissingFolder) {
    Sandbox box;
    const OsStatus st = removeDirContents(box.path() / "missing");
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().find("missing"), std::string::npos) << st.error();
}

// A temporary tree past Windows' old 260-character limit is measured and
// emptied whole, not left as locked.
TEST(PlatformRemoval, TreesBeyondTheOldWindowsLimitAreMeasuredAndEmptied) {
    Sandbox box;
    const DeepFolder made(box.path(), {"a.tmp"});
    const std::vector<fs::path>& chain = made.chain();
    for (size_t i = 0; i < chain.size(); ++i)
        std::ofstream(chain[i] / "a.tmp", std::ios::binary) << std::string(i + 1, 'x');

    EXPECT_EQ(dirSize(box.path()).bytes, chain.size() * (chain.size() + 1) / 2);
    ASSERT_TRUE(removeDirContents(box.path()));
    EXPECT_TRUE(fs::is_empty(box.path()));
}

}  // namespace
}  // namespace velmora::platform
