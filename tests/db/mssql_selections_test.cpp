#include "db/mssql_selections.h"
#include "support/legacy_standin.h"

#include <gtest/gtest.h>

#include <vector>

using namespace velmora;
using velmora::testing::LegacyTest;

namespace {

struct Sel {
    QString name;
    QString uid;
    QStringList photos;
};

struct ParseCase {
    const char* label;
    QString text;
    std::vector<Sel> want;
};

const QString M = QStringLiteral("*003F003F007C007C*");

TEST(SelectionsParseTest, SelectionTexts) {
    const ParseCase cases[] = {
        {"continuation extends the header",
         "A?u1:1?2?3|4?5",
         {{"A", "u1", {"1", "2", "3", "4", "5"}}}},
        {"marker in a continuation ends the selection",
         "A?u1:1|2" + M + "x|3",
         {{"A", "u1", {"1", "2"}}}},
        {"marker in the header drops the continuations up to the next header",
         "A?u1:1?2" + M + "9|3|B?u2:4|5",
         {{"A", "u1", {"1", "2"}}, {"B", "u2", {"4", "5"}}}},
        {"segment that starts with the marker", "A?u:1|" + M + "2|3", {{"A", "u", {"1"}}}},
        {"marker before the first header does not stick to it",
         "7" + M + "|A?u:1|2",
         {{"A", "u", {"1", "2"}}}},
        {"continuation before the first header dropped", "7?8|A?u1:1", {{"A", "u1", {"1"}}}},
        {"empty photo list, then a continuation", "A?u1:|2", {{"A", "u1", {"2"}}}},
        {"empty photo list alone", "A?u1:", {{"A", "u1", {}}}},
        {"blanks and doubled separators",
         QStringLiteral(" A ? u1 : 1 ??\u3000 2 | ?3? "),
         {{"A", "u1", {"1", "2", "3"}}}},
        {"several products, one without uid",
         "A?u1:1|B?:2?3||C?u3:4",
         {{"A", "u1", {"1"}}, {"B", "", {"2", "3"}}, {"C", "u3", {"4"}}}},
        {"duplicates kept", "A?u1:1?1|1", {{"A", "u1", {"1", "1", "1"}}}},
        {"the first colon ends the uid", "A?u:1:2?3", {{"A", "u", {"1:2", "3"}}}},
        {"a header spanning lines is no header", QStringLiteral("X?y:1\n2"), {}},
        {"only separators and blanks", QStringLiteral(" | |\t|\u3000|"), {}},
        {"empty text", "", {}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::vector<db::ProductSelection> got = db::parseSelectionFilm(c.text);
        ASSERT_EQ(got.size(), c.want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].ProductName, c.want[i].name) << i;
            EXPECT_EQ(got[i].UID, c.want[i].uid) << i;
            EXPECT_EQ(got[i].Photos, c.want[i].photos) << i;
        }
    }
}

const QString kRows = QStringLiteral(R"(
INSERT INTO tb_ErpOrdersPhotography (ID, Ordpg_Number, Ordpg_ViceNumber, Ordpg_Sights) VALUES
    (1, 'A1', 'A1_2', '景点B'), (2, 'A1', 'A1_1', ' 内景 '), (3, 'A1', 'A1_3', NULL),
    (4, 'A1', 'A1_4', ''), (5, 'A1', 'A1_5', '景点B'), (6, 'B1', 'B1_1', '别的单');
INSERT INTO tb_ErpOrderDigital (ID, Ordv_Number, Ordv_SelectionFilm, Ordv_IntoRegisterQuantity,
        Ordv_IntoRegisterAddPickQuantity, Ordv_IntoBottomQuantity,
        Ordv_IntoBottomAddPickQuantity) VALUES
    (1, 'A1', '相册?u1: 1?2 |3*003F003F007C007C*|4', 10, 2, 5, 1),
    (2, 'A1', NULL, 3, NULL, 4, NULL),
    (3, 'A1', '摆台?u2:9', NULL, NULL, NULL, NULL),
    (4, 'B1', '相册?u9:7', 100, 100, 100, 100);
)");

class SelectionsReadTest : public LegacyTest {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(openLegacy(kRows)); }
};

TEST_F(SelectionsReadTest, ShootBatchesInViceOrderUnchangedWithoutNames) {
    auto got = db::ListShootBatches(legacy(), QStringLiteral("A1"));
    ASSERT_TRUE(got) << text(got.error());
    EXPECT_EQ(*got, (QStringList{QStringLiteral(" 内景 "), QStringLiteral("景点B"),
                                 QStringLiteral("景点B")}));
    auto none = db::ListShootBatches(legacy(), QStringLiteral("Z9"));
    ASSERT_TRUE(none) << text(none.error());
    EXPECT_TRUE(none->isEmpty());
}

