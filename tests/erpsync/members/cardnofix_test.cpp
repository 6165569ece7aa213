// The card numbers of order customers: legacy stand-in and MariaDB, the card
// and row choice, the batches, re-runs and the store guard.

#include "erpsync/members/cardnofix.h"

#include "db/mssql.h"
#include "db/tenant.h"
#include "support/legacy_store.h"

#include <gtest/gtest.h>

namespace velmora::erpsync {
namespace {

using testing::LegacyStoreTest;
using testing::StatementLog;

const QString kLongCard = QStringLiteral("Z").repeated(70);

// One order per case; K11's inactive A0 and K12's blank card never count.
//   E01 A1 (K1) and B1 (K2), B1 paid    E06 G1, the row holds G1
//   E02 C9, C2, A0 inactive, blank      E07 H1, the row holds X9
//   E03 D1, tel on two rows             E08 no group; P2 and P1 paid
//   E04 E1, tel on no row               E09 a 70-character card
//   E05 F1, no row of sort 0            E10 no Tavik rows
// E09's card is longer than the schema's nvarchar(50) holds: this store's
// card column is wider.
const char* const kLegacy = R"sql(
DROP TABLE tb_ErpMemberCard;
CREATE TABLE tb_ErpMemberCard (
    ID integer PRIMARY KEY,
    Mc_CustomerNumber nvarchar(50) COLLATE SERVER_DEFAULT,
    Mc_Number nvarchar(50) COLLATE SERVER_DEFAULT,
    Mc_CradNumber nvarchar(100) COLLATE SERVER_DEFAULT,
    Mc_Status bit,
    Mc_Money decimal(18,2),
    Mc_CreateDatetime datetime
);
INSERT INTO tb_ErpOrder (Ord_Number) VALUES ('E01'), ('E02'), (' E03 '), ('E04'), ('E05'),
    ('E06'), ('E07'), ('E09'), ('E10');
INSERT INTO tb_ErpCustomerGroup (GP_OrderNumber, GP_CustomerGroupID) VALUES
    ('E01', 'G01'), ('E02', 'G02'), (' E03 ', 'G03'), ('E04', 'G04'), ('E05', 'G05'),
    ('E06', 'G06'), ('E07', 'G07'), ('E09', 'G09'), ('E10', 'G10');
INSERT INTO tb_ErpCustomerGroupMembers (GM_CustomerGroupID, GM_CustomerID) VALUES
    ('G01', 'K1'), ('G01', 'K2'), ('G02', 'K3'), ('G02', 'K4'), ('G02', 'K11'), ('G02', 'K12'),
    ('G03', 'K5'), ('G04', 'K6'), ('G05', 'K7'), ('G06', 'K8'), ('G07', 'K9'), ('G09', 'K10'),
    ('G10', 'K13');
INSERT INTO tb_ErpCustomer (Cus_CustomerNumber, Cus_Telephone) VALUES
    ('K1', '131'), ('K2', ' 132 '), ('K3', '133'), ('K4', NULL), ('K5', '135'), ('K6', '199'),
    ('K7', NULL), ('K11', '131');
INSERT INTO tb_ErpMemberCard (Mc_CustomerNumber, Mc_CradNumber, Mc_Status) VALUES
    ('K1', 'A1', 1), ('K2', 'B1', 1), ('K3', 'C9', 1), ('K4', ' C2 ', 1), ('K11', 'A0', 0),
    ('K12', '   ', 1), ('K5', 'D1', 1), ('K6', 'E1', 1), ('K7', 'F1', 1), ('K8', 'G1', 1),
    ('K9', 'H1', 1), ('K10', 'ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ', 1),
    ('K13', 'Q1', 1);
)sql";

// Customer rows are numbered <order><sort>: 12 is E01's row of sort 2.
const char* const kStore = R"sql(
INSERT INTO biz_order (id, tenant_id, order_no) VALUES (1, 7, 'E01'), (2, 7, 'E02'),
    (3, 7, 'E03'), (4, 7, 'E04'), (5, 7, 'E05'), (6, 7, 'E06'), (7, 7, 'E07'), (8, 7, 'E08'),
    (9, 7, 'E09'), (99, 8, 'E10');
INSERT INTO biz_order_customer (id, tenant_id, order_id, sort, mobile, member_card_no) VALUES
    (10, 7, 1, 0, '131', NULL), (11, 7, 1, 1, '132', ''),
    (21, 7, 2, 1, '133', NULL), (20, 7, 2, 0, NULL, NULL),
    (30, 7, 3, 0, '135', NULL), (31, 7, 3, 1, '135', NULL), (32, 7, 3, 2, '136', NULL),
    (40, 7, 4, 0, '100', NULL), (41, 7, 4, 1, '101', NULL),
    (52, 7, 5, 2, NULL, NULL), (51, 7, 5, 1, NULL, NULL),
    (60, 7, 6, 0, NULL, 'G1'), (70, 7, 7, 0, NULL, 'X9'), (80, 7, 8, 0, NULL, NULL),
    (90, 7, 9, 0, NULL, NULL), (990, 8, 99, 0, NULL, NULL);
INSERT INTO biz_member (id, tenant_id, card_no) VALUES (501, 7, 'B1'), (502, 7, 'P2'),
    (503, 7, 'P1'), (504, 7, 'A1');
INSERT INTO biz_member_consumption_record (id, tenant_id, member_id, order_id, flow_no) VALUES
    (1, 7, 501, 1, 'HIS-L1'), (2, 7, 502, 8, 'HIS-L2'), (3, 7, 503, 8, 'HIS-L3'),
    (4, 7, 504, 1, 'HIS71-504');
)sql";

