// The carry-over on MariaDB: the walk, the openings, the exclusions, the
// recount, faults, re-runs and the store guard.

#include "erpsync/members/memberflow.h"

#include "db/tenant.h"
#include "no_store.h"
#include "support/legacy_store.h"

#include <gtest/gtest.h>

namespace velmora::erpsync {
namespace {

using testing::StatementLog;

// Members of store 7, by id:
//  701 M1  300, two payments: 100 at 10:00 (txn 51, 60+40, operator 501), 50 at 09:00
//  702 M2  0, nothing                 703 M3  120, issued 2022-05-06
//  704 M4  -5                         705 M5  30, a payment of -30: opening 0
//  706 M6  60, created only; a payment without time
//  707 M7  70, no dates; a payment without time
//  708 M8 / 709 M9 the two cards of order 2 (multi-card)
//  710 / 711 share S1                 712 VIP1 / 713 vip1, one payment of order 4
//  714 H1  has a migrated ledger row  715 E1  100, txn 63 (10 at 08:00) written before,
//                                               txn 64 (20 at 09:00)
// Store 8 has a member M1 too: its card never finds store 7's payments.
const char* const kStore = R"sql(
INSERT INTO biz_order (id, tenant_id, order_no) VALUES (1, 7, 'F01'), (2, 7, 'F02'),
    (3, 7, 'F03'), (4, 7, 'F04'), (5, 7, 'F05'), (6, 7, 'F06'), (7, 7, 'F07'), (8, 7, 'F08'),
    (9, 7, 'F09');
INSERT INTO biz_order_customer (id, tenant_id, order_id, sort, member_card_no) VALUES
    (11, 7, 1, 0, 'M1'), (12, 7, 1, 1, NULL), (21, 7, 2, 0, 'M8'), (22, 7, 2, 1, 'M9'),
    (31, 7, 3, 0, 'S1'), (41, 7, 4, 0, 'VIP1'), (51, 7, 5, 0, 'H1'), (61, 7, 6, 0, 'M5'),
    (71, 7, 7, 0, 'M6'), (81, 7, 8, 0, 'M7'), (91, 7, 9, 0, 'E1'), (92, 7, 9, 1, 'E1');
INSERT INTO biz_member (id, tenant_id, card_no, principal_balance, issue_date, create_time)
    VALUES (701, 7, 'M1', 300, '2023-01-01', '2022-12-31 08:00:00'),
    (702, 7, 'M2', 0, '2023-01-01', NULL), (703, 7, 'M3', 120, '2022-05-06', NULL),
    (704, 7, 'M4', -5, '2023-01-01', NULL), (705, 7, 'M5', 30, '2023-01-01', NULL),
    (706, 7, 'M6', 60, NULL, '2021-02-03 04:05:06'), (707, 7, 'M7', 70, NULL, NULL),
    (708, 7, 'M8', 10, '2023-01-01', NULL), (709, 7, 'M9', 0, '2023-01-01', NULL),
    (710, 7, 'S1', 20, '2023-01-01', NULL), (711, 7, 'S1', 25, '2023-01-01', NULL),
    (712, 7, 'VIP1', 5, '2023-01-01', NULL), (713, 7, 'vip1', 6, '2023-01-01', NULL),
    (714, 7, 'H1', 40, '2023-01-01', NULL), (715, 7, 'E1', 100, '2023-01-01', NULL),
    (801, 8, 'M1', 99, '2023-01-01', NULL);
INSERT INTO biz_order_finance_transaction (id, tenant_id, order_id, entry_date, create_by,
    create_time, update_time) VALUES
    (51, 7, 1, '2023-03-01 10:00:00', 501, NOW(), NOW()),
    (52, 7, 1, '2023-03-01 09:00:00', NULL, NOW(), NOW()),
    (55, 7, 6, '2023-03-02 10:00:00', NULL, NOW(), NOW()),
    (58, 7, 2, '2023-03-03 10:00:00', NULL, NOW(), NOW()),
    (60, 7, 3, '2023-03-04 10:00:00', NULL, NOW(), NOW()),
    (61, 7, 4, '2023-03-05 10:00:00', NULL, NOW(), NOW()),
    (62, 7, 5, '2023-03-06 10:00:00', NULL, NOW(), NOW()),
    (63, 7, 9, '2023-03-07 08:00:00', NULL, NOW(), NOW()),
    (64, 7, 9, '2023-03-07 09:00:00', NULL, NOW(), NOW()),
    (65, 7, 7, NULL, NULL, NOW(), NOW()), (66, 7, 8, NULL, NULL, NOW(), NOW());
INSERT INTO biz_order_finance_payment_detail (id, tenant_id, transaction_id, method_value,
    amount, card_no, create_time, update_time) VALUES
    (1, 7, 51, 'member_card', 60, 'M1', NOW(), NOW()),
    (2, 7, 51, 'member_card', 40, 'M1', NOW(), NOW()),
    (3, 7, 51, 'cash', 999, 'M1', NOW(), NOW()), (4, 7, 51, 'member_card', 7, '', NOW(), NOW()),
    (5, 7, 52, 'member_card', 50, 'OTHER', NOW(), NOW()),
    (6, 7, 55, 'member_card', -30, 'M5', NOW(), NOW()),
    (7, 7, 58, 'member_card', 10, 'M8', NOW(), NOW()),
    (8, 7, 60, 'member_card', 10, 'S1', NOW(), NOW()),
    (9, 7, 61, 'member_card', 10, 'VIP1', NOW(), NOW()),
    (10, 7, 62, 'member_card', 10, 'H1', NOW(), NOW()),
    (11, 7, 63, 'member_card', 10, 'E1', NOW(), NOW()),
    (12, 7, 64, 'member_card', 20, 'E1', NOW(), NOW()),
    (13, 7, 65, 'member_card', 15, 'M6', NOW(), NOW()),
    (14, 7, 66, 'member_card', 7, 'M7', NOW(), NOW());
INSERT INTO biz_member_deposit_record (id, tenant_id, member_id, flow_no, amount) VALUES
    (1, 7, 714, 'HIS-L9', 40);
INSERT INTO biz_member_consumption_record (id, tenant_id, member_id, order_id, flow_no, amount,
    transaction_id, business_type, consume_status) VALUES
    (1, 7, 715, 9, 'OLD63', 10, 63, 'order_consume', 0);
)sql";

const QString kConsumptions = QStringLiteral(
    "SELECT member_id, order_id, flow_no, amount, principal_before, principal_after, "
    "operator_id, remark, create_time, update_time, create_by, update_by, transaction_id, "
    "gift_deducted, principal_deducted, business_type, consume_status "
    "FROM biz_member_consumption_record WHERE flow_no LIKE 'HIS%' ORDER BY member_id, "
    "create_time");

const QString kOpenings = QStringLiteral(
    "SELECT member_id, flow_no, amount, deposit_type_name, gift_amount, gift_points, "
    "charge_categories, payment_method, payment_method_label, staff_ids, operator_id, remark, "
    "principal_balance_after, create_time, update_time, create_by, update_by, status "
    "FROM biz_member_deposit_record WHERE flow_no LIKE 'QC%' ORDER BY member_id");

const core::Clock kClock = [] { return QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)); };

