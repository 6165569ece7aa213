// The member stage as the one-click sync runs it: card numbers, members and
// ledgers, then the carry-over when the members succeeded; three times over
// one store, which must converge after the first.

#include "erpsync/members/cardnofix.h"
#include "erpsync/members/memberdata.h"
#include "erpsync/members/memberflow.h"

#include "support/legacy_store.h"

#include <gtest/gtest.h>

namespace velmora::erpsync {
namespace {

using testing::StatementLog;

// Three orders. K1 (C1, 500) paid S01 and S03 by card in Tavik; K2 (C2, 80) has
// a legacy ledger that paid S02; K3 (C3, nothing) shares S03 with K1.
const char* const kLegacy = R"sql(
INSERT INTO tb_ErpOrder (Ord_Number) VALUES ('S01'), ('S02'), ('S03');
INSERT INTO tb_ErpCustomerGroup (GP_OrderNumber, GP_CustomerGroupID) VALUES
    ('S01', 'G1'), ('S02', 'G2'), ('S03', 'G3');
INSERT INTO tb_ErpCustomerGroupMembers (GM_CustomerGroupID, GM_CustomerID) VALUES
    ('G1', 'K1'), ('G2', 'K2'), ('G3', 'K3'), ('G3', 'K1');
INSERT INTO tb_ErpCustomer (Cus_CustomerNumber, Cus_Name, Cus_Telephone) VALUES
    ('K1', '甲', '131'), ('K2', '乙', '132'), ('K3', '丙', '133');
INSERT INTO tb_ErpMemberCard (ID, Mc_CustomerNumber, Mc_Number, Mc_CradNumber, Mc_Status,
    Mc_Money, Mc_CreateDatetime) VALUES
    (1, 'K1', 'N1', 'C1', 1, 500, '2021-01-01 00:00:00'),
    (2, 'K2', 'N2', 'C2', 1, 80, '2021-02-01 00:00:00'),
    (3, 'K3', 'N3', 'C3', 1, 0, '2021-03-01 00:00:00');
INSERT INTO tb_ErpMemberCardPoints (Mcps_Number, Mcps_TotalPoints, Mcps_AvailablePoints) VALUES
    ('N1', 10, 5);
INSERT INTO tb_ErpMemberCardAmountChangeLOG (ID, Mcacl_Number, Mcacl_Type, Mcacl_OriginalAmount,
    Mcacl_ExistingAmount, Mcacl_UseAmount, Mcacl_GiveAmount, Mcacl_OrderNumber,
    Mcacl_CreateDatetime) VALUES
    (1, 'N2', '0', 0, 100, 100, 0, NULL, '2022-01-01 10:00:00'),
    (2, 'N2', '4', 100, 80, 20, 0, 'S02', '2022-02-01 10:00:00');
INSERT INTO tb_ErpMemberCardPointsLOG (ID, MPlg_Number, MPlg_OriginalPoints, MPlg_ExistingPoints,
    MPlg_UsePoints, MPlg_OrderNumber, MPlg_CreateDatetime) VALUES
    (1, 'N1', 0, 5, 5, 'S01', '2022-03-01 08:00:00');
)sql";

const char* const kStore = R"sql(
INSERT INTO biz_order (id, tenant_id, order_no) VALUES (1, 7, 'S01'), (2, 7, 'S02');
INSERT INTO biz_order_customer (id, tenant_id, order_id, sort, mobile) VALUES
    (11, 7, 1, 0, '131'), (21, 7, 2, 0, '132');
INSERT INTO biz_order_finance_transaction (id, tenant_id, order_id, entry_date, create_time,
    update_time) VALUES (101, 7, 1, '2023-05-01 10:00:00', NOW(), NOW());
INSERT INTO biz_order_finance_payment_detail (id, tenant_id, transaction_id, method_value,
    amount, card_no, create_time, update_time) VALUES
    (1, 7, 101, 'member_card', 100, 'C1', NOW(), NOW());
)sql";

// S03 as the order stage imports it: C1 paid 50 the day after S01.
const char* const kOrderS03 = R"sql(
INSERT INTO biz_order (id, tenant_id, order_no) VALUES (3, 7, 'S03');
INSERT INTO biz_order_customer (id, tenant_id, order_id, sort, mobile) VALUES
    (31, 7, 3, 0, '133'), (32, 7, 3, 1, '131');
