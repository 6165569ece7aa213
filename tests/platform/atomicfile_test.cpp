#include "platform/atomicfile.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
using fs::perms;

std::string readAll(std::istream& in) {
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return readAll(in);
}

unsigned modeOf(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

const perms rw_r_r =
    perms::owner_read | perms::owner_write | perms::group_read | perms::others_read;

class PlatformFilesTest : public ::testing::Test {
protected:
    fs::path dir() const { return fs::path(tmp_.path().toStdString()); }
    QTemporaryDir tmp_;
};

TEST_F(PlatformFilesTest, ReplacesByRenameWithTheGivenMode) {
    const fs::path target = dir() / "settings.json";
    { std::ofstream(target, std::ios::binary) << "old content"; }
    ::chmod(target.c_str(), 0600);
    // A reader holding the old file keeps seeing it whole: the new bytes land
    // in a new file, never in the old one truncated.
    std::ifstream reader(target, std::ios::binary);

    ASSERT_TRUE(writeFileAtomic(target, "new", rw_r_r));

    EXPECT_EQ(readFile(target), "new");
    EXPECT_EQ(readAll(reader), "old content");
    EXPECT_EQ(modeOf(target), 0644u);
    EXPECT_EQ(namesIn(dir()), std::vector<std::string>{"settings.json"});
}

TEST_F(PlatformFilesTest, FailedReplaceLeavesTargetAndNoTemporaryFile) {
    const fs::path target = dir() / "busy";
    fs::create_directory(target);  // rename of a file over a folder fails
    { std::ofstream(target / "inside") << "kept"; }

    auto written = writeFileAtomic(target, "new", rw_r_r);
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().find("busy"), std::string::npos) << written.error();
    EXPECT_EQ(readFile(target / "inside"), "kept");
    EXPECT_EQ(namesIn(dir()), std::vector<std::string>{"busy"});

    EXPECT_FALSE(writeFileAtomic(dir() / "missing" / "x.json", "new", rw_r_r));
}

TEST_F(PlatformFilesTest, CreateNeverOverwrites) {
    const fs::path target = dir() / "key";
    auto created = createFileAtomic(target, "first", perms::owner_read | perms::owner_write);
    ASSERT_TRUE(created);
    EXPECT_TRUE(*created);
    EXPECT_EQ(modeOf(target), 0600u);

    auto again = createFileAtomic(target, "second", perms::owner_read | perms::owner_write);
    ASSERT_TRUE(again);
    EXPECT_FALSE(*again);
    EXPECT_EQ(readFile(target), "first");
    EXPECT_EQ(namesIn(dir()), std::vector<std::string>{"key"});
}

}  // namespace
}  // namespace velmora::platform
