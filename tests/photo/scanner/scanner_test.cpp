#include "photo/scanner/scanner.h"

#include "core/fspath.h"
#include "phototree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::photo::scanner {
namespace {

using testing::PhotoTree;
namespace fs = std::filesystem;

// "0012:OPS+" = index, the files present (Original, Preview, Small), "+" when complete.
std::string describe(const PhotoTrio& t) {
    std::string s = t.Index.toStdString() + ":";
    if (!t.Original.isEmpty()) s += "O";
    if (!t.Preview.isEmpty()) s += "P";
    if (!t.Thumb.isEmpty()) s += "S";
    if (t.Complete) s += "+";
    return s;
}

std::vector<std::string> describe(const RoundScan& rs) {
    std::vector<std::string> out;
    for (const PhotoTrio& t : rs.Trios) out.push_back(describe(t));
    return out;
}

std::vector<std::string> notes(const RoundScan& rs) {
    std::vector<std::string> out;
    for (const QString& n : rs.Incomplete) out.push_back(n.toStdString());
    return out;
}

TEST(ScanRoundTest, PairsByTheDigitsBeforeTheExtension) {
    struct Case {
        const char* name;
        std::vector<std::string> files;
        std::vector<std::string> trios;
        std::vector<std::string> notes;
    } cases[] = {
        {"0012 and 12 are different photos",
         {"Original_0012.jpg", "Preview/Preview_12.jpg", "Small/Small_12.jpg"},
         {"0012:O"},
         {"第1次 #0012 缺预览/小图（预览:缺 小图:缺），原片导入会跳过",
          "第1次 #12 缺原图（预览:Preview_12.jpg 小图:Small_12.jpg）"}},
        {"extensions all lower or all upper case, prefixes exact",
         {"Original_1.Jpg", "Original_2.JPG", "Preview/Preview_2.JPEG", "Small/Small_2.PNG",
          "Original_3.jpeg", "Small/small_3.jpg", "original_4.jpg"},
         {"2:OPS+", "3:O"},
         {"第1次 #3 缺预览/小图（预览:缺 小图:缺），原片导入会跳过"}},
        // A round of its own: Windows has no "preview" beside a "Preview".
        {"folder names exact",
         {"Original_3.jpg", "preview/Preview_3.jpg", "small/Small_3.jpg"},
         {"3:O"},
         {"第1次 #3 缺预览/小图（预览:缺 小图:缺），原片导入会跳过"}},
        {"a small image may carry one more extension, a preview may not",
         {"Original_0012.jpg", "Preview/Preview_0012.jpg", "Small/Small_0012.jpg.tmp",
          "Original_5.jpg", "Preview/Preview_5.jpg.tmp", "Small/Small_5.png"},
         {"0012:OPS+", "5:OS"},
         {"第1次 #5 缺预览/小图（预览:缺 小图:Small_5.png），原片导入会跳过"}},
        {"a preview at the top of the round is ignored",
         {"Original_7.jpg", "Preview_7.jpg", "Small/Small_7.jpg"},
         {"7:OS"},
         {"第1次 #7 缺预览/小图（预览:缺 小图:Small_7.jpg），原片导入会跳过"}},
        {"two files claiming one index drop the whole photo",
         {"Original_A0012.jpg", "Original_B0012.jpg", "Preview/Preview_0012.jpg",
          "Small/Small_0012.jpg", "Small/Small_a0012.png", "Original_1.jpg",
          "Preview/Preview_1.jpg", "Small/Small_1.jpg"},
         {"1:OPS+"},
         {"第1次 #0012 存在编号相同的多个文件（Original_A0012.jpg、Original_B0012.jpg、"
          "Small/Small_a0012.png），无法配对，整组已跳过"}},
        {"a collision note comes before the other notes",
         {"Original_1.jpg", "Original_2.jpg", "Original_x2.jpg"},
         {"1:O"},
         {"第1次 #2 "
          "存在编号相同的多个文件（Original_2.jpg、Original_x2.jpg），无法配对，整组已跳过",
          "第1次 #1 缺预览/小图（预览:缺 小图:缺），原片导入会跳过"}},
        {"only previews and small images: no trio",
         {"Preview/Preview_1.jpg", "Small/Small_1.jpg"},
         {},
         {"第1次 #1 缺原图（预览:Preview_1.jpg 小图:Small_1.jpg）"}},
        {"full-width digits and a name ending in a line break match nothing",
         {"Original_\xef\xbc\x91\xef\xbc\x92.jpg", "Original_3.jpg\n", "Preview/Preview_3.jpg\n",
          "Small/Small_3.jpg\n"},
         {},
         {}},
        {"trios sorted by index as text",
         {"Original_10.jpg", "Original_9.jpg", "Original_010.jpg", "Original_1.jpg"},
         {"010:O", "1:O", "10:O", "9:O"},
         {"第1次 #010 缺预览/小图（预览:缺 小图:缺），原片导入会跳过",
          "第1次 #1 缺预览/小图（预览:缺 小图:缺），原片导入会跳过",
          "第1次 #10 缺预览/小图（预览:缺 小图:缺），原片导入会跳过",
          "第1次 #9 缺预览/小图（预览:缺 小图:缺），原片导入会跳过"}},
    };
    for (const Case& c : cases) {
        PhotoTree tree;
        for (const std::string& f : c.files) tree.file("第1次/" + f);
        const RoundScan rs = scanRound(tree.path("第1次"), 1, false);
        EXPECT_EQ(rs.Round, 1);
        EXPECT_EQ(describe(rs), c.trios) << c.name;
        EXPECT_EQ(notes(rs), c.notes) << c.name;
    }
}

TEST(ScanRoundTest, TrioCarriesPathsNameAndSize) {
    PhotoTree tree;
    tree.file("第3次/Original_IMG_0012.jpg", std::string(1234, 'x'));
    tree.file("第3次/Preview/Preview_0012.jpg");
    tree.file("第3次/Small/Small_0012.jpg.tmp");
    // A folder given with "/" (as Qt and many operators write it on Windows
    // too) still gives full paths in the system's own form: they go into
    // photos.json as the photo server opens them.
    const RoundScan rs =
        scanRound(core::toPath(tree.rootText() + QStringLiteral("/第3次")), 3, false);
    ASSERT_EQ(rs.Trios.size(), 1);
    const PhotoTrio& t = rs.Trios[0];
    EXPECT_EQ(t.Original, core::pathString(tree.path("第3次/Original_IMG_0012.jpg")));
    EXPECT_EQ(t.Preview, core::pathString(tree.path("第3次/Preview/Preview_0012.jpg")));
    EXPECT_EQ(t.Thumb, core::pathString(tree.path("第3次/Small/Small_0012.jpg.tmp")));
    EXPECT_EQ(t.FileName, "IMG_0012.jpg");
    EXPECT_EQ(t.FileSize, 1234);
    EXPECT_TRUE(t.MD5.isEmpty());
    EXPECT_EQ(t.Width, 0);
}

TEST(ScanRoundTest, DigestCoversIncompleteTriosToo) {
    PhotoTree tree;
    tree.file("r/Original_1.jpg", testing::jpegHeader(4000, 3000));
    const RoundScan rs = scanRound(tree.path("r"), 1, true);
    ASSERT_EQ(rs.Trios.size(), 1);
    EXPECT_FALSE(rs.Trios[0].Complete);
    EXPECT_EQ(rs.Trios[0].MD5, md5File(tree.path("r/Original_1.jpg")));
    EXPECT_EQ(rs.Trios[0].MD5.size(), 32);
    EXPECT_EQ(rs.Trios[0].Width, 4000);
    EXPECT_EQ(rs.Trios[0].Height, 3000);
}

TEST(OriginalFileNameTest, DropsThePrefixOnlyBeforeALetterOrUnderscore) {
    const std::pair<const char*, const char*> cases[] = {
        {"Original_IMG_0012.jpg", "IMG_0012.jpg"},
        {"Original__0012.jpg", "_0012.jpg"},
        {"Original_0012.jpg", "Original_0012.jpg"},
        {"Original_", "Original_"},
        {"Original_\xc3\xa9t\xc3\xa9.jpg", "Original_\xc3\xa9t\xc3\xa9.jpg"},  // no ASCII letter
        {"original_IMG_1.jpg", "original_IMG_1.jpg"},
    };
    for (const auto& [in, want] : cases)
        EXPECT_EQ(originalFileName(QString::fromUtf8(in)), QString::fromUtf8(want)) << in;
}

TEST(ParseOrderNoTest, EtAndTheWholeRunOfAsciiDigits) {
    const std::pair<const char*, const char*> cases[] = {
        {"ET230529013", "ET230529013"},
        {"ET230529013-补拍", "ET230529013"},
        {"ET2305290130", "ET2305290130"},
        {"et230529013", ""},
        {"ET", ""},
        {"ET\xef\xbc\x91\xef\xbc\x92", ""},  // full-width digits
        {"xET1", ""},
    };
    for (const auto& [in, want] : cases)
        EXPECT_EQ(ParseOrderNo(QString::fromUtf8(in)), QString::fromUtf8(want)) << in;
}

// The folder that each numbered round came from.
std::map<int, std::string> roundFolders(const ScanResult& res) {
    std::map<int, std::string> out;
    for (const auto& [n, rs] : res.Rounds) {
        EXPECT_EQ(rs.Round, n);
        const fs::path round = core::toPath(rs.Trios.at(0).Original).parent_path();
        out[n] = (core::pathString(round.parent_path().filename()) + u'/' +
                  core::pathString(round.filename()))
                     .toStdString();
    }
    return out;
}

TEST(ScanOrderDirTest, RoundsAreNumberedByFolderNameAmongThoseWithOriginals) {
    PhotoTree tree;
    tree.trio("ET230529013/第2次", "1");
    tree.trio("ET230529013/第10次", "1");
    tree.file("ET230529013/第1次/Preview/Preview_1.jpg");  // no original: takes no number
    tree.file("ET230529013/第3次/Original_1.jpg");         // no small image: not complete
    tree.file("ET230529013/第3次/Preview/Preview_1.jpg");
    tree.file("ET230529013/Original_5.jpg");  // a file beside the rounds is no round
    tree.trio("ET230529013-补拍/重拍", "7");
    tree.trio("ET2305290130/第1次", "1");
    // Lower-case "et": no order folder ("et230529013" itself would be the
    // order's own folder on Windows, whose names ignore case).
    tree.trio("et230529013-2/第1次", "1");

    auto res = scanOrderDir(tree.rootText(), "ET230529013", {}, false);
    ASSERT_TRUE(res) << res.error().text().toStdString();
    EXPECT_EQ(res->OrderNo, "ET230529013");
    EXPECT_EQ(roundFolders(*res), (std::map<int, std::string>{{1, "ET230529013/第10次"},
                                                              {2, "ET230529013/第2次"},
                                                              {3, "ET230529013/第3次"},
                                                              {4, "ET230529013-补拍/重拍"}}));
    EXPECT_EQ(res->Total, 4);
    EXPECT_EQ(res->Complete, 3);
}

TEST(ScanOrderDirTest, BatchNamesOnlyFilter) {
    PhotoTree tree;
    tree.trio("ET1/第1次", "1");
    tree.trio("ET1/第2次", "1");
    tree.trio("ET1/景点A", "1");
    auto res = scanOrderDir(tree.rootText(), "ET1", {"第2次", "景点A", "第9次"}, false);
    ASSERT_TRUE(res);
    // Numbered in byte order of the folder names (景 E6.. before 第 E7..), not the list's.
    EXPECT_EQ(roundFolders(*res), (std::map<int, std::string>{{1, "ET1/景点A"}, {2, "ET1/第2次"}}));
}

TEST(ScanOrderDirTest, EmptyRootTextAndMissingRoot) {
    auto empty = ScanOrderDir("", "ET1", {});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->OrderNo, "ET1");
    EXPECT_TRUE(empty->Rounds.empty());