INSERT INTO biz_order_finance_transaction (id, tenant_id, order_id, entry_date, create_time,
    update_time) VALUES (103, 7, 3, '2023-05-02 10:00:00', NOW(), NOW());
INSERT INTO biz_order_finance_payment_detail (id, tenant_id, transaction_id, method_value,
    amount, card_no, create_time, update_time) VALUES
    (2, 7, 103, 'member_card', 50, 'C1', NOW(), NOW());
)sql";

class MemberStage : public testing::LegacyStoreTest {
protected:
    void SetUp() override {
        LegacyStoreTest::SetUp();
        if (HasFatalFailure()) return;
        legacySql(QString::fromUtf8(kLegacy));
        sql(QString::fromUtf8(kStore));
        sql(QString::fromUtf8(kOrderS03));
    }

    // One more legacy customer K<n> with card `card` (balance `money`) and
    // order S0<n>, which paid `paid` by card; the Tavik rows of the order as
    // the order stage imports them.
    static QString legacyOrder(int n, const QString& card, int money) {
        return QStringLiteral(
                   "INSERT INTO tb_ErpOrder (Ord_Number) VALUES ('S0%1');\n"
                   "INSERT INTO tb_ErpCustomerGroup (GP_OrderNumber, GP_CustomerGroupID) VALUES "
                   "('S0%1', 'G%1');\n"
                   "INSERT INTO tb_ErpCustomerGroupMembers (GM_CustomerGroupID, GM_CustomerID) "
                   "VALUES ('G%1', 'K%1');\n"
                   "INSERT INTO tb_ErpCustomer (Cus_CustomerNumber, Cus_Name, Cus_Telephone) "
                   "VALUES ('K%1', '客%1', '13%1');\n"
                   "INSERT INTO tb_ErpMemberCard (ID, Mc_CustomerNumber, Mc_Number, "
                   "Mc_CradNumber, Mc_Status, Mc_Money, Mc_CreateDatetime) VALUES "
                   "(%1, 'K%1', 'N%1', '%2', 1, %3, '2021-0%1-01 00:00:00');")
            .arg(n)
            .arg(card)
            .arg(money);
    }
    // Its customer row is <n>1, its transaction 10<n>.
    static QString storeOrder(int n, const QString& at, const QString& paid) {
        return QStringLiteral(
                   "INSERT INTO biz_order (id, tenant_id, order_no) VALUES (%1, 7, 'S0%1');\n"
                   "INSERT INTO biz_order_customer (id, tenant_id, order_id, sort, mobile) "
                   "VALUES (%1%4, 7, %1, 0, '13%1');\n"
                   "INSERT INTO biz_order_finance_transaction (id, tenant_id, order_id, "
                   "entry_date, create_time, update_time) VALUES (10%1, 7, %1, '%2', NOW(), "
                   "NOW());\n"
                   "INSERT INTO biz_order_finance_payment_detail (id, tenant_id, transaction_id, "
                   "method_value, amount, card_no, create_time, update_time) VALUES "
                   "(%1, 7, 10%1, 'member_card', %3, 'ignored', NOW(), NOW());")
            .arg(n)
            .arg(at, paid)
            .arg(1);
    }

    // Stage 6 of the sync, in its order.
    void runStage() {
        const CardNoFixRun cards = BackfillOrderMemberCardNo(options(), {});
        ASSERT_FALSE(cards.error) << cards.error->text().toStdString();
        auto members = SyncMemberData(options(), {});
        ASSERT_TRUE(members) << members.error().text().toStdString();
        auto flows = BackfillMemberFlows(options(), {});
        ASSERT_TRUE(flows) << flows.error().text().toStdString();
    }

