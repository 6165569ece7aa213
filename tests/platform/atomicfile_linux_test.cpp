#include "platform/atomicfile.h"

#include "support/files.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
using fs::perms;
using velmora::testing::readFile;
using velmora::testing::TempDir;
using velmora::testing::writeFile;

std::string readAll(std::istream& in) {
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

unsigned modeOf(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(PlatformFilesLinux, ReplacesByRenameWithTheGivenMode) {
    TempDir tmp;
    const fs::path target = tmp.path() / "settings.json";
    writeFile(target, "old content");
    ::chmod(target.c_str(), 0600);
    // A reader holding the old file keeps seeing it whole: the new bytes land
    // in a new file, never in the old one truncated.
    std::ifstream reader(target, std::ios::binary);

    ASSERT_TRUE(writeFileAtomic(
        target, "new",
        perms::owner_read | perms::owner_write | perms::group_read | perms::others_read));

    EXPECT_EQ(readFile(target), "new");
    EXPECT_EQ(readAll(reader), "old content");
    EXPECT_EQ(modeOf(target), 0644u);

    ASSERT_TRUE(createFileAtomic(tmp.path() / "key", "k", perms::owner_read | perms::owner_write));
    EXPECT_EQ(modeOf(tmp.path() / "key"), 0600u);
}

// A link planted under the caller's temporary name must not redirect the
// write into the file it points at.
TEST(PlatformFilesLinux, NamedTemporaryFileIsNeverALink) {
    TempDir tmp;
    const fs::path victim = tmp.path() / "victim";
    writeFile(victim, "untouched");
    const fs::path target = tmp.path() / "photos.json";
    fs::create_symlink(victim, tmp.path() / "photos.json.tmp");

    EXPECT_FALSE(writeFileAtomic(target, "new", perms::owner_read | perms::owner_write,
                                 {.tempName = "photos.json.tmp"}));
    EXPECT_EQ(readFile(victim), "untouched");
    EXPECT_FALSE(fs::exists(target));
}

}  // namespace
}  // namespace velmora::platform