    PhotoTree tree;
    const QString missing = tree.rootText() + "/gone";
    auto res = ScanOrderDir(missing, "ET1", {});
    ASSERT_FALSE(res);
    EXPECT_TRUE(res.error().text().contains(missing)) << res.error().text().toStdString();
}

TEST(ScanOrderDirTest, DigestIsOn) {
    PhotoTree tree;
    tree.file("ET1/r/Original_1.jpg", testing::jpegHeader(640, 480));
    auto res = ScanOrderDir(tree.rootText(), "ET1", {});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->Rounds.at(1).Trios.at(0).Width, 640);
    EXPECT_EQ(res->Rounds.at(1).Trios.at(0).MD5.size(), 32);
}

TEST(ScanOrderDirsAtTest, GivenFoldersInGivenOrderUnreadableLeftOut) {
    PhotoTree tree;
    tree.trio("ET1/a", "1");
    tree.trio("ET1-2/b", "1");
    tree.file("ET1-2/b/Original_2.jpg");
    auto res = ScanOrderDirsAt(
        {tree.rootText() + "/ET1-2", tree.rootText() + "/gone", tree.rootText() + "/ET1"}, "ET1",
        {}, false);
    ASSERT_TRUE(res);
    EXPECT_EQ(roundFolders(*res), (std::map<int, std::string>{{1, "ET1-2/b"}, {2, "ET1/a"}}));
    EXPECT_EQ(res->Total, 3);
    EXPECT_EQ(res->Complete, 2);
    EXPECT_TRUE(res->Rounds.at(1).Trios.at(0).MD5.isEmpty());  // digest off
}

