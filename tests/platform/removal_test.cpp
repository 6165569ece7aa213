#include "platform/removal.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

// A folder of its own for each test, removed afterwards.
class Sandbox {
public:
    Sandbox() {
        std::random_device rd;
        root_ = fs::temp_directory_path() / ("velmora-removal-" + std::to_string(rd()));
        fs::create_directories(root_);
    }
    ~Sandbox() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    const fs::path& root() const { return root_; }
    fs::path file(const fs::path& rel, size_t bytes) const {
        const fs::path p = root_ / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << std::string(bytes, 'x');
        return p;
    }

private:
    fs::path root_;
};

// Windows may refuse links to a user without the right; such a test is not run
// there and the header says so.
bool makeFolderLink(const fs::path& target, const fs::path& link) {
    std::error_code ec;
    fs::create_directory_symlink(target, link, ec);
    return !ec;
}

TEST(PlatformRemoval, RemovesTreeKeepsFolderAndCountsFiles) {
    Sandbox box;
    box.file("t/a.txt", 10);
    box.file("t/sub/b.txt", 20);
    box.file("t/sub/deeper/c.txt", 30);
    fs::create_directories(box.root() / "t/empty");
    EXPECT_EQ(dirSize(box.root() / "t"), 60u);
    ASSERT_TRUE(removeDirContents(box.root() / "t"));
    EXPECT_TRUE(fs::is_directory(box.root() / "t"));
    EXPECT_TRUE(fs::is_empty(box.root() / "t"));
    EXPECT_EQ(dirSize(box.root() / "t"), 0u);
    EXPECT_EQ(dirSize(box.root() / "missing"), 0u);
    EXPECT_TRUE(removeTree(box.root() / "missing"));
}

TEST(PlatformRemoval, LinkIsRemovedAsLinkAndNeverEntered) {
    Sandbox box;
    const fs::path outside = box.file("outside/keep.txt", 1000);
    box.file("t/own.txt", 5);
    if (!makeFolderLink(box.root() / "outside", box.root() / "t/link")) {
        GTEST_SKIP() << "this system refuses folder links to this user";
    }
    EXPECT_EQ(dirSize(box.root() / "t"), 5u) << "a link's target is not counted";
    ASSERT_TRUE(removeDirContents(box.root() / "t"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(box.root() / "t/link")));
    EXPECT_TRUE(fs::exists(outside));
}

TEST(PlatformRemoval, LinkLoopNeitherHangsNorFails) {
    Sandbox box;
    box.file("t/a/x.txt", 7);
    if (!makeFolderLink(box.root() / "t", box.root() / "t/a/loop")) {
        GTEST_SKIP() << "this system refuses folder links to this user";
    }
    EXPECT_EQ(dirSize(box.root() / "t"), 7u);
    EXPECT_TRUE(removeTree(box.root() / "t"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(box.root() / "t")));
}

TEST(PlatformRemoval, GoesOnAfterAFailureAndReturnsTheFirst) {
    Sandbox box;
    box.file("t/a.txt", 1);
    const fs::path locked = box.file("t/b/locked.txt", 1);
    box.file("t/b/other.txt", 1);
    const fs::path locked2 = box.file("t/c.txt", 1);
    box.file("t/d.txt", 1);
    const RemoveFault fault = [&](const fs::path& p) { return p == locked || p == locked2; };
    const OsStatus st = removeDirContents(box.root() / "t", fault);
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().find("locked.txt"), std::string::npos) << st.error();
    EXPECT_TRUE(fs::exists(locked));
    EXPECT_TRUE(fs::exists(locked2));
    EXPECT_TRUE(fs::is_directory(box.root() / "t/b")) << "a folder that still holds a file stays";
    EXPECT_FALSE(fs::exists(box.root() / "t/a.txt"));
    EXPECT_FALSE(fs::exists(box.root() / "t/b/other.txt"));
    EXPECT_FALSE(fs::exists(box.root() / "t/d.txt"));
}

TEST(PlatformRemoval, EntryKinds) {
    Sandbox box;
    const fs::path f = box.file("f.txt", 1);
    EXPECT_EQ(entryKind(f).value(), EntryKind::File);
    EXPECT_EQ(entryKind(box.root()).value(), EntryKind::Folder);
    EXPECT_EQ(entryKind(box.root() / "nothing").value(), EntryKind::Missing);
    if (makeFolderLink(box.root(), box.root() / "l")) {
        EXPECT_EQ(entryKind(box.root() / "l").value(), EntryKind::Link);
    }
}

TEST(PlatformRemoval, ListingFailureOfAMissingFolder) {
    Sandbox box;
    const OsStatus st = removeDirContents(box.root() / "missing");
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().find("missing"), std::string::npos) << st.error();
}

}  // namespace
}  // namespace velmora::platform