class MemberFlows : public testing::LegacyStoreTest {
protected:
    void SetUp() override {
        LegacyStoreTest::SetUp();
        if (HasFatalFailure()) return;
        sql(QString::fromUtf8(kStore));
    }
    core::Result<MemberFlowResult> run() {
        log.clear();
        return backfillMemberFlowsOn(*pool, kTenant, logger(), kClock);
    }
};

// One consumption row as kConsumptions reads it.
std::vector<std::string> consumption(const char* member, const char* order, const char* flow,
                                     const char* amount, const char* before, const char* after,
                                     const char* op, const char* time, const char* txn) {
    return {member, order, flow, amount, before, after,  op,     "期初结转（老系统无逐笔消费流水）",
            time,   time,  op,   op,     txn,    "0.00", amount, "order_consume",
            "0"};
}

std::vector<std::string> opening(const char* member, const char* amount, const char* time) {
    return {member,     std::string("QC") + member,
            amount,     "期初结转",
            "0.00",     "0",
            "NULL",     "NULL",
            "期初结转", "NULL",
            "NULL",     "期初结转：老系统只有当前余额，无逐笔充值记录",
            amount,     time,
            time,       "NULL",
            "NULL",     "NORMAL"};
}

TEST_F(MemberFlows, PaymentsWalkBackFromTheBalanceToOneOpening) {
    auto r = run();
    ASSERT_TRUE(r) << r.error().text().toStdString();
    EXPECT_EQ(r->Members, 5);
    EXPECT_EQ(r->Consumption, 6);
    EXPECT_EQ(r->Deposits, 11);
    // Order 2 gives two rows, S1 two, VIP1/vip1 two, H1 one.
    EXPECT_EQ(r->SkippedOrders, 7);

    EXPECT_EQ(rows(kConsumptions),
              (Rows{consumption("701", "1", "HIS52-701", "50.00", "450.00", "400.00", "NULL",
                                "2023-03-01 09:00:00", "52"),
                    consumption("701", "1", "HIS51-701", "100.00", "400.00", "300.00", "501",
                                "2023-03-01 10:00:00", "51"),
                    // Payments that add up to minus the balance: the opening is 0.
                    consumption("705", "6", "HIS55-705", "-30.00", "0.00", "30.00", "NULL",
                                "2023-03-02 10:00:00", "55"),
                    // No payment time: the member's creation time, else the time of the run.
                    consumption("706", "7", "HIS65-706", "15.00", "75.00", "60.00", "NULL",
                                "2021-02-03 04:05:06", "65"),
                    consumption("707", "8", "HIS66-707", "7.00", "77.00", "70.00", "NULL",
                                "2026-01-02 03:04:05", "66"),
                    // Transaction 63 has its row: not written again, but the walk went through it.
                    consumption("715", "9", "HIS64-715", "20.00", "120.00", "100.00", "NULL",
                                "2023-03-07 09:00:00", "64")}));

    EXPECT_EQ(rows(kOpenings), (Rows{opening("701", "450.00", "2023-01-01 00:00:00"),
                                     opening("703", "120.00", "2022-05-06 00:00:00"),
                                     opening("705", "30.00", "2023-01-01 00:00:00"),
                                     opening("706", "75.00", "2021-02-03 04:05:06"),
                                     opening("707", "77.00", "2026-01-02 03:04:05"),
                                     opening("708", "10.00", "2023-01-01 00:00:00"),
                                     opening("710", "20.00", "2023-01-01 00:00:00"),
                                     opening("711", "25.00", "2023-01-01 00:00:00"),
                                     opening("712", "5.00", "2023-01-01 00:00:00"),
                                     opening("713", "6.00", "2023-01-01 00:00:00"),
                                     opening("715", "130.00", "2023-01-01 00:00:00")}));

    // The recount after the commit counts the row written before as well; balances stay.
    EXPECT_EQ(rows(QStringLiteral("SELECT id, total_consumption_count, total_consumption_amount, "
                                  "principal_balance FROM biz_member WHERE id IN (701, 715, 801) "
                                  "ORDER BY id")),
              (Rows{{"701", "2", "150.00", "300.00"},
                    {"715", "2", "30.00", "100.00"},
                    {"801", "0", "0.00", "99.00"}}));
    EXPECT_TRUE(log.isEmpty()) << log.join(u'\n').toStdString();
}