TEST(MergeScanResultTest, RenumbersAfterTheHighestRound) {
    auto round = [](int n, int trios, int complete) {
        RoundScan rs;
        rs.Round = n;
        for (int i = 0; i < trios; ++i) {
            PhotoTrio t;
            t.Index = QString::number(i);
            t.Complete = i < complete;
            rs.Trios << t;
        }
        rs.Incomplete << QStringLiteral("note %1").arg(n);
        return rs;
    };
    ScanResult target;
    target.Rounds = {{1, round(1, 1, 1)}, {5, round(5, 2, 0)}};
    target.Total = 3;
    target.Complete = 1;
    ScanResult source;
    source.Rounds = {{2, round(2, 3, 2)}, {1, round(1, 1, 1)}};

    mergeScanResult(target, source);
    std::vector<std::string> got;
    for (const auto& [n, rs] : target.Rounds)
        got.push_back(std::to_string(n) + "=" + std::to_string(rs.Round) + ":" +
                      rs.Incomplete.join(",").toStdString());
    EXPECT_EQ(got,
              (std::vector<std::string>{"1=1:note 1", "5=5:note 5", "6=6:note 1", "7=7:note 2"}));
    EXPECT_EQ(target.Total, 7);
    EXPECT_EQ(target.Complete, 4);

    ScanResult empty;
    mergeScanResult(empty, source);
    EXPECT_EQ(empty.Rounds.begin()->first, 1);
    EXPECT_EQ(empty.Rounds.begin()->second.Round, 1);
}

TEST(ReadDirTimeoutTest, ListsInByteOrderOrFails) {
    PhotoTree tree;
    tree.folder("ET2");
    tree.folder("ET10");
    tree.file("a.txt");
    auto list = ReadDirTimeout(tree.rootText(), ScanTimeout);
    ASSERT_TRUE(list);
    std::vector<std::string> names;
    for (const auto& e : *list) names.push_back(core::pathString(e.name).toStdString());
    EXPECT_EQ(names, (std::vector<std::string>{"ET10", "ET2", "a.txt"}));

    auto missing = ReadDirTimeout(tree.rootText() + "/gone", ScanTimeout);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().text().contains("gone"));
}

}  // namespace
}  // namespace velmora::photo::scanner
