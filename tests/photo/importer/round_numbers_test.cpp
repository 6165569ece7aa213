#include "photo/importer/round_numbers.h"

#include <gtest/gtest.h>

using namespace velmora;
using photo::importer::RoundPhoto;

namespace {

// "round:name:md5[:path]"
std::vector<RoundPhoto> photos(std::initializer_list<const char*> texts) {
    std::vector<RoundPhoto> out;
    for (const char* text : texts) {
        const QStringList f = QString::fromUtf8(text).split(u':');
        out.push_back({f[0].toInt(), f[1], f.value(2), f.value(3)});
    }
    return out;
}

TEST(RoundNumbersTest, ImportedPhotosKeepTheirRoundsAndNewFoldersNeverTakeOne) {
    struct Case {
        const char* name;
        std::vector<RoundPhoto> planned, stored, indexed;
        std::vector<int> want;
        std::vector<bool> recognised;
    } cases[] = {
        {"first import: positions",
         photos({"1:a:m1", "1:b:m2", "2:a:m3"}),
         {},
         {},
         {1, 1, 2},
         {false, false, false}},
        {"folder appended: positions",
         photos({"1:a:m1", "2:c:m2", "3:d:m3"}),
         photos({"1:a:m1", "2:c:m2"}),
         {},
         {1, 2, 3},
         {true, true, false}},
        {"folder inserted before: the old keep theirs, the new one comes after",
         photos({"1:a:m0", "2:a:m1", "3:a:m2"}),
         photos({"1:a:m1", "2:a:m2"}),
         {},
         {3, 1, 2},
         {false, true, true}},
        {"same content in every round: told apart by the index's paths",
         photos({"1:a:m:/new/a", "2:a:m:/r1/a", "3:a:m:/r2/a"}),
         photos({"1:a:m", "2:a:m"}),
         photos({"1:a:m:/r1/a", "2:a:m:/r2/a"}),
         {3, 1, 2},
         {false, true, true}},
        {"root moved: told by content",
         photos({"1:a:m0:/e/a", "2:a:m1:/e/b"}),
         {},
         photos({"1:a:m1:/d/b"}),
         {2, 1},
         {false, true}},
        {"a new file in an old folder takes that folder's round",
         photos({"1:z:m9", "2:a:m1", "2:b:m8"}),
         photos({"1:a:m1"}),
         {},
         {2, 1, 1},
         {false, true, false}},
        {"nothing to tell them by: positions as before",
         photos({"1:x:", "2:a:"}),
         photos({"1:a:"}),
         {},
         {1, 2},
         {false, false}},
    };
    for (const Case& c : cases) {
        const auto got = photo::importer::numberRounds(c.planned, c.stored, c.indexed);
        EXPECT_EQ(got.PhotoRounds, c.want) << c.name;
        EXPECT_EQ(got.Recognised, c.recognised) << c.name;
    }
}

model::ScanResult scanOf(std::initializer_list<const char*> folders) {
    model::ScanResult r;
    int round = 0;
    for (const char* folder : folders) {
        model::RoundScan rs;
        rs.Round = ++round;
        rs.Folder = QString::fromUtf8(folder);
        r.Rounds.emplace(round, rs);
    }
    return r;
}

TEST(RoundNumbersTest, SelectedRoundsPairWithTheOriginalsOfTheirFolder) {
    const model::ScanResult original =
        scanOf({"/o/ET1/第1次", "/o/ET1/第2次", "/o/ET1-补拍/第1次", "/o/ET1-补拍/外景"});
    struct Case {
        const char* name;
        model::ScanResult selected;
        std::map<int, int> want;
    } cases[] = {
        {"same folders, fewer of them",
         scanOf({"/s/ET1/第2次", "/s/ET1-补拍/第1次"}),
         {{1, 2}, {2, 3}}},
        {"another order folder name, a round folder name met once",
         scanOf({"/s/ET1-选片/外景"}),
         {{1, 4}}},
        {"names that say nothing: positions",
         scanOf({"/s/ET1-选片/第1次", "/s/x/1"}),
         {{1, 1}, {2, 2}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(photo::importer::selectedRounds(original, c.selected), c.want) << c.name;
}

}  // namespace
