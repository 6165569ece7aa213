#include "platform/atomicfile.h"

#include "deep_folder.h"
#include "support/files.h"
#include "support/probe.h"
#include "support/runprogram.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
using fs::perms;
using velmora::testing::probeProgram;
using velmora::testing::readFile;
using velmora::testing::runProgram;
using velmora::testing::TempDir;
using velmora::testing::writeFile;

std::vector<fs::path> namesIn(const fs::path& dir) {
    std::vector<fs::path> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

const perms rw_r_r =
    perms::owner_read | perms::owner_write | perms::group_read | perms::others_read;

// Where the settings file and the photo index live on store PCs.
const std::vector<fs::path> folderNames = {"plain", u8"照片 目录", u8"门店 设置 2023"};

// A file made of bytes and ranges of another takes the ranges only while the
// other is as its stamp says; a whole copy takes what is there.
TEST(PlatformFiles, PiecesCopyRangesOfTheSourceOnlyWhileItIsAsRead) {
    TempDir tmp;
    const fs::path folder = tmp.path() / u8"照片 目录";
    fs::create_directory(folder);
    const fs::path source = folder / "photos.json";
    const fs::path target = folder / "out.json";
    writeFile(source, "0123456789abcdef");
    auto stamp = fileStamp(source);
    ASSERT_TRUE(stamp) << stamp.error();
    EXPECT_EQ(stamp->size, 16u);
    const std::string many(70000, 'x');  // above the size gathered before writing
    const Piece pieces[] = {std::string_view("["),  SourceRange{2, 3},  std::string_view(","),
                            std::string_view(many), SourceRange{10, 6}, std::string_view("]")};
    ASSERT_TRUE(writeFileAtomic(target, pieces, source, *stamp, rw_r_r, {.tempName = "out.tmp"}));
    const std::string made = "[234," + many + "abcdef]";
    EXPECT_EQ(readFile(target), made);

    // A range the source does not hold whole, as when it shrank after its
    // stamp was checked: the file would be cut short, so nothing is written.
    const Piece beyond[] = {std::string_view("["), SourceRange{10, 10}, std::string_view("]")};
    auto cut = writeFileAtomic(target, beyond, source, *stamp, rw_r_r, {.tempName = "out.tmp"});
    ASSERT_FALSE(cut) << readFile(target);
    EXPECT_NE(cut.error().find("文件在读取后已被改动"), std::string::npos) << cut.error();
    EXPECT_EQ(readFile(target), made);
    EXPECT_EQ(namesIn(folder), (std::vector<fs::path>{"out.json", "photos.json"}));

    writeFile(source, "changed!");
    auto refused = writeFileAtomic(target, pieces, source, *stamp, rw_r_r, {.tempName = "out.tmp"});
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("文件在读取后已被改动"), std::string::npos) << refused.error();
    EXPECT_EQ(readFile(target), made);
    EXPECT_EQ(namesIn(folder), (std::vector<fs::path>{"out.json", "photos.json"}));

    ASSERT_TRUE(copyFileAtomic(source, folder / "copy.json", rw_r_r, {.tempName = "out.tmp"}));
    EXPECT_EQ(readFile(folder / "copy.json"), "changed!");
    EXPECT_EQ(namesIn(folder), (std::vector<fs::path>{"copy.json", "out.json", "photos.json"}));
}

