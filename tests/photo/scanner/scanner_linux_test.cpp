// Links to folders: Wine makes no folder links (its CreateSymbolicLinkW
// reports success and makes nothing), so this runs on Linux only; the Windows
// listing treats every reparse point as a link and never enters one.

#include "photo/scanner/scanner.h"

#include "phototree.h"

#include <gtest/gtest.h>

#include <chrono>

namespace velmora::photo::scanner {
namespace {

namespace fs = std::filesystem;
using testing::PhotoTree;

TEST(ScanRoundTest, SymlinkLoopIsNeverEntered) {
    PhotoTree tree;
    tree.trio("ET1/r", "1");
    fs::create_directory_symlink(tree.path("ET1"), tree.path("ET1/r/Preview/up"));
    fs::create_directory_symlink(tree.path("ET1/r"), tree.path("ET1/r/Original_9.jpg"));
    auto res = ScanOrderDir(tree.rootText(), "ET1", {}, std::chrono::seconds(20));
    ASSERT_TRUE(res) << res.error().text().toStdString();
    ASSERT_EQ(res->Rounds.size(), 1u);
    const RoundScan& round = res->Rounds.at(1);
    ASSERT_EQ(round.Trios.size(), 1);
    EXPECT_EQ(round.Trios[0].Index, "1");
    EXPECT_TRUE(round.Trios[0].Complete);
    EXPECT_TRUE(round.Incomplete.isEmpty());
}

}  // namespace
}  // namespace velmora::photo::scanner
