#include "db/mysql_pins.h"

#include "support/tavik_pool.h"

#include <gtest/gtest.h>

using namespace velmora;
using velmora::testing::StatementLog;

namespace {

const QChar us(0x1F);

class PinsTest : public velmora::testing::TavikPoolTest {
protected:
    static db::SchedulePinRow pin(qint64 id, const QString& date, const QString& title,
                                  const QString& content) {
        return {id,
                7,
                "store",
                date,
                title,
                content,
                "red",
                "2025-03-07 09:05:03",
                "2025-03-08 10:00:00"};
    }
};

TEST(PinsKeyTest, ThumbtackKeyJoinsTheTextsUnchanged) {
    EXPECT_EQ(db::ThumbtackKey("2025-03-07", " 标题 ", "内容\n"),
              QStringLiteral("2025-03-07") + us + " 标题 " + us + "内容\n");
    EXPECT_EQ(db::ThumbtackKey("2025-03-07", "", "X"),
              QStringLiteral("2025-03-07") + us + us + "X");
    // The separator keeps a title's end apart from the content's start.
    EXPECT_NE(db::ThumbtackKey("d", "ab", "c"), db::ThumbtackKey("d", "a", "bc"));
}

TEST_F(PinsTest, ExistingKeysAreTheStoresOwnPinsOnTheDays) {
    sql(
        QStringLiteral("INSERT INTO biz_schedule_pin (id, tenant_id, calendar_type, schedule_date, "
                       "title, content) "
                       "VALUES (1, 7, 'store', '2025-03-07', NULL, 'X'), "
                       "(2, 7, 'store', '2025-03-07', '标题', '内容 '), "
                       "(3, 7, 'staff', '2025-03-07', '员工', 'Y'), "    // another calendar
                       "(4, 8, 'store', '2025-03-07', '别店', 'Z'), "    // another store
                       "(5, 7, 'store', '2025-03-09', '不查', 'W');"));  // a day not asked
    auto keys = db::ListExistingThumbtackKeys(*pool, 7, {"2025-03-07", "2025-03-08"});
    ASSERT_TRUE(keys) << text(keys.error());
    EXPECT_EQ(*keys, (QSet<QString>{db::ThumbtackKey("2025-03-07", "", "X"),
                                    db::ThumbtackKey("2025-03-07", "标题", "内容 ")}));
    // A content that differs by a trailing blank is another pin.
    EXPECT_FALSE(keys->contains(db::ThumbtackKey("2025-03-07", "标题", "内容")));
}

TEST_F(PinsTest, ExistingKeysAreAskedInChunksOf500Dates) {
    sql(
        QStringLiteral("INSERT INTO biz_schedule_pin (id, tenant_id, calendar_type, schedule_date, "
                       "title, content) "
                       "VALUES (1, 7, 'store', '2020-01-01', 'a', 'b'), (2, 7, 'store', "
                       "'2022-09-26', 'c', 'd');"));
    QStringList dates;
    const QDate first(2020, 1, 1);
    for (int i = 0; i < 1000; ++i) dates << first.addDays(i).toString("yyyy-MM-dd");
    ASSERT_EQ(dates.last(), "2022-09-26");

    StatementLog log;
    auto keys = db::ListExistingThumbtackKeys(*pool, 7, dates);
    ASSERT_TRUE(keys) << text(keys.error());
    EXPECT_EQ(keys->size(), 2);
    ASSERT_EQ(log.seen.size(), 2);
    for (const QString& s : log.seen) EXPECT_EQ(s.count(u'?'), 501);

    StatementLog none;
    auto empty = db::ListExistingThumbtackKeys(*pool, 7, {});
    ASSERT_TRUE(empty) << text(empty.error());
    EXPECT_TRUE(empty->isEmpty());
    EXPECT_TRUE(none.seen.isEmpty());
}

TEST_F(PinsTest, PinsAreWrittenAsGiven) {
    // Two ids of one millisecond that differ only in the sequence bits.
    const qint64 base = (qint64{1} << 59) + (qint64{99} << 22);
    const std::vector<db::SchedulePinRow> pins = {
        pin(base + 1, "2025-03-07", "标题 ", " 内容\n二行"), pin(base + 2, "2025-03-07", "", "")};
    auto n = db::InsertSchedulePinsTx(*pool, pins);
    ASSERT_TRUE(n) << text(n.error());
    EXPECT_EQ(*n, 2);
    EXPECT_EQ(
        rows("SELECT id, tenant_id, calendar_type, schedule_date, title, content, color_type, "
             "enabled, create_time, update_time, create_by, update_by "
             "FROM biz_schedule_pin ORDER BY id"),
        (Rows{{std::to_string(base + 1), "7", "store", "2025-03-07", "标题 ", " 内容\n二行", "red",
               "1", "2025-03-07 09:05:03", "2025-03-08 10:00:00", "NULL", "NULL"},
              {std::to_string(base + 2), "7", "store", "2025-03-07", "", "", "red", "1",
               "2025-03-07 09:05:03", "2025-03-08 10:00:00", "NULL", "NULL"}}));
    // What was written is recognised as existing.
    auto keys = db::ListExistingThumbtackKeys(*pool, 7, {"2025-03-07"});
    ASSERT_TRUE(keys) << text(keys.error());
    EXPECT_TRUE(keys->contains(db::ThumbtackKey("2025-03-07", "标题 ", " 内容\n二行")));
}

TEST_F(PinsTest, AnEmptyListOpensNoTransaction) {
    StatementLog log;
    auto n = db::InsertSchedulePinsTx(*pool, {});
    ASSERT_TRUE(n) << text(n.error());
    EXPECT_EQ(*n, 0);
    EXPECT_TRUE(log.seen.isEmpty());
}

TEST_F(PinsTest, AFailingPinUndoesTheCallAndIsNamed) {
    failInsertsInto("biz_schedule_pin", "NEW.id = 2");
    auto n = db::InsertSchedulePinsTx(
        *pool, {pin(1, "2025-03-07", "a", "x"), pin(2, "2025-03-07", "b", "y"),
                pin(3, "2025-03-07", "c", "z")});
    ASSERT_FALSE(n);
    ASSERT_NE(n.error().cause(), nullptr);
    EXPECT_EQ(n.error().text(), "写入图钉 2 失败: " + n.error().cause()->text());
    EXPECT_TRUE(n.error().cause()->text().contains("boom"));
    EXPECT_EQ(count("biz_schedule_pin"), 0);
}

// A store whose pin table lacks a column refuses the statement itself: that
// is reported as it is, not as a failure of the first pin.
TEST_F(PinsTest, ARefusedStatementIsReturnedUnchanged) {
    sql(QStringLiteral("ALTER TABLE biz_schedule_pin DROP COLUMN color_type"));
    StatementLog log;
    auto n = db::InsertSchedulePinsTx(*pool, {pin(1, "2025-03-07", "a", "x")});
    ASSERT_FALSE(n);
    EXPECT_FALSE(n.error().text().startsWith(QStringLiteral("写入图钉"))) << text(n.error());
    EXPECT_TRUE(n.error().text().contains(QStringLiteral("color_type"))) << text(n.error());
    EXPECT_FALSE(log.seen.contains(QStringLiteral("COMMIT")));
    EXPECT_EQ(count("biz_schedule_pin"), 0);
}

}  // namespace