const QString kCards =
    QStringLiteral("SELECT id, IFNULL(member_card_no,'NULL') FROM biz_order_customer ORDER BY id");

struct fixWant {
    qint64 row;
    const char* order;
    int sort;
    const char* old;
    QString card;
    const char* source;
};

class CardNoFixTest : public LegacyStoreTest {
protected:
    void SetUp() override {
        LegacyStoreTest::SetUp();
        if (HasFatalFailure()) return;
        legacySql(QString::fromUtf8(kLegacy));
        sql(QString::fromUtf8(kStore));
    }

    CardNoFixRun run() {
        log.clear();
        return BackfillOrderMemberCardNo(options(), logger());
    }
};

TEST_F(CardNoFixTest, EachOrderSettlesOneCardAndItsRows) {
    StatementLog sent;
    const CardNoFixRun r = run();
    ASSERT_FALSE(r.error) << r.error->text().toStdString();
    ASSERT_TRUE(r.result);
    const CardNoFixResult& res = *r.result;

    const std::vector<fixWant> want{
        {11, "E01", 1, "", QStringLiteral("B1"), "old"},  // B paid: B, on K2's mobile
        {20, "E02", 0, "", QStringLiteral("C2"), "old"},  // none paid: the smallest; no tel
        {30, "E03", 0, "", QStringLiteral("D1"), "old"},  // both rows of the telephone
        {31, "E03", 1, "", QStringLiteral("D1"), "old"},
        {40, "E04", 0, "", QStringLiteral("E1"), "old"},  // telephone on no row: main row
        {51, "E05", 1, "", QStringLiteral("F1"), "old"},  // no sort 0: first row
        {60, "E06", 0, "G1", QStringLiteral("G1"), "old"},
        {70, "E07", 0, "X9", QStringLiteral("H1"), "old"},
        {80, "E08", 0, "", QStringLiteral("P1"), "prod_only"},
        {90, "E09", 0, "", kLongCard.left(64), "old"},
    };
    ASSERT_EQ(res.Fixes.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i].row);
        const CardNoFix& f = res.Fixes[i];
        EXPECT_EQ(f.RowID, want[i].row);
        EXPECT_EQ(f.OrderNo, QString::fromLatin1(want[i].order));
        EXPECT_EQ(f.Sort, want[i].sort);
        EXPECT_EQ(f.Old, QString::fromLatin1(want[i].old));
        EXPECT_EQ(f.New, want[i].card);
        EXPECT_EQ(f.Source, QString::fromLatin1(want[i].source));
    }
    EXPECT_EQ(res.Orders, 9);
    EXPECT_EQ(res.Matched, 8);
    EXPECT_EQ(res.Pending, 1);
    EXPECT_EQ(res.Skipped, 1);
    EXPECT_EQ(res.Conflict, 1);
    std::vector<qint64> planned;
    for (const CardNoFix& f : res.Plan) planned.push_back(f.RowID);
    EXPECT_EQ(planned, (std::vector<qint64>{11, 20, 30, 31, 40, 51, 90}));

    // The 70-character card fits, the conflict and the pending order keep theirs, the other
    // store is untouched.
    EXPECT_EQ(rows(kCards), (Rows{{"10", "NULL"},
                                  {"11", "B1"},
                                  {"20", "C2"},
                                  {"21", "NULL"},
                                  {"30", "D1"},
                                  {"31", "D1"},
                                  {"32", "NULL"},
                                  {"40", "E1"},
                                  {"41", "NULL"},
                                  {"51", "F1"},
                                  {"52", "NULL"},
                                  {"60", "G1"},
                                  {"70", "X9"},
                                  {"80", "NULL"},
                                  {"90", kLongCard.left(64).toStdString()},
                                  {"990", "NULL"}}));
    EXPECT_EQ(sent.startingWith(QStringLiteral("UPDATE")), 1);
    EXPECT_EQ(log, (QStringList{
                       QStringLiteral("只读对账完成：订单客户行 15 行；涉及订单 9 张（老库可对上卡 "
                                      "8 单，仅流水可对上 1 单）"),
                       QStringLiteral("对账：可回填 7 行 / 8 单；已有卡号与计划一致 1 行；已有卡号"
                                      "但不同 1 行（不覆盖）；待定（付款人非本单客户）1 单"),
                       QStringLiteral("  已写入 7/7 行"),
                       QStringLiteral("已写入 7 行 ✓"),
                   }));

    // A second run finds every card it wrote, the long one too, and sends nothing.
    const auto counts = tableCounts();
    StatementLog again;
    const CardNoFixRun second = run();
    ASSERT_FALSE(second.error) << second.error->text().toStdString();
    EXPECT_EQ(second.result->Skipped, 8);
    EXPECT_EQ(second.result->Conflict, 1);
    EXPECT_TRUE(second.result->Plan.empty());
    EXPECT_EQ(again.startingWith(QStringLiteral("UPDATE")), 0);
    EXPECT_EQ(tableCounts(), counts);
}