TEST_F(SelectionsReadTest, SelectionsOfAllRowsAndARowWithoutText) {
    auto got = db::ListSelections(legacy(), QStringLiteral("A1"));
    ASSERT_TRUE(got) << text(got.error());
    ASSERT_EQ(got->size(), 2u);
    EXPECT_EQ((*got)[0].ProductName, u"相册");
    EXPECT_EQ((*got)[0].UID, u"u1");
    EXPECT_EQ((*got)[0].Photos, (QStringList{"1", "2", "3"}));
    EXPECT_EQ((*got)[1].ProductName, u"摆台");
    EXPECT_EQ((*got)[1].Photos, QStringList{"9"});
}

TEST_F(SelectionsReadTest, EveryPhotoOfASelectionArrivesAsWritten) {
    QStringList many;
    for (int i = 1; i <= 1500; ++i) many << QStringLiteral("IMG_%1.jpg").arg(i, 4, 10, QChar(u'0'));
    const struct {
        const char* label;
        QStringList photos;
    } cases[] = {
        // 18 KB of text, far beyond the server's default text size of 4 KB.
        {"a long selection", many},
        // Outside the database's code page, each would turn into the separator.
        {"names CP936 lacks",
         {QStringLiteral("사진1.jpg"), QStringLiteral("😀.jpg"), QStringLiteral("婚纱.jpg")}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString order = QStringLiteral("L%1").arg(++n);
        ASSERT_TRUE(standin().exec(QStringLiteral("INSERT INTO tb_ErpOrderDigital (Ordv_Number, "
                                                  "Ordv_SelectionFilm) VALUES ('%1', '相册?u1:%2')")
                                       .arg(order, c.photos.join(u'?'))));
        auto got = db::ListSelections(legacy(), order);
        ASSERT_TRUE(got) << text(got.error());
        ASSERT_EQ(got->size(), 1u);
        ASSERT_EQ((*got)[0].Photos.size(), c.photos.size());
        EXPECT_EQ((*got)[0].Photos, c.photos);
    }
}

TEST_F(SelectionsReadTest, CountsSumBaseAndAddPick) {
    auto got = db::SumSelectionCounts(legacy(), QStringLiteral("A1"));
    ASSERT_TRUE(got) << text(got.error());
    EXPECT_EQ(got->AlbumCount, 15);
    EXPECT_EQ(got->NegativeCount, 10);
    auto none = db::SumSelectionCounts(legacy(), QStringLiteral("Z9"));
    ASSERT_TRUE(none) << text(none.error());
    EXPECT_EQ(none->AlbumCount, 0);
    EXPECT_EQ(none->NegativeCount, 0);
}

TEST_F(SelectionsReadTest, StatementsAndFailures) {
    standin().clearLog();
    ASSERT_TRUE(db::ListShootBatches(legacy(), QStringLiteral("A1")));
    ASSERT_TRUE(db::ListSelections(legacy(), QStringLiteral("A1")));
    ASSERT_TRUE(db::SumSelectionCounts(legacy(), QStringLiteral("A1")));
    EXPECT_EQ(standin().statements(),
              (QStringList{QStringLiteral("SELECT Ordpg_Sights FROM tb_ErpOrdersPhotography WHERE "
                                          "Ordpg_Number = ? ORDER BY Ordpg_ViceNumber"),
                           QStringLiteral("SELECT CONVERT(nvarchar(max), Ordv_SelectionFilm) FROM "
                                          "tb_ErpOrderDigital WHERE Ordv_Number = ?"),
                           QStringLiteral("SELECT COALESCE(Ordv_IntoRegisterQuantity,0) + "
                                          "COALESCE(Ordv_IntoRegisterAddPickQuantity,0), "
                                          "COALESCE(Ordv_IntoBottomQuantity,0) + "
                                          "COALESCE(Ordv_IntoBottomAddPickQuantity,0) FROM "
                                          "tb_ErpOrderDigital WHERE Ordv_Number = ?")}));
    standin().failOn(QRegularExpression(QStringLiteral("FROM tb_")), QStringLiteral("gone"));
    EXPECT_EQ(db::ListShootBatches(legacy(), QStringLiteral("A1")).error().text(), u"gone");
    EXPECT_EQ(db::ListSelections(legacy(), QStringLiteral("A1")).error().text(), u"gone");
    EXPECT_EQ(db::SumSelectionCounts(legacy(), QStringLiteral("A1")).error().text(), u"gone");
}

}  // namespace
