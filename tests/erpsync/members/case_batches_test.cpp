#include "erpsync/members/case_batches.h"

#include "db/tenant.h"
#include "support/tavik_pool.h"

#include <gtest/gtest.h>

namespace velmora::erpsync {
namespace {

using testing::StatementLog;

constexpr qint64 kTenant = 7;
// Snowflake-sized: neighbours differ only in their low bits, which a double
// (53 bits) cannot tell apart.
constexpr qint64 kBaseID = 576460752303423488;  // 2^59
constexpr qint64 kBaseUser = 900000000000000001;

const caseUpdate kOwners{
    QStringLiteral("UPDATE biz_order_schedule SET owner_staff_id=CASE id"),
    QStringLiteral(" END"),
    QStringLiteral(" WHERE tenant_id=? AND owner_staff_id IS NULL AND id IN ("),
    QStringLiteral("回填失败（第 %d 条起，可重跑）: %w"),
    QStringLiteral("  已写入 %d/%d 行"),
};

TEST(CaseStatement, FixedPiecesAroundOnePlaceholderPerValue) {
    const std::vector<caseRow> rows{{kBaseID, QStringLiteral("13800000001")},
                                    {kBaseID + 1, qlonglong(20)}};
    const caseStatement st = buildCaseStatement(kOwners, kTenant, rows);
    EXPECT_EQ(st.sql, QStringLiteral("UPDATE biz_order_schedule SET owner_staff_id=CASE id "
                                     "WHEN ? THEN ? WHEN ? THEN ? END WHERE tenant_id=? AND "
                                     "owner_staff_id IS NULL AND id IN (?,?)"));
    const db::Params want{qlonglong(kBaseID),     QStringLiteral("13800000001"),
                          qlonglong(kBaseID + 1), qlonglong(20),
                          qlonglong(kTenant),     qlonglong(kBaseID),
                          qlonglong(kBaseID + 1)};
    ASSERT_EQ(st.args, want);
    // Ids as 64-bit integers, never texts or doubles; values keep their kind.
    for (int i : {0, 2, 4, 5, 6}) EXPECT_EQ(st.args[i].typeId(), QMetaType::LongLong) << i;
    EXPECT_EQ(st.args[1].typeId(), QMetaType::QString);
    EXPECT_EQ(st.args[3].typeId(), QMetaType::LongLong);
}

class CaseBatch : public testing::TavikPoolTest {
protected:
    // `n` register steps of the store, ids kBaseID + i, without owner id.
    void schedules(int n, qint64 tenant = kTenant) {
        QStringList values;
        for (int i = 0; i < n; ++i) {
            values << QStringLiteral("(%1, %2, 1, 1, 'register')").arg(kBaseID + i).arg(tenant);
        }
        sql(QStringLiteral("INSERT INTO biz_order_schedule (id, tenant_id, order_id, "
                           "order_line_id, step_code) VALUES ") +
            values.join(u',') + u';');
    }
    // One fix per row i < n, each with its own 18-digit user id.
    static std::vector<caseRow> fixes(int n) {
        std::vector<caseRow> out;
        for (int i = 0; i < n; ++i) out.push_back({kBaseID + i, QString::number(kBaseUser + i)});
        return out;
    }
    // owner_staff_id of every row, by id.
    Rows owners() {
        return rows(
            QStringLiteral("SELECT id, owner_staff_id FROM biz_order_schedule ORDER BY id"));
    }
    static std::vector<std::string> owner(int i, std::optional<qint64> user) {
        return {std::to_string(kBaseID + i), user ? std::to_string(*user) : "NULL"};
    }
};

TEST_F(CaseBatch, TwelveHundredRowsGoInStatementsOf500And500And200) {
    schedules(1200);
    StatementLog sent;
    QStringList log;
    auto st = execCaseBatches(*pool, kOwners, kTenant, fixes(1200),
                              [&](const QString& line) { log << line; });
    ASSERT_TRUE(st) << st.error().text().toStdString();

    ASSERT_EQ(sent.seen.size(), 3) << sent.seen.join(u'\n').toStdString();
    const int sizes[] = {500, 500, 200};
    for (int b = 0; b < 3; ++b) {
        const QString& text = sent.seen[b];
        EXPECT_TRUE(text.startsWith(kOwners.head));
        EXPECT_EQ(text.count(QStringLiteral(" WHEN ? THEN ?")), sizes[b]);
        EXPECT_EQ(text.count(u'?'), 3 * sizes[b] + 1);
    }
    EXPECT_EQ(log, (QStringList{QStringLiteral("  已写入 500/1200 行"),
                                QStringLiteral("  已写入 1000/1200 行"),
                                QStringLiteral("  已写入 1200/1200 行")}));
    // Every row its own value, to the last digit: neither the ids compared
    // nor the text converted to BIGINT went through a double.
    Rows want;
    for (int i = 0; i < 1200; ++i) want.push_back(owner(i, kBaseUser + i));
    EXPECT_EQ(owners(), want);
}

TEST_F(CaseBatch, AFailedBatchNamesItsFirstRowAndLeavesTheEarlierOnesWritten) {
    schedules(1200);
    for (const auto& [failing, firstRow] : {std::pair{600, 501}, std::pair{1100, 1001}}) {
        SCOPED_TRACE(failing);
        sql("UPDATE biz_order_schedule SET owner_staff_id=NULL;");
        sql(QStringLiteral("CREATE TRIGGER boom BEFORE UPDATE ON biz_order_schedule FOR EACH ROW "
                           "IF NEW.id = %1 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'boom'; "
                           "END IF;")
                .arg(kBaseID + failing));
        StatementLog sent;
        auto st = execCaseBatches(*pool, kOwners, kTenant, fixes(1200), {});
        sql("DROP TRIGGER boom;");
        ASSERT_FALSE(st);
        EXPECT_TRUE(st.error().text().startsWith(
            QStringLiteral("回填失败（第 %1 条起，可重跑）: ").arg(firstRow)))
            << st.error().text().toStdString();
        EXPECT_TRUE(st.error().text().endsWith(QStringLiteral("boom")));
        // The batches after the failed one are not sent.
        EXPECT_EQ(sent.startingWith(QStringLiteral("UPDATE")), (firstRow - 1) / 500 + 1);
        Rows want;
        for (int i = 0; i < 1200; ++i) {
            want.push_back(
                owner(i, i < firstRow - 1 ? std::optional(kBaseUser + i) : std::nullopt));
        }
        EXPECT_EQ(owners(), want);
    }
}

TEST_F(CaseBatch, OnlyStillEmptyRowsOfTheStoreAreWritten) {
    schedules(3);
    sql(QStringLiteral("INSERT INTO biz_order_schedule (id, tenant_id, order_id, order_line_id) "
                       "VALUES (%1, 8, 1, 1);")
            .arg(kBaseID + 3));
    // Filled by someone else between planning and writing.
    sql(QStringLiteral("UPDATE biz_order_schedule SET owner_staff_id=42 WHERE id=%1;")
            .arg(kBaseID + 1));
    auto st = execCaseBatches(*pool, kOwners, kTenant, fixes(4), {});
    ASSERT_TRUE(st) << st.error().text().toStdString();
    EXPECT_EQ(owners(), (Rows{owner(0, kBaseUser), owner(1, 42), owner(2, kBaseUser + 2),
                              owner(3, std::nullopt)}));
}

TEST_F(CaseBatch, NothingIsSentForAnEmptyListOrWithoutAStore) {
    StatementLog sent;
    EXPECT_TRUE(execCaseBatches(*pool, kOwners, kTenant, {}, {}));
    for (qint64 tenant : {0, -1}) {
        auto st = execCaseBatches(*pool, kOwners, tenant, fixes(2), {});
        ASSERT_FALSE(st);
        EXPECT_TRUE(core::isError(st.error(), db::ErrTenantRequired));
    }
    EXPECT_TRUE(sent.seen.isEmpty()) << sent.seen.join(u'\n').toStdString();
}

}  // namespace
}  // namespace velmora::erpsync