TEST_F(MemberFlows, ASecondRunInsertsNothing) {
    ASSERT_TRUE(run());
    const auto counts = tableCounts();
    const Rows cons = rows(kConsumptions);
    const Rows open = rows(kOpenings);
    StatementLog sent;
    auto again = run();
    ASSERT_TRUE(again) << again.error().text().toStdString();
    EXPECT_EQ(again->Members, 5);
    EXPECT_EQ(again->Consumption, 0);
    EXPECT_EQ(again->Deposits, 0);
    EXPECT_EQ(sent.startingWith(QStringLiteral("INSERT")), 0);
    EXPECT_EQ(tableCounts(), counts);
    EXPECT_EQ(rows(kConsumptions), cons);
    EXPECT_EQ(rows(kOpenings), open);
}

// The first run met payments whose creator had no account (the staff stage
// had failed); once the orders' refresh gave transactions 52 and 63 their
// creator, this step's own row of 52 takes it, in its three operator
// columns. OLD63 is not this step's row and is left as it is.
TEST_F(MemberFlows, AnEarlierConsumptionTakesTheOperatorItsPaymentHasNow) {
    ASSERT_TRUE(run());
    sql(
        QStringLiteral("UPDATE biz_order_finance_transaction SET create_by=502 "
                       "WHERE id IN (52, 63)"));
    const QString ops = QStringLiteral(
        "SELECT flow_no, IFNULL(operator_id,'NULL'), IFNULL(create_by,'NULL'), "
        "IFNULL(update_by,'NULL') FROM biz_member_consumption_record "
        "WHERE member_id IN (701, 715) ORDER BY flow_no");
    auto again = run();
    ASSERT_TRUE(again) << again.error().text().toStdString();
    EXPECT_EQ(again->OperatorsFilled, 1);
    EXPECT_EQ(again->Consumption, 0);
    EXPECT_EQ(rows(ops), (Rows{{"HIS51-701", "501", "501", "501"},
                               {"HIS52-701", "502", "502", "502"},
                               {"HIS64-715", "NULL", "NULL", "NULL"},
                               {"OLD63", "NULL", "NULL", "NULL"}}));
    EXPECT_TRUE(log.contains(QStringLiteral("会员流水：早先写入的消费流水补操作人 1 行")))
        << log.join(u'\n').toStdString();

    StatementLog sent;
    auto third = run();
    ASSERT_TRUE(third) << third.error().text().toStdString();
    EXPECT_EQ(third->OperatorsFilled, 0);
    EXPECT_EQ(sent.startingWith(QStringLiteral("UPDATE biz_member_consumption_record")), 0);
}