// A file of a few MiB made of records that are each a range of their own, as
// one the photo server wrote in its layout is written back, with a large range
// among them: every byte comes from where its range says, across the edges of
// whatever the copy reads at a time.
TEST(PlatformFiles, ManySmallRangesAndLargeOnesComeFromWhereTheySay) {
    TempDir tmp;
    const fs::path source = tmp.path() / "photos.json";
    const fs::path target = tmp.path() / "out.json";
    std::string content(3 << 20, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = char('a' + (i * 7 + i / 251) % 26);
    writeFile(source, content);
    auto stamp = fileStamp(source);
    ASSERT_TRUE(stamp) << stamp.error();

    std::vector<Piece> pieces;
    std::string want;
    auto range = [&](std::uint64_t offset, std::uint64_t length) {
        pieces.push_back(SourceRange{offset, length});
        want += content.substr(offset, length);
    };
    for (std::uint64_t at = 0; at + 997 <= content.size(); at += 1201) {
        pieces.push_back(std::string_view(",\n  "));
        want += ",\n  ";
        range(at, 997);
        if (at == 1201 * 1000) range(100, 300000);  // larger than a small piece
    }
    range(content.size() - 5, 5);  // the source's last bytes
    ASSERT_TRUE(writeFileAtomic(target, pieces, source, *stamp, rw_r_r, {.tempName = "out.tmp"}));
    EXPECT_TRUE(readFile(target) == want) << "bytes out of place";

    // Beyond the source's end, small or large: nothing is written.
    for (const SourceRange beyond :
         {SourceRange{content.size() - 5, 6}, SourceRange{content.size() - 300000, 300001}}) {
        const Piece cut[] = {SourceRange{0, 10}, beyond};
        auto st = writeFileAtomic(target, cut, source, *stamp, rw_r_r, {.tempName = "out.tmp"});
        ASSERT_FALSE(st) << beyond.length;
        EXPECT_NE(st.error().find("文件在读取后已被改动"), std::string::npos) << st.error();
    }
    EXPECT_TRUE(readFile(target) == want);
    EXPECT_EQ(namesIn(tmp.path()), (std::vector<fs::path>{"out.json", "photos.json"}));
}

TEST(PlatformFiles, CreatesAndReplacesWholeLeavingNoTemporaryFile) {
    TempDir tmp;
    for (const fs::path& name : folderNames) {
        SCOPED_TRACE(name.string());
        const fs::path folder = tmp.path() / name;
        fs::create_directory(folder);
        const fs::path target = folder / u8"导入 设置.json";

        ASSERT_TRUE(writeFileAtomic(target, "first", rw_r_r));
        EXPECT_EQ(readFile(target), "first");
        ASSERT_TRUE(writeFileAtomic(target, std::string(100000, 'x'), rw_r_r));
        EXPECT_EQ(readFile(target), std::string(100000, 'x'));
        ASSERT_TRUE(writeFileAtomic(target, "third", rw_r_r, {.tempName = "index.tmp"}));
        EXPECT_EQ(readFile(target), "third");
        EXPECT_EQ(namesIn(folder), std::vector<fs::path>{target.filename()});
    }
}

// The writer dies (a crash, a power cut) once the new bytes are in the
// temporary file: the target still holds the old content whole, and the next
// write succeeds over whatever was left behind.
TEST(PlatformFiles, WriterStoppedBeforeTheReplaceLeavesTheOldFile) {
    TempDir tmp;
    for (const fs::path& name : folderNames) {
        for (const std::string tempName : {"", "photos.json.tmp"}) {
            SCOPED_TRACE(name.string() + " / temp '" + tempName + "'");
            const fs::path folder = tmp.path() / name;
            fs::create_directories(folder);
            const fs::path target = folder / u8"照片 索引.json";
            writeFile(target, "old content");

            std::vector<fs::path> args = {"stop-before-replace", target, "new content"};
            if (!tempName.empty()) args.push_back(tempName);
            ASSERT_EQ(runProgram(probeProgram(), args), 3);
            EXPECT_EQ(readFile(target), "old content");
            if (!tempName.empty()) {
                EXPECT_EQ(readFile(folder / tempName), "new content") << "flushed before replace";
            }

            ASSERT_TRUE(writeFileAtomic(target, "next", rw_r_r, {.tempName = tempName}));
            EXPECT_EQ(readFile(target), "next");
            EXPECT_FALSE(fs::exists(folder / "photos.json.tmp")) << "named temporary file kept";
            fs::remove_all(folder);
        }
    }
}

TEST(PlatformFiles, ReadOnlyTargetIsNotReplaced) {
    TempDir tmp;
    for (const fs::path& name : folderNames) {
        SCOPED_TRACE(name.string());
        const fs::path folder = tmp.path() / name;
        fs::create_directory(folder);
        const fs::path target = folder / "import-tool.json";
        writeFile(target, "old");
        fs::permissions(target, perms::owner_write | perms::group_write | perms::others_write,
                        fs::perm_options::remove);

        auto written = writeFileAtomic(target, "new", rw_r_r);
        ASSERT_FALSE(written);
        EXPECT_NE(written.error().find("只读"), std::string::npos) << written.error();
        EXPECT_NE(written.error().find("import-tool.json"), std::string::npos) << written.error();
        EXPECT_EQ(readFile(target), "old");
        EXPECT_EQ(namesIn(folder), std::vector<fs::path>{"import-tool.json"});
        // A read-only file cannot be removed on Windows: the folder's cleanup needs it writable.
        fs::permissions(target, perms::owner_write, fs::perm_options::add);
    }
}

TEST(PlatformFiles, FailedReplaceLeavesTargetAndNoTemporaryFile) {
    TempDir tmp;
    const fs::path target = tmp.path() / u8"忙 busy";
    fs::create_directory(target);  // a file cannot replace a folder
    writeFile(target / "inside", "kept");

    for (const std::string tempName : {"", "busy.tmp"}) {
        auto written = writeFileAtomic(target, "new", rw_r_r, {.tempName = tempName});
        ASSERT_FALSE(written);
        EXPECT_NE(written.error().find("忙 busy"), std::string::npos) << written.error();
        EXPECT_EQ(readFile(target / "inside"), "kept");
        EXPECT_EQ(namesIn(tmp.path()), std::vector<fs::path>{target.filename()});
    }
    EXPECT_FALSE(writeFileAtomic(tmp.path() / "missing" / "x.json", "new", rw_r_r));
}

// The temporary name is the caller's, but it must stay a file beside the
// target: anything else would move the bytes elsewhere or onto the target.
TEST(PlatformFiles, TemporaryNameMustBeAFileBesideTheTarget) {
    TempDir tmp;
    const fs::path target = tmp.path() / "photos.json";
    writeFile(target, "old");
    fs::create_directory(tmp.path() / "sub");
    const std::vector<std::string> bad = {"sub/photos.json.tmp",
                                          "../photos.json.tmp",
                                          "photos.json",
                                          ".",
                                          "..",
                                          (tmp.path() / "abs.tmp").string()};
    for (const std::string& name : bad) {
        SCOPED_TRACE(name);
        auto written = writeFileAtomic(target, "new", rw_r_r, {.tempName = name});
        ASSERT_FALSE(written);
        EXPECT_EQ(readFile(target), "old");
    }
    EXPECT_EQ(namesIn(tmp.path()), (std::vector<fs::path>{"photos.json", "sub"}));
    EXPECT_TRUE(fs::is_empty(tmp.path() / "sub"));
}

// Photo folders of a store nest deep: a target whose path passes Windows' old
// 260-character limit is written, replaced and created like any other.
TEST(PlatformFiles, PathsBeyondTheOldWindowsLimitWork) {
    TempDir tmp;
    const DeepFolder made(tmp.path(), {u8"照片 索引.json", u8"key", u8"photos.tmp"});
    const fs::path& folder = made.path();
    const fs::path target = folder / u8"照片 索引.json";

    ASSERT_TRUE(writeFileAtomic(target, "first", rw_r_r)) << "create";
    ASSERT_EQ(runProgram(probeProgram(), {"stop-before-replace", target, "lost", "photos.tmp"}), 3);
    EXPECT_EQ(readFile(target), "first");
    auto replaced = writeFileAtomic(target, "second", rw_r_r, {.tempName = "photos.tmp"});
    ASSERT_TRUE(replaced) << replaced.error();
    EXPECT_EQ(readFile(target), "second");
    auto created = createFileAtomic(folder / "key", "k", perms::owner_read | perms::owner_write);
    ASSERT_TRUE(created) << created.error();
    EXPECT_TRUE(*created);
    EXPECT_FALSE(fs::exists(folder / "photos.tmp"));
}

TEST(PlatformFiles, CreateNeverOverwrites) {
    TempDir tmp;
    const fs::path target = tmp.path() / u8"密钥 key";
    auto created = createFileAtomic(target, "first", perms::owner_read | perms::owner_write);
    ASSERT_TRUE(created) << created.error();
    EXPECT_TRUE(*created);

    auto again = createFileAtomic(target, "second", perms::owner_read | perms::owner_write);
    ASSERT_TRUE(again) << again.error();
    EXPECT_FALSE(*again);
    EXPECT_EQ(readFile(target), "first");
    EXPECT_EQ(namesIn(tmp.path()), std::vector<fs::path>{target.filename()});
}

}  // namespace
}  // namespace velmora::platform