// Not every store's group-member table has an ID column: the reconciliation
// reads and settles the same without one.
TEST_F(CardNoFixTest, TheGroupCardsNeedNoGroupMemberID) {
    auto legacy = db::OpenMSSQL(options().legacyEndpoint());
    ASSERT_TRUE(legacy) << legacy.error().text().toStdString();
    const auto settled = [&]() {
        std::vector<std::pair<qint64, QString>> fixes;
        auto collected = CollectCardNoFixes(*pool, **legacy, kTenant, {});
        EXPECT_TRUE(collected) << collected.error().text().toStdString();
        if (collected) {
            for (const CardNoFix& f : collected->Fixes) fixes.emplace_back(f.RowID, f.New);
        }
        return fixes;
    };
    const auto withID = settled();
    ASSERT_EQ(withID.size(), size_t(10));
    ASSERT_TRUE(
        standin().dropColumn(QStringLiteral("tb_ErpCustomerGroupMembers"), QStringLiteral("ID")));
    EXPECT_EQ(settled(), withID);
}

TEST_F(CardNoFixTest, ACardWrittenSinceTheReconciliationIsKept) {
    auto legacy = db::OpenMSSQL(options().legacyEndpoint());
    ASSERT_TRUE(legacy) << legacy.error().text().toStdString();
    auto collected = CollectCardNoFixes(*pool, **legacy, kTenant, {});
    ASSERT_TRUE(collected) << collected.error().text().toStdString();
    sql("UPDATE biz_order_customer SET member_card_no='NEW' WHERE id=20;");
    std::vector<CardNoFix> plan;
    for (const CardNoFix& f : collected->Fixes) {
        if (f.Old.isEmpty()) plan.push_back(f);
    }
    ASSERT_TRUE(execCardNoCaseUpdates(*pool, kTenant, plan, {}));
    EXPECT_EQ(scalar(QStringLiteral("SELECT member_card_no FROM biz_order_customer WHERE id=20")),
              QStringLiteral("NEW"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT member_card_no FROM biz_order_customer WHERE id=11")),
              QStringLiteral("B1"));
}

TEST_F(CardNoFixTest, ABlankLegacyOrderNumberMeetsNoOrderWithoutNumber) {
    legacySql(
        QStringLiteral("INSERT INTO tb_ErpOrder (Ord_Number) VALUES ('  ');\n"
                       "INSERT INTO tb_ErpCustomerGroup (GP_OrderNumber, GP_CustomerGroupID) "
                       "VALUES ('  ', 'G11');\n"
                       "INSERT INTO tb_ErpCustomerGroupMembers (GM_CustomerGroupID, "
                       "GM_CustomerID) VALUES ('G11', 'K14');\n"
                       "INSERT INTO tb_ErpMemberCard (Mc_CustomerNumber, Mc_CradNumber, "
                       "Mc_Status) VALUES ('K14', 'Y1', 1);"));
    sql("INSERT INTO biz_order (id, tenant_id, order_no) VALUES (10, 7, NULL);\n"
        "INSERT INTO biz_order_customer (id, tenant_id, order_id, sort) VALUES (100, 7, 10, 0);");
    const CardNoFixRun r = run();
    ASSERT_FALSE(r.error) << r.error->text().toStdString();
    EXPECT_EQ(r.result->Orders, 9);
    EXPECT_EQ(scalar(QStringLiteral("SELECT IFNULL(member_card_no,'NULL') FROM "
                                    "biz_order_customer WHERE id=100")),
              QStringLiteral("NULL"));
}

// K20's cards are stored under two spellings of its number, which the server
// takes for one customer: the member has one smallest card, A2, even though
// B2 paid for the order.
TEST_F(CardNoFixTest, CardsUnderSpellingsOfOneCustomerNumberGiveOneSmallestCard) {
    legacySql(
        QStringLiteral("INSERT INTO tb_ErpOrder (Ord_Number) VALUES ('E20');\n"
                       "INSERT INTO tb_ErpCustomerGroup (GP_OrderNumber, GP_CustomerGroupID) "
                       "VALUES ('E20', 'G20');\n"
                       "INSERT INTO tb_ErpCustomerGroupMembers (GM_CustomerGroupID, "
                       "GM_CustomerID) VALUES ('G20', 'K20');\n"
                       "INSERT INTO tb_ErpMemberCard (Mc_CustomerNumber, Mc_CradNumber, "
                       "Mc_Status) VALUES ('K20', 'B2', 1), ('k20 ', 'A2', 1);"));
    sql("INSERT INTO biz_order (id, tenant_id, order_no) VALUES (20, 7, 'E20');\n"
        "INSERT INTO biz_order_customer (id, tenant_id, order_id, sort) VALUES (200, 7, 20, 0);\n"
        "INSERT INTO biz_member (id, tenant_id, card_no) VALUES (520, 7, 'B2');\n"
        "INSERT INTO biz_member_consumption_record (id, tenant_id, member_id, order_id, flow_no) "
        "VALUES (20, 7, 520, 20, 'HIS-L20');");
    const CardNoFixRun r = run();
    ASSERT_FALSE(r.error) << r.error->text().toStdString();
    EXPECT_EQ(r.result->Orders, 10);
    EXPECT_EQ(r.result->Matched, 9);
    std::vector<QString> e20;
    for (const CardNoFix& f : r.result->Fixes) {
        if (f.OrderNo == QStringLiteral("E20")) e20.push_back(f.New);
    }
    EXPECT_EQ(e20, (std::vector<QString>{QStringLiteral("A2")}));
}

// Two rows of sort 0, the higher id stored first: the main row is the lower id.
TEST_F(CardNoFixTest, OfTwoMainRowsTheLowerIdTakesTheCard) {
    legacySql(
        QStringLiteral("INSERT INTO tb_ErpOrder (Ord_Number) VALUES ('E21');\n"
                       "INSERT INTO tb_ErpCustomerGroup (GP_OrderNumber, GP_CustomerGroupID) "
                       "VALUES ('E21', 'G21');\n"
                       "INSERT INTO tb_ErpCustomerGroupMembers (GM_CustomerGroupID, "
                       "GM_CustomerID) VALUES ('G21', 'K21');\n"
                       "INSERT INTO tb_ErpMemberCard (Mc_CustomerNumber, Mc_CradNumber, "
                       "Mc_Status) VALUES ('K21', 'M21', 1);"));
    sql("INSERT INTO biz_order (id, tenant_id, order_no) VALUES (21, 7, 'E21');\n"
        "INSERT INTO biz_order_customer (id, tenant_id, order_id, sort) VALUES (213, 7, 21, 1), "
        "(212, 7, 21, 0), (211, 7, 21, 0);");
    const CardNoFixRun r = run();
    ASSERT_FALSE(r.error) << r.error->text().toStdString();
    std::vector<qint64> e21;
    for (const CardNoFix& f : r.result->Fixes) {
        if (f.OrderNo == QStringLiteral("E21")) e21.push_back(f.RowID);
    }
    EXPECT_EQ(e21, (std::vector<qint64>{211}));
}

TEST_F(CardNoFixTest, ReadErrorsEndTheStepWithNothingWritten) {
    struct failCase {
        const char* name;
        std::function<void()> arrange;
        std::function<void()> undo;
        QString error;
    };
    const auto hide = [this](const char* table) {
        return [this, table] {
            sql(QStringLiteral("RENAME TABLE %1 TO hidden;").arg(QLatin1String(table)));
        };
    };
    const auto unhide = [this](const char* table) {
        return [this, table] {
            sql(QStringLiteral("RENAME TABLE hidden TO %1;").arg(QLatin1String(table)));
        };
    };
    const auto clear = [this] { standin().clearFaults(); };
    const std::vector<failCase> cases{
        {"customer rows", hide("biz_order_customer"), unhide("biz_order_customer"),
         QStringLiteral("读生产库订单客户行失败: ")},
        {"consumptions", hide("biz_member_consumption_record"),
         unhide("biz_member_consumption_record"), QStringLiteral("读生产库消费流水失败: ")},
        {"legacy groups",
         [this] {
             standin().failOn(QRegularExpression(QStringLiteral("tb_ErpCustomerGroup")),
                              QStringLiteral("gone"));
         },
         clear, QStringLiteral("读老库订单客户组失败: gone")},
        {"legacy login", [this] { standin().failConnect(QStringLiteral("denied")); }, clear,
         QStringLiteral("连接老库失败: ")},
        // Last: it empties the store.
        {"no customer rows", [this] { sql("DELETE FROM biz_order_customer WHERE tenant_id=7;"); },
         [] {}, QStringLiteral("生产库本门店没有订单客户行，请先导入订单")},
    };
    for (const failCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        StatementLog sent;
        const CardNoFixRun r = run();
        c.undo();
        ASSERT_TRUE(r.error);
        EXPECT_FALSE(r.result);
        EXPECT_TRUE(r.error->text().startsWith(c.error)) << r.error->text().toStdString();
        EXPECT_EQ(sent.startingWith(QStringLiteral("UPDATE")), 0);
    }
}

// 1,200 orders of one customer each, N0001 … N1200, card C0001 … on legacy K0001 ….
class CardNoBatches : public LegacyStoreTest {
protected:
    static constexpr int kOrders = 1200;
    void SetUp() override {
        LegacyStoreTest::SetUp();
        if (HasFatalFailure()) return;
        QStringList orders, customers, legacyOrders, groups, members, cards;
        for (int i = 1; i <= kOrders; ++i) {
            const QString n = QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0'));
            orders << QStringLiteral("(%1, 7, 'N%2')").arg(i).arg(n);
            customers << QStringLiteral("(%1, 7, %2, 0)").arg(100000 + i).arg(i);
            legacyOrders << QStringLiteral("('N%1')").arg(n);
            groups << QStringLiteral("('N%1', 'G%1')").arg(n);
            members << QStringLiteral("('G%1', 'K%1')").arg(n);
            cards << QStringLiteral("('K%1', 'C%1', 1)").arg(n);
        }
        sql(QStringLiteral("INSERT INTO biz_order (id, tenant_id, order_no) VALUES ") +
            orders.join(u',') + u';');
        sql(QStringLiteral("INSERT INTO biz_order_customer (id, tenant_id, order_id, sort) "
                           "VALUES ") +
            customers.join(u',') + u';');
        legacySql(QStringLiteral("INSERT INTO tb_ErpOrder (Ord_Number) VALUES ") +
                  legacyOrders.join(u',') +
                  QStringLiteral(";\nINSERT INTO tb_ErpCustomerGroup (GP_OrderNumber, "
                                 "GP_CustomerGroupID) VALUES ") +
                  groups.join(u',') +
                  QStringLiteral(";\nINSERT INTO tb_ErpCustomerGroupMembers (GM_CustomerGroupID, "
                                 "GM_CustomerID) VALUES ") +
                  members.join(u',') +
                  QStringLiteral(";\nINSERT INTO tb_ErpMemberCard (Mc_CustomerNumber, "
                                 "Mc_CradNumber, Mc_Status) VALUES ") +
                  cards.join(u',') + u';');
    }
    CardNoFixRun run() {
        log.clear();
        return BackfillOrderMemberCardNo(options(), logger());
    }
    qint64 written() {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM biz_order_customer WHERE "
                                     "member_card_no=CONCAT('C', LPAD(order_id, 4, '0'))"))
            .toLongLong();
    }
};