// E1's third payment (txn 67, 30 at 10:00) is imported after the first run:
// the second run writes it and sets E1's opening and its own earlier
// consumption to what one run over all three payments gives. OLD63 is not
// this step's row and keeps its figures; M1 gains nothing and keeps its rows,
// even one the store has changed since.
TEST_F(MemberFlows, ALatePaymentSetsTheEarlierRowsOfItsMemberOnly) {
    ASSERT_TRUE(run());
    sql("UPDATE biz_member_deposit_record SET amount=999 WHERE flow_no='QC701';\n"
        "INSERT INTO biz_order_finance_transaction (id, tenant_id, order_id, entry_date, "
        "create_time, update_time) VALUES (67, 7, 9, '2023-03-07 10:00:00', NOW(), NOW());\n"
        "INSERT INTO biz_order_finance_payment_detail (id, tenant_id, transaction_id, "
        "method_value, amount, card_no, create_time, update_time) VALUES "
        "(15, 7, 67, 'member_card', 30, 'E1', NOW(), NOW());");
    const QString others = QStringLiteral(
        "SELECT flow_no, amount, principal_before, principal_after, update_time FROM "
        "biz_member_consumption_record WHERE member_id<>715 OR flow_no='OLD63' UNION ALL "
        "SELECT flow_no, amount, NULL, principal_balance_after, update_time FROM "
        "biz_member_deposit_record WHERE member_id<>715 ORDER BY 1");
    const Rows before = rows(others);

    // A failing correction takes the late payment's row back with it.
    struct failCase {
        const char* table;
        const char* error;
    };
    const auto counts = tableCounts();
    for (const failCase& c :
         {failCase{"biz_member_consumption_record", "改正消费流水余额失败（会员 715 / 流水 64）: "},
          failCase{"biz_member_deposit_record", "改正期初结转失败（会员 715）: "}}) {
        SCOPED_TRACE(c.table);
        sql(QStringLiteral("CREATE TRIGGER boom BEFORE UPDATE ON %1 FOR EACH ROW "
                           "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'boom';")
                .arg(QLatin1String(c.table)));
        auto failed = run();
        sql("DROP TRIGGER boom;");
        ASSERT_FALSE(failed);
        EXPECT_TRUE(failed.error().text().startsWith(QString::fromUtf8(c.error)))
            << failed.error().text().toStdString();
        EXPECT_EQ(tableCounts(), counts);
        EXPECT_EQ(rows(others), before);
    }

    auto late = run();
    ASSERT_TRUE(late) << late.error().text().toStdString();
    EXPECT_EQ(late->Consumption, 1);
    EXPECT_EQ(late->Deposits, 0);
    EXPECT_EQ(late->OpeningsFixed, 1);
    EXPECT_EQ(late->ConsumptionsFixed, 1);
    EXPECT_EQ(rows(QStringLiteral("SELECT flow_no, amount, principal_before, principal_after "
                                  "FROM biz_member_consumption_record WHERE member_id=715 "
                                  "ORDER BY create_time")),
              (Rows{{"OLD63", "10.00", "NULL", "NULL"},
                    {"HIS64-715", "20.00", "150.00", "130.00"},
                    {"HIS67-715", "30.00", "130.00", "100.00"}}));
    EXPECT_EQ(rows(QStringLiteral("SELECT amount, principal_balance_after, create_time FROM "
                                  "biz_member_deposit_record WHERE flow_no='QC715'")),
              (Rows{{"160.00", "160.00", "2023-01-01 00:00:00"}}));
    EXPECT_EQ(rows(others), before);
    EXPECT_EQ(log, (QStringList{QStringLiteral(
                       "会员流水：补入迟到的会员卡消费，按完整结转改正早先写入的期初结转 1 "
                       "行、消费余额 1 行")}));

    StatementLog sent;
    auto again = run();
    ASSERT_TRUE(again) << again.error().text().toStdString();
    EXPECT_EQ(
        again->Consumption + again->Deposits + again->OpeningsFixed + again->ConsumptionsFixed, 0);
    EXPECT_EQ(sent.startingWith(QStringLiteral("INSERT")), 0);
    EXPECT_EQ(sent.startingWith(QStringLiteral("UPDATE biz_member_")), 0);
}