    // Every key that must stay unique: member card numbers and the flow
    // numbers of the five flow tables.
    Rows repeatedKeys() {
        Rows all;
        for (const char* q : {"SELECT card_no AS k FROM biz_member",
                              "SELECT flow_no AS k FROM biz_member_deposit_record",
                              "SELECT flow_no AS k FROM biz_member_consumption_record",
                              "SELECT flow_no AS k FROM biz_member_withdraw_record",
                              "SELECT flow_no AS k FROM biz_member_write_off_record",
                              "SELECT flow_no AS k FROM biz_member_points_record"}) {
            for (auto& r : rows(QStringLiteral("SELECT k, COUNT(*) FROM (%1) t GROUP BY k "
                                               "HAVING COUNT(*) > 1")
                                    .arg(QLatin1String(q)))) {
                all.push_back(std::move(r));
            }
        }
        return all;
    }
};

TEST_F(MemberStage, ThreeRunsConvergeAfterTheFirst) {
    const QString members = QStringLiteral(
        "SELECT card_no, principal_balance, total_consumption_count, total_consumption_amount, "
        "available_points FROM biz_member ORDER BY card_no");
    const QString flows = QStringLiteral(
        "SELECT flow_no, amount, principal_before, principal_after FROM "
        "biz_member_consumption_record UNION ALL SELECT flow_no, amount, NULL, "
        "principal_balance_after FROM biz_member_deposit_record ORDER BY 1");

    ASSERT_NO_FATAL_FAILURE(runStage());
    // Balances are the legacy cards' money; C1's payments are walked from it, C2 keeps its
    // ledger and gets nothing from the carry-over, C3 has nothing to open.
    const Rows wantMembers{{"C1", "500.00", "2", "150.00", "5"},
                           {"C2", "80.00", "1", "20.00", "0"},
                           {"C3", "0.00", "0", "0.00", "0"}};
    EXPECT_EQ(rows(members), wantMembers);
    const Rows first = rows(flows);
    ASSERT_EQ(first.size(), size_t(5));
    EXPECT_EQ(rows(QStringLiteral("SELECT id, member_card_no FROM biz_order_customer ORDER BY id")),
              (Rows{{"11", "C1"}, {"21", "C2"}, {"31", "NULL"}, {"32", "C1"}}));
    const auto counts = tableCounts();

    for (int pass = 2; pass <= 3; ++pass) {
        SCOPED_TRACE(pass);
        ASSERT_NO_FATAL_FAILURE(runStage());
        EXPECT_EQ(tableCounts(), counts);
        EXPECT_EQ(rows(members), wantMembers);
        EXPECT_EQ(rows(flows), first);
        EXPECT_TRUE(repeatedKeys().empty());
    }
}

// A card of 40 characters: the order rows hold it whole, its member the
// first 32; the payment still finds the member.
TEST_F(MemberStage, ALongCardThatPaidGetsItsConsumptionAndOpening) {
    const QString card = QStringLiteral("VIP-2021-0004-") + QStringLiteral("7").repeated(26);
    ASSERT_EQ(card.size(), 40);
    legacySql(legacyOrder(4, card, 300));
    sql(storeOrder(4, QStringLiteral("2023-06-01 10:00:00"), QStringLiteral("120")));
    const QString ledger = QStringLiteral(
        "SELECT m.card_no, c.amount, c.principal_before, c.principal_after, NULL FROM "
        "biz_member_consumption_record c JOIN biz_member m ON m.id=c.member_id "
        "WHERE c.transaction_id=104 UNION ALL SELECT m.card_no, d.amount, NULL, "
        "d.principal_balance_after, d.deposit_type_name FROM biz_member_deposit_record d "
        "JOIN biz_member m ON m.id=d.member_id WHERE m.principal_balance=300 ORDER BY 2");

    ASSERT_NO_FATAL_FAILURE(runStage());
    const std::string stored = card.left(32).toStdString();
    EXPECT_EQ(scalar(QStringLiteral("SELECT member_card_no FROM biz_order_customer WHERE id=41")),
              card);
    const Rows want{{stored, "120.00", "420.00", "300.00", "NULL"},
                    {stored, "420.00", "NULL", "420.00", "期初结转"}};
    EXPECT_EQ(rows(ledger), want);

    const auto counts = tableCounts();
    ASSERT_NO_FATAL_FAILURE(runStage());
    EXPECT_EQ(tableCounts(), counts);
    EXPECT_EQ(rows(ledger), want);
}