TEST_F(CardNoBatches, AFailedThirdBatchNamesRow1001AndARerunCompletesIt) {
    sql("CREATE TRIGGER boom BEFORE UPDATE ON biz_order_customer FOR EACH ROW "
        "IF NEW.id = 101100 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'boom'; END IF;");
    StatementLog sent;
    const CardNoFixRun failed = run();
    ASSERT_TRUE(failed.error);
    EXPECT_TRUE(failed.error->text().startsWith(
        QStringLiteral("回填会员卡号失败（第 1001 行起，可重跑）: ")));
    EXPECT_TRUE(failed.error->text().endsWith(QStringLiteral("boom")));
    // The write error comes with the result.
    ASSERT_TRUE(failed.result);
    EXPECT_EQ(failed.result->Plan.size(), size_t(kOrders));
    EXPECT_EQ(failed.result->Matched, kOrders);
    const int sizes[] = {500, 500, 200};
    QStringList updates;
    for (const QString& s : sent.seen) {
        if (s.startsWith(QStringLiteral("UPDATE"))) updates << s;
    }
    ASSERT_EQ(updates.size(), 3);
    for (int b = 0; b < 3; ++b)
        EXPECT_EQ(updates[b].count(QStringLiteral(" WHEN ? THEN ?")), sizes[b]);
    EXPECT_EQ(log.mid(2), (QStringList{QStringLiteral("  已写入 500/1200 行"),
                                       QStringLiteral("  已写入 1000/1200 行")}));
    EXPECT_EQ(written(), 1000);

    sql("DROP TRIGGER boom;");
    const CardNoFixRun rerun = run();
    ASSERT_FALSE(rerun.error) << rerun.error->text().toStdString();
    EXPECT_EQ(rerun.result->Skipped, 1000);
    EXPECT_EQ(rerun.result->Plan.size(), size_t(200));
    EXPECT_EQ(written(), kOrders);
    EXPECT_TRUE(log.contains(QStringLiteral("  已写入 200/200 行")));
    EXPECT_TRUE(log.contains(QStringLiteral("已写入 200 行 ✓")));

    StatementLog quiet;
    const CardNoFixRun done = run();
    ASSERT_FALSE(done.error);
    EXPECT_EQ(done.result->Skipped, kOrders);
    EXPECT_EQ(quiet.startingWith(QStringLiteral("UPDATE")), 0);
}

