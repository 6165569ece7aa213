#include "db/multirow.h"

#include "support/tavik_pool.h"

#include <gtest/gtest.h>

namespace velmora::db {
namespace {

using testing::StatementLog;
using testing::TavikPoolTest;

// The points table has a text, two numbers and a fixed value in its statement.
const RowInsert kInsert{
    QStringLiteral("INSERT INTO biz_member_points_record (id, tenant_id, member_id, flow_no, "
                   "change_type, points) VALUES "),
    QStringLiteral("(?, 7, ?, ?, 'GIFT', ?)")};

Params row(qsizetype i) {
    return {qlonglong(1000 + i), qlonglong(i % 3), QStringLiteral("F%1").arg(i), int(i)};
}

class MultiRowTest : public TavikPoolTest {
protected:
    Status insert(qsizetype count, std::optional<qsizetype>* failedRow = nullptr,
                  RowsMode mode = RowsMode::Savepoint) {
        auto tx = pool->begin();
        EXPECT_TRUE(tx);
        if (!tx) return core::fail(tx.error());
        VTRY(insertRows(
            *tx, kInsert, count, row,
            [&](qsizetype i, const Error& err) {
                if (failedRow) *failedRow = i;
                return Error(QStringLiteral("row %1: %2").arg(i).arg(err.text()));
            },
            mode));
        return tx->commit();
    }
};

TEST_F(MultiRowTest, RowsGoInStatementsOfAtMost500) {
    StatementLog log;
    ASSERT_TRUE(insert(1001));
    EXPECT_EQ(log.startingWith(kInsert.head), 3);
    // 500, 500 and 1: a lone row needs no savepoint, its own error names it.
    EXPECT_EQ(log.startingWith(QStringLiteral("SAVEPOINT")), 2);
    EXPECT_EQ(count(QStringLiteral("biz_member_points_record")), 1001);
    EXPECT_EQ(rows(QStringLiteral("SELECT id, member_id, flow_no, change_type, points FROM "
                                  "biz_member_points_record WHERE id IN (1000, 1500, 2000) "
                                  "ORDER BY id")),
              (Rows{{"1000", "0", "F0", "GIFT", "0"},
                    {"1500", "2", "F500", "GIFT", "500"},
                    {"2000", "1", "F1000", "GIFT", "1000"}}));
}

TEST_F(MultiRowTest, NoRowsNoStatement) {
    StatementLog log;
    ASSERT_TRUE(insert(0));
    EXPECT_EQ(log.startingWith(QStringLiteral("INSERT")), 0);
    EXPECT_EQ(log.startingWith(QStringLiteral("SAVEPOINT")), 0);
}

TEST_F(MultiRowTest, AFailedStatementIsReplayedRowByRowAndNamesTheRow) {
    const struct {
        const char* name;
        RowsMode mode;
        qsizetype count, failing;
        std::optional<qsizetype> named;  // the row the error names; none: ErrRowsStatement
        qsizetype savepoints, replays, inserts;
    } cases[] = {
        // The first statement's 500 rows, the failed one, then 112 single rows
        // before the failing one, which is the last statement sent.
        {"inside a multi-row statement", RowsMode::Savepoint, 700, 612, 612, 2, 1, 1 + 1 + 113},
        // 500 rows, then the lone row 500: its own error, nothing to replay.
        {"a lone row", RowsMode::Savepoint, 501, 500, 500, 1, 0, 2},
        // 500 rows, then the failing statement of 200: nothing is sent again.
        {"unguarded, inside a multi-row statement", RowsMode::Unguarded, 700, 612, {}, 0, 0, 2},
        {"unguarded, a lone row", RowsMode::Unguarded, 501, 500, 500, 0, 0, 2},
        {"row by row", RowsMode::RowByRow, 700, 612, 612, 0, 0, 613},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sql(QStringLiteral("DROP TRIGGER IF EXISTS boom_biz_member_points_record"));
        failInsertsInto(QStringLiteral("biz_member_points_record"),
                        QStringLiteral("NEW.flow_no = 'F%1'").arg(c.failing));
        StatementLog log;
        std::optional<qsizetype> failedRow;
        auto st = insert(c.count, &failedRow, c.mode);
        ASSERT_FALSE(st);
        EXPECT_EQ(failedRow, c.named);
        if (c.named) {
            EXPECT_EQ(st.error().text(), QStringLiteral("row %1: Error 1644: boom").arg(c.failing));
            EXPECT_FALSE(st.error().is(ErrRowsStatement));
        } else {
            EXPECT_TRUE(st.error().is(ErrRowsStatement));
            EXPECT_EQ(st.error().text(), QStringLiteral("Error 1644: boom"));
        }
        EXPECT_EQ(log.startingWith(QStringLiteral("SAVEPOINT")), c.savepoints);
        EXPECT_EQ(log.startingWith(QStringLiteral("ROLLBACK TO SAVEPOINT")), c.replays);
        EXPECT_EQ(log.startingWith(kInsert.head), c.inserts);
        EXPECT_EQ(count(QStringLiteral("biz_member_points_record")), 0) << "rolled back";
    }
}

TEST_F(MultiRowTest, AReplayWhoseRowsAllSucceedGoesOn) {
    // The third row the session sends fails, once: the multi-row statement fails as a
    // whole, and every row sent again alone succeeds.
    sql(
        QStringLiteral("CREATE TRIGGER third BEFORE INSERT ON biz_member_points_record FOR EACH "
                       "ROW BEGIN SET @sent = IFNULL(@sent, 0) + 1; IF @sent = 3 THEN SIGNAL "
                       "SQLSTATE '45000' SET MESSAGE_TEXT = 'once'; END IF; END;"));
    StatementLog log;
    std::optional<qsizetype> failedRow;
    ASSERT_TRUE(insert(5, &failedRow));
    EXPECT_EQ(failedRow, std::nullopt);
    EXPECT_EQ(log.startingWith(QStringLiteral("ROLLBACK TO SAVEPOINT")), 1);
    EXPECT_EQ(count(QStringLiteral("biz_member_points_record")), 5);
}

}  // namespace
}  // namespace velmora::db
