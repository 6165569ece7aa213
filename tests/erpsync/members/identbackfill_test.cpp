#include "erpsync/members/identbackfill.h"

#include "db/tenant.h"
#include "no_store.h"
#include "support/legacy_store.h"

#include <gtest/gtest.h>

namespace velmora::erpsync {
namespace {

using testing::StatementLog;

// Store 7: 甲 bound through two roles, 乙, two users named 丙, one without a
// name; 丁 belongs to store 8 only.
const char* const kUsers = R"sql(
INSERT INTO sys_user (id, username, real_name) VALUES
    (101, 'u1', '甲'), (102, 'u2', '乙'), (103, 'u3', '丙'), (104, 'u4', '丙'),
    (105, 'u5', '丁'), (106, 'u6', ''), (107, 'u7', NULL);
INSERT INTO sys_user_tenant_role (id, tenant_id, user_id, role_id) VALUES
    (1, 7, 101, 1), (2, 7, 101, 2), (3, 7, 102, 1), (4, 7, 103, 1), (5, 7, 104, 1),
    (6, 8, 105, 1), (7, 7, 106, 1), (8, 7, 107, 1);
)sql";

TEST(ResolveNames, SplitsTrimsAndKeepsFirstMentions) {
    const nameIndex index{
        {QStringLiteral("甲"), 101}, {QStringLiteral("乙"), 102}, {QStringLiteral("丙"), 0}};
    const struct {
        const char* text;
        QList<qint64> ids;
        int ambiguous, notFound;
    } cases[] = {
        {"甲、乙", {101, 102}, 0, 0},
        {"乙、甲", {102, 101}, 0, 0},
        {"甲，甲", {101}, 0, 0},
        {"丙、乙", {102}, 1, 0},
        {"丁;戊", {}, 0, 2},
        {" 乙 ；；甲,丁,", {102, 101}, 0, 1},
        {"", {}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const resolvedNames r = resolveNames(QString::fromUtf8(c.text), index);
        EXPECT_EQ(r.IDs, c.ids);
        EXPECT_EQ(r.Ambiguous, c.ambiguous);
        EXPECT_EQ(r.NotFound, c.notFound);
    }
}

class StaffIDs : public testing::LegacyStoreTest {
protected:
    void SetUp() override {
        LegacyStoreTest::SetUp();
        if (HasFatalFailure()) return;
        sql(QString::fromUtf8(kUsers));
    }
    core::Result<int> run() {
        log.clear();
        return BackfillStaffIDsFor(options(), logger());
    }
    Rows receptionists() {
        return rows(QStringLiteral("SELECT id, receptionist_ids FROM biz_order ORDER BY id"));
    }
    Rows owners() {
        return rows(
            QStringLiteral("SELECT id, owner_staff_id FROM biz_order_schedule ORDER BY id"));
    }
};

TEST_F(StaffIDs, NameIndexHoldsTheStoreUsersWithAName) {
    auto index = loadNameIndex(*pool, kTenant);
    ASSERT_TRUE(index) << index.error().text().toStdString();
    // Two roles are one user; two users of one name are ambiguous.
    EXPECT_EQ(*index, (nameIndex{{QStringLiteral("甲"), 101},
                                 {QStringLiteral("乙"), 102},
                                 {QStringLiteral("丙"), 0}}));
}

TEST_F(StaffIDs, EmptyIdsAreFilledFromTheNamesAndASecondRunPlansNothing) {
    sql(R"sql(
INSERT INTO biz_order (id, tenant_id, order_no, receptionist_name, receptionist_ids) VALUES
    (1, 7, 'A1', '甲、乙', NULL), (2, 7, 'A2', '甲，甲', ''), (3, 7, 'A3', '丙、乙', NULL),
    (4, 7, 'A4', '丁', NULL), (5, 7, 'A5', '丙、丁', '[999]'), (6, 8, 'B6', '甲', NULL),
    (7, 7, 'A7', NULL, NULL);
INSERT INTO biz_order_schedule (id, tenant_id, order_id, order_line_id, step_code,
    owner_staff_id, owner_staff_name) VALUES
    (11, 7, 1, 1, 'register', NULL, '乙、甲'), (12, 7, 1, 1, 'register', 555, '甲'),
    (13, 7, 1, 1, 'shoot', NULL, '甲'), (14, 7, 1, 1, 'register', NULL, '丁、丙'),
    (15, 8, 6, 1, 'register', NULL, '甲');
)sql");
    auto got = run();
    ASSERT_TRUE(got) << got.error().text().toStdString();
    EXPECT_EQ(*got, 4);
    // A5 is not read at all: its 丙 and 丁 are not counted.
    EXPECT_EQ(
        log,
        (QStringList{
            QStringLiteral(
                "⚠️ 有 2 处姓名在本门店命中多个同名账号，未回填"),
            QStringLiteral("⚠️ 有 2 处姓名在本门店找不到对应账号，未回填"),
            QStringLiteral("已回填 4 条")}));
    const Rows filledOrders{{"1", "[101,102]"}, {"2", "[101]"}, {"3", "[102]"}, {"4", "NULL"},
                            {"5", "[999]"},     {"6", "NULL"},  {"7", "NULL"}};
    const Rows filledOwners{
        {"11", "102"}, {"12", "555"}, {"13", "NULL"}, {"14", "NULL"}, {"15", "NULL"}};
    EXPECT_EQ(receptionists(), filledOrders);
    EXPECT_EQ(owners(), filledOwners);

    const auto counts = tableCounts();
    StatementLog sent;
    auto again = run();
    ASSERT_TRUE(again) << again.error().text().toStdString();
    EXPECT_EQ(*again, 0);
    EXPECT_EQ(log.last(), QStringLiteral("人员 id 已齐，无需回填"));
    EXPECT_EQ(sent.startingWith(QStringLiteral("UPDATE")), 0);
    EXPECT_EQ(tableCounts(), counts);
    EXPECT_EQ(receptionists(), filledOrders);
    EXPECT_EQ(owners(), filledOwners);
}

TEST_F(StaffIDs, NothingToDoSendsNoUpdate) {
    StatementLog sent;
    auto got = run();
    ASSERT_TRUE(got) << got.error().text().toStdString();
    EXPECT_EQ(*got, 0);
    EXPECT_EQ(log, QStringList{QStringLiteral("人员 id 已齐，无需回填")});
    EXPECT_EQ(sent.startingWith(QStringLiteral("UPDATE")), 0);
}

TEST_F(StaffIDs, AFailedBatchKeepsWhatWasWrittenAndARerunFillsTheRest) {
    sql("INSERT INTO biz_order (id, tenant_id, order_no, receptionist_name) "
        "VALUES (1, 7, 'A1', '甲');");
    QStringList values;
    for (int i = 1; i <= 1200; ++i)
        values << QStringLiteral("(%1, 7, 1, 1, 'register', '乙')").arg(1000 + i);
    sql(QStringLiteral("INSERT INTO biz_order_schedule (id, tenant_id, order_id, order_line_id, "
                       "step_code, owner_staff_name) VALUES ") +
        values.join(u',') + u';');
    // The 1001st schedule fix (id 2001) fails.
    sql("CREATE TRIGGER boom BEFORE UPDATE ON biz_order_schedule FOR EACH ROW "
        "IF NEW.id = 2001 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'boom'; END IF;");
    auto got = run();
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().text().startsWith(QStringLiteral("回填失败（第 1001 条起，可重跑）: ")))
        << got.error().text().toStdString();
    EXPECT_TRUE(got.error().text().endsWith(QStringLiteral("boom")));
    const QString filled = QStringLiteral(
        "SELECT COUNT(*) FROM biz_order_schedule WHERE owner_staff_id=102 AND id %1");
    EXPECT_EQ(scalar(filled.arg(QStringLiteral("<= 2000"))), QStringLiteral("1000"));
    EXPECT_EQ(scalar(filled.arg(QStringLiteral("> 2000"))), QStringLiteral("0"));
    EXPECT_EQ(scalar("SELECT receptionist_ids FROM biz_order WHERE id=1"), QStringLiteral("[101]"));

    sql("DROP TRIGGER boom;");
    StatementLog sent;
    auto rerun = run();
    ASSERT_TRUE(rerun) << rerun.error().text().toStdString();
    EXPECT_EQ(*rerun, 200);
    ASSERT_EQ(sent.startingWith(QStringLiteral("UPDATE")), 1);
    EXPECT_EQ(scalar(filled.arg(QStringLiteral("> 0"))), QStringLiteral("1200"));
}

TEST_F(StaffIDs, ReadFailuresWriteNothing) {
    sql("INSERT INTO biz_order (id, tenant_id, order_no, receptionist_name) "
        "VALUES (1, 7, 'A1', '甲');");
    const struct {
        const char* breaks;
        const char* mends;
        const char* want;
    } cases[] = {
        {"RENAME TABLE sys_user_tenant_role TO utr_gone;",
         "RENAME TABLE utr_gone TO sys_user_tenant_role;", "读本门店员工失败: "},
        {"ALTER TABLE biz_order RENAME COLUMN receptionist_ids TO gone;",
         "ALTER TABLE biz_order RENAME COLUMN gone TO receptionist_ids;", "读订单接待人失败: "},
        {"ALTER TABLE biz_order_schedule RENAME COLUMN step_code TO gone;",
         "ALTER TABLE biz_order_schedule RENAME COLUMN gone TO step_code;",
         "读排控接待责任人失败: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        sql(QString::fromUtf8(c.breaks));
        StatementLog sent;
        auto got = run();
        sql(QString::fromUtf8(c.mends));
        ASSERT_FALSE(got);
        EXPECT_TRUE(got.error().text().startsWith(QString::fromUtf8(c.want)))
            << got.error().text().toStdString();
        EXPECT_EQ(sent.startingWith(QStringLiteral("UPDATE")), 0);
    }
    EXPECT_EQ(receptionists(), (Rows{{"1", "NULL"}}));
}

TEST_F(StaffIDs, NoStoreIsRefusedBeforeAnyStatement) {
    sql("INSERT INTO biz_order (id, tenant_id, order_no, receptionist_name) "
        "VALUES (1, 0, 'A1', '甲');");
    const std::vector<StaffIDFix> one{
        {QStringLiteral("order_receptionist"), 1, QStringLiteral("[101]"), QStringLiteral("甲")}};
    testing::expectNoStoreRefused(
        options(),
        [](const SyncOptions& o) { return testing::errorOf(BackfillStaffIDsFor(o, {})); },
        [&](qint64 tenant) {
            return testing::StoreErrors{
                testing::errorOf(BackfillStaffIDs(*pool, tenant, {})),
                testing::errorOf(CollectStaffIDFixes(*pool, tenant, {})),
                testing::errorOf(loadNameIndex(*pool, tenant)),
                testing::errorOf(execCaseUpdates(
                    *pool, QStringLiteral("UPDATE biz_order SET receptionist_ids=CASE id"),
                    QStringLiteral(" END"), QStringLiteral(" WHERE tenant_id=? AND id IN ("),
                    tenant, one)),
            };
        });
    EXPECT_EQ(receptionists(), (Rows{{"1", "NULL"}}));

    SyncOptions badTavik = options();
    badTavik.DBPassword += QStringLiteral("-wrong");
    auto refused = BackfillStaffIDsFor(badTavik, {});
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().text().startsWith(QStringLiteral("连接生产库失败: ")));
}

}  // namespace
}  // namespace velmora::erpsync