// S03 and S05 fail in the first sync and are imported by the second. C1 paid
// S01 before S03; C5 (500) paid 1,699 with S05 only. After the second sync
// each member's ledger is the one a single sync with both orders writes; a
// third sync writes nothing.
TEST_F(MemberStage, APaymentOneSyncLateGivesTheLedgerOfOneUninterruptedSync) {
    legacySql(legacyOrder(5, QStringLiteral("C5"), 500));
    const QString orderS05 =
        storeOrder(5, QStringLiteral("2023-06-01 10:00:00"), QStringLiteral("1699"));
    sql(orderS05);
    // Member ids differ between the two syncs: a flow number shows its member as "m".
    const QString ledger = QStringLiteral(
        "SELECT m.card_no, REPLACE(d.flow_no, CAST(m.id AS CHAR), 'm'), d.amount, NULL, "
        "d.principal_balance_after, d.create_time, d.deposit_type_name "
        "FROM biz_member_deposit_record d JOIN biz_member m ON m.id=d.member_id UNION ALL "
        "SELECT m.card_no, REPLACE(c.flow_no, CAST(m.id AS CHAR), 'm'), c.amount, "
        "c.principal_before, c.principal_after, c.create_time, c.transaction_id "
        "FROM biz_member_consumption_record c JOIN biz_member m ON m.id=c.member_id "
        "ORDER BY 1, 6, 2");

    ASSERT_NO_FATAL_FAILURE(runStage());
    const Rows uninterrupted = rows(ledger);
    EXPECT_EQ(
        uninterrupted,
        (Rows{{"C1", "QCm", "650.00", "NULL", "650.00", "2021-01-01 00:00:00", "期初结转"},
              {"C1", "HIS101-m", "100.00", "650.00", "550.00", "2023-05-01 10:00:00", "101"},
              {"C1", "HIS103-m", "50.00", "550.00", "500.00", "2023-05-02 10:00:00", "103"},
              {"C2", "HIS-L1", "100.00", "NULL", "100.00", "2022-01-01 10:00:00", "NULL"},
              {"C2", "HIS-L2", "20.00", "100.00", "80.00", "2022-02-01 10:00:00", "NULL"},
              {"C5", "QCm", "2199.00", "NULL", "2199.00", "2021-05-01 00:00:00", "期初结转"},
              {"C5", "HIS105-m", "1699.00", "2199.00", "500.00", "2023-06-01 10:00:00", "105"}}));

    // The same store again, the two orders not imported yet.
    sql("DELETE FROM biz_member;\nDELETE FROM biz_member_deposit_record;\n"
        "DELETE FROM biz_member_consumption_record;\nDELETE FROM biz_member_points_record;\n"
        "UPDATE biz_order_customer SET member_card_no=NULL;\n"
        "DELETE FROM biz_order_finance_payment_detail WHERE transaction_id IN (103, 105);\n"
        "DELETE FROM biz_order_finance_transaction WHERE id IN (103, 105);\n"
        "DELETE FROM biz_order_customer WHERE order_id IN (3, 5);\n"
        "DELETE FROM biz_order WHERE id IN (3, 5);");
    ASSERT_NO_FATAL_FAILURE(runStage());
    sql(QString::fromUtf8(kOrderS03));
    sql(orderS05);
    ASSERT_NO_FATAL_FAILURE(runStage());
    EXPECT_EQ(rows(ledger), uninterrupted);

    const QString written = QStringLiteral(
        "SELECT id, amount, principal_balance_after, update_time FROM biz_member_deposit_record "
        "UNION ALL SELECT id, principal_before, principal_after, update_time FROM "
        "biz_member_consumption_record ORDER BY 1");
    const Rows second = rows(written);
    const auto counts = tableCounts();
    StatementLog sent;
    ASSERT_NO_FATAL_FAILURE(runStage());
    EXPECT_EQ(tableCounts(), counts);
    EXPECT_EQ(rows(written), second);
    EXPECT_EQ(rows(ledger), uninterrupted);
    EXPECT_EQ(sent.startingWith(QStringLiteral("UPDATE biz_member_")), 0);
    EXPECT_TRUE(repeatedKeys().empty());
}

}  // namespace
}  // namespace velmora::erpsync