TEST_F(MemberFlows, WithoutOrderCardNumbersOnlyOpeningsFollow) {
    sql("UPDATE biz_order_customer SET member_card_no=NULL;");
    auto r = run();
    ASSERT_TRUE(r) << r.error().text().toStdString();
    EXPECT_EQ(r->Members, 0);
    EXPECT_EQ(r->Consumption, 0);
    EXPECT_EQ(r->SkippedOrders, 0);
    // Every member but 702 (0), 704 (negative), 709 (0) and 714 (ledger) from its balance.
    EXPECT_EQ(r->Deposits, 11);
    EXPECT_EQ(scalar(QStringLiteral("SELECT amount FROM biz_member_deposit_record WHERE "
                                    "flow_no='QC701'")),
              QStringLiteral("300.00"));
    EXPECT_EQ(log, (QStringList{QStringLiteral(
                       "会员流水：没有可补的会员卡消费（订单客户行的会员卡号还没补？先跑一键同步"
                       "第 6 段前置的卡号回填），继续补期初结转")}));
}

TEST_F(MemberFlows, NullMoneyAndCardsReadAsZeroAndEmpty) {
    sql("UPDATE biz_member SET principal_balance=NULL, card_no=NULL WHERE id=703;\n"
        "UPDATE biz_order SET order_no=NULL WHERE id=1;");
    auto r = run();
    ASSERT_TRUE(r) << r.error().text().toStdString();
    EXPECT_EQ(r->Deposits, 10);
    EXPECT_EQ(r->Consumption, 6);
    EXPECT_EQ(count(QStringLiteral("biz_member_deposit_record")), 11);
}