TEST_F(CardNoFixTest, NoStoreIsRefusedBeforeAnyStatementOnEitherSide) {
    auto legacy = db::OpenMSSQL(options().legacyEndpoint());
    ASSERT_TRUE(legacy) << legacy.error().text().toStdString();
    standin().clearLog();
    StatementLog sent;
    const std::vector<CardNoFix> fixes{
        {10, QStringLiteral("E01"), 0, {}, QStringLiteral("A1"), QStringLiteral("old")}};
    for (qint64 tenant : {0, -1}) {
        SCOPED_TRACE(tenant);
        SyncOptions opts = options();
        opts.TenantID = tenant;
        opts.DBPort = 1;  // nothing may be opened
        const CardNoFixRun r = BackfillOrderMemberCardNo(opts, {});
        ASSERT_TRUE(r.error);
        EXPECT_FALSE(r.result);
        EXPECT_EQ(r.error->text(), QStringLiteral("未确定目标门店（tenant_id=0），拒绝执行"));
        auto collected = CollectCardNoFixes(*pool, **legacy, tenant, {});
        ASSERT_FALSE(collected);
        EXPECT_TRUE(core::isError(collected.error(), db::ErrTenantRequired));
        auto written = execCardNoCaseUpdates(*pool, tenant, fixes, {});
        ASSERT_FALSE(written);
        EXPECT_TRUE(core::isError(written.error(), db::ErrTenantRequired));
    }
    EXPECT_TRUE(sent.seen.isEmpty()) << sent.seen.join(u'\n').toStdString();
    EXPECT_TRUE(standin().statements().isEmpty());
}

}  // namespace
}  // namespace velmora::erpsync
