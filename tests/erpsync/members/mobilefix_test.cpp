#include "erpsync/members/mobilefix.h"

#include "db/tenant.h"
#include "no_store.h"
#include "support/legacy_store.h"

#include <gtest/gtest.h>

namespace velmora::erpsync {
namespace {

using testing::StatementLog;

// One order per case: the main row (sort 0) and the second row (sort 1) as
// the order's customers, and its appointments.
//  1: main empty, second set          2: main set, second differs
//  3: neither                         4: no second row, main set
//  5: no second row, main empty       6: another store's order
const char* const kStore = R"sql(
INSERT INTO biz_order_customer (id, tenant_id, order_id, sort, mobile) VALUES
    (11, 7, 1, 0, NULL), (12, 7, 1, 1, '13900000001'),
    (21, 7, 2, 0, '13800000002'), (22, 7, 2, 1, '13900000002'),
    (31, 7, 3, 0, ''), (32, 7, 3, 1, NULL),
    (41, 7, 4, 0, '13800000004'),
    (51, 7, 5, 0, NULL),
    (61, 8, 6, 0, NULL), (62, 8, 6, 1, '13900000006');
INSERT INTO biz_schedule_appointment (id, tenant_id, order_id, mobile) VALUES
    (101, 7, 1, NULL), (102, 7, 1, '13500000000'), (201, 7, 2, ''), (301, 7, 3, NULL),
    (401, 7, 4, NULL), (501, 7, 5, NULL), (601, 8, 6, NULL);
)sql";

class Mobiles : public testing::LegacyStoreTest {
protected:
    core::Result<int> run() {
        log.clear();
        return BackfillMobilesFor(options(), logger());
    }
    Rows mobiles() {
        return rows(
            QStringLiteral("SELECT id, mobile FROM biz_order_customer UNION ALL "
                           "SELECT id, mobile FROM biz_schedule_appointment ORDER BY id"));
    }
    // A run that finds nothing to fill: it says so and sends no update.
    void expectNothingFilled() {
        StatementLog sent;
        auto got = run();
        ASSERT_TRUE(got) << got.error().text().toStdString();
        EXPECT_EQ(*got, 0);
        EXPECT_EQ(log, QStringList{QStringLiteral("已回填：主客户行 0 条、档期 0 条")});
        EXPECT_EQ(sent.startingWith(QStringLiteral("UPDATE")), 0);
    }
};

TEST_F(Mobiles, MainRowsFromTheSecondThenAppointmentsFromTheMainRowInOneRun) {
    sql(QString::fromUtf8(kStore));
    auto got = run();
    ASSERT_TRUE(got) << got.error().text().toStdString();
    EXPECT_EQ(*got, 4);
    EXPECT_EQ(log, QStringList{QStringLiteral("已回填：主客户行 1 条、档期 3 条")});
    const Rows filled{
        {"11", "13900000001"},
        {"12", "13900000001"},
        {"21", "13800000002"},
        {"22", "13900000002"},
        {"31", ""},
        {"32", "NULL"},
        {"41", "13800000004"},
        {"51", "NULL"},
        {"61", "NULL"},
        {"62", "13900000006"},
        {"101", "13900000001"},
        {"102", "13500000000"},
        {"201", "13800000002"},
        {"301", "NULL"},
        {"401", "13800000004"},
        {"501", "NULL"},
        {"601", "NULL"},
    };
    EXPECT_EQ(mobiles(), filled);

    const auto counts = tableCounts();
    expectNothingFilled();
    EXPECT_EQ(tableCounts(), counts);
    EXPECT_EQ(mobiles(), filled);
}

TEST_F(Mobiles, NothingToFillSendsNoUpdate) {
    expectNothingFilled();
}

TEST_F(Mobiles, FailuresStopTheStepAndKeepTheCustomerRowsWritten) {
    sql(QString::fromUtf8(kStore));
    sql("CREATE TRIGGER boom BEFORE UPDATE ON biz_schedule_appointment FOR EACH ROW "
        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'boom';");
    auto got = run();
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().text().startsWith(QStringLiteral("回填失败（第 1 条起，可重跑）: ")))
        << got.error().text().toStdString();
    EXPECT_TRUE(got.error().text().endsWith(QStringLiteral("boom")));
    EXPECT_EQ(scalar("SELECT mobile FROM biz_order_customer WHERE id=11"),
              QStringLiteral("13900000001"));
    EXPECT_TRUE(log.isEmpty());
    sql("DROP TRIGGER boom;");

    for (const auto& [table, want] :
         {std::pair{"biz_order_customer", "读主客户手机号失败: "},
          std::pair{"biz_schedule_appointment", "读档期手机号失败: "}}) {
        SCOPED_TRACE(table);
        sql(QStringLiteral("ALTER TABLE %1 RENAME COLUMN mobile TO gone;").arg(table));
        auto failed = run();
        sql(QStringLiteral("ALTER TABLE %1 RENAME COLUMN gone TO mobile;").arg(table));
        ASSERT_FALSE(failed);
        EXPECT_TRUE(failed.error().text().startsWith(QString::fromUtf8(want)))
            << failed.error().text().toStdString();
    }
}

TEST_F(Mobiles, NoStoreIsRefusedBeforeAnyStatement) {
    testing::expectNoStoreRefused(
        options(), [](const SyncOptions& o) { return testing::errorOf(BackfillMobilesFor(o, {})); },
        [&](qint64 tenant) {
            return testing::StoreErrors{
                testing::errorOf(BackfillMobiles(*pool, tenant, {})),
                testing::errorOf(CollectCustomerMobileFixes(*pool, tenant)),
                testing::errorOf(CollectAppointmentMobileFixes(*pool, tenant)),
            };
        });
}

}  // namespace
}  // namespace velmora::erpsync
