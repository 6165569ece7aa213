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
INSERT INTO biz_order (id, tenant_id, order_no) VALUES (1, 7, 'S01'), (2, 7, 'S02'),
    (3, 7, 'S03');
INSERT INTO biz_order_customer (id, tenant_id, order_id, sort, mobile) VALUES
    (11, 7, 1, 0, '131'), (21, 7, 2, 0, '132'), (31, 7, 3, 0, '133'), (32, 7, 3, 1, '131');
INSERT INTO biz_order_finance_transaction (id, tenant_id, order_id, entry_date, create_time,
    update_time) VALUES (101, 7, 1, '2023-05-01 10:00:00', NOW(), NOW()),
    (103, 7, 3, '2023-05-02 10:00:00', NOW(), NOW());
INSERT INTO biz_order_finance_payment_detail (id, tenant_id, transaction_id, method_value,
    amount, card_no, create_time, update_time) VALUES
    (1, 7, 101, 'member_card', 100, 'C1', NOW(), NOW()),
    (2, 7, 103, 'member_card', 50, 'C1', NOW(), NOW());
)sql";

class MemberStage : public testing::LegacyStoreTest {
protected:
    void SetUp() override {
        LegacyStoreTest::SetUp();
        if (HasFatalFailure()) return;
        legacySql(QString::fromUtf8(kLegacy));
        sql(QString::fromUtf8(kStore));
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

}  // namespace
}  // namespace velmora::erpsync