TEST_F(MemberFlows, AFailingOpeningRollsTheWholeRunBack) {
    const auto before = tableCounts();
    failInsertsInto(QStringLiteral("biz_member_deposit_record"),
                    QStringLiteral("NEW.member_id=715"));
    auto r = run();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text().startsWith(QStringLiteral("写期初结转失败（会员 715）: ")))
        << r.error().text().toStdString();
    EXPECT_TRUE(r.error().text().endsWith(QStringLiteral("boom")));
    EXPECT_EQ(tableCounts(), before);

    sql("DROP TRIGGER boom_biz_member_deposit_record;");
    failInsertsInto(QStringLiteral("biz_member_consumption_record"),
                    QStringLiteral("NEW.transaction_id=64"));
    auto cons = run();
    ASSERT_FALSE(cons);
    EXPECT_TRUE(
        cons.error().text().startsWith(QStringLiteral("写消费流水失败（会员 715 / 流水 64）: ")))
        << cons.error().text().toStdString();
    EXPECT_EQ(tableCounts(), before);

    sql("DROP TRIGGER boom_biz_member_consumption_record;");
    auto ok = run();
    ASSERT_TRUE(ok) << ok.error().text().toStdString();
    EXPECT_EQ(ok->Consumption, 6);
    EXPECT_EQ(ok->Deposits, 11);
}

TEST_F(MemberFlows, ReadErrorsEndTheRunWithNothingWritten) {
    struct failCase {
        const char* hide;  // a table, or "table.column"
        const char* error;
    };
    const failCase cases[] = {
        {"biz_order_customer", "查多卡订单失败: "},
        {"biz_member", "查会员失败: "},
        {"biz_member_withdraw_record", "查老库台账会员失败: "},
        {"biz_order_finance_payment_detail", "查会员卡消费失败: "},
        {"biz_member_consumption_record.transaction_id", "查已有消费流水失败: "},
    };
    const auto before = tableCounts();
    for (const failCase& c : cases) {
        SCOPED_TRACE(c.hide);
        const QStringList parts = QString::fromLatin1(c.hide).split(u'.');
        const QString hide = parts.size() == 1
                                 ? QStringLiteral("RENAME TABLE %1 TO hidden;").arg(parts[0])
                                 : QStringLiteral("ALTER TABLE %1 RENAME COLUMN %2 TO hidden;")
                                       .arg(parts[0], parts[1]);
        const QString unhide = parts.size() == 1
                                   ? QStringLiteral("RENAME TABLE hidden TO %1;").arg(parts[0])
                                   : QStringLiteral("ALTER TABLE %1 RENAME COLUMN hidden TO %2;")
                                         .arg(parts[0], parts[1]);
        sql(hide);
        auto r = run();
        sql(unhide);
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().text().startsWith(QString::fromUtf8(c.error)))
            << r.error().text().toStdString();
    }
    EXPECT_EQ(tableCounts(), before);
}

TEST_F(MemberFlows, NoStoreIsRefusedBeforeAnyStatement) {
    testing::expectNoStoreRefused(
        options(),
        [](const SyncOptions& o) { return testing::errorOf(BackfillMemberFlows(o, {})); },
        [&](qint64 tenant) {
            return testing::StoreErrors{
                testing::errorOf(backfillMemberFlowsOn(*pool, tenant, {}, kClock))};
        });
}

}  // namespace
}  // namespace velmora::erpsync
