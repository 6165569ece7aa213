// The member step end to end: legacy stand-in → MariaDB, re-runs, faults and
// missing legacy tables.

#include "erpsync/members/memberdata.h"

#include "db/mssql.h"
#include "db/tenant.h"
#include "support/legacy_store.h"

#include <gtest/gtest.h>

namespace velmora::erpsync {
namespace {

using testing::LegacyStoreTest;
using testing::StatementLog;

const QString kLongCard = QStringLiteral("A").repeated(40);

// Customers: 王五 (female), 赵六 (sex unknown), a nameless K3, 李四 (no mobile, so
// only the card number can find his member again) and 孙七.
// Cards by ID: 1 C001; 2 repeats C001; 3 is nameless; 4 C004; 5 a 40-character
// number; 6 inactive; 7 blank; 8 C010, which the store has already.
const char* const kLegacy = R"sql(
INSERT INTO tb_ErpCustomer (Cus_CustomerNumber, Cus_Name, Cus_Telephone, Cus_Sex, Cus_Birthday,
    Cus_Region, Cus_Address, Cus_Remark) VALUES
    ('K1', ' 王五 ', ' 139 ', 1, '2019-05-06 00:00:00', '东区', '一路1号', '老客'),
    ('K2', '赵六', NULL, NULL, NULL, NULL, NULL, NULL),
    ('K3', '', '135', 0, NULL, NULL, NULL, NULL),
    ('K4', '李四', NULL, 0, NULL, NULL, NULL, NULL),
    ('K5', '孙七', '137', 0, '2018-01-02 00:00:00', '西区', '二路2号', '转店');
INSERT INTO tb_ErpMemberCard (ID, Mc_CustomerNumber, Mc_Number, Mc_CradNumber, Mc_Status,
    Mc_Money, Mc_CreateDatetime) VALUES
    (1, 'K1', 'M001', ' C001 ', 1, 1280.5, '2021-03-04 10:11:12'),
    (2, 'K2', 'M002', 'C001', 1, 5, '2021-03-04 10:11:12'),
    (3, 'K3', 'M003', 'C003', 1, 7, '2021-03-04 10:11:12'),
    (4, 'K2', 'M004', 'C004', 1, 0, NULL),
    (5, 'K4', 'M005', 'AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA', 1, 66.6, '2022-01-01 00:00:00'),
    (6, 'K4', 'M006', 'C006', 0, 9, NULL),
    (7, 'K4', 'M007', '   ', 1, 9, NULL),
    (8, 'K5', 'M010', 'C010', 1, 300, '2020-01-01 00:00:00');
INSERT INTO tb_ErpMemberCardPoints (Mcps_Number, Mcps_TotalPoints, Mcps_AvailablePoints) VALUES
    ('M001', 100, 80), ('M010', 50, 40);
INSERT INTO tb_ErpSystemCategory (Sc_ClassCode, Sc_ClassName) VALUES ('1001', '现金');
INSERT INTO tb_ErpMemberCardRechargeRecord (Mcrr_Number, Mcrr_RechargeName, Mcrr_CreateDatetime)
    VALUES ('M001', '春季充值', '2023-01-05 10:00:00');
INSERT INTO tb_ErpMemberCardAmountChangeLOG (ID, Mcacl_Number, Mcacl_Type, Mcacl_OriginalAmount,
    Mcacl_ExistingAmount, Mcacl_UseAmount, Mcacl_GiveAmount, Mcacl_PaymentMethod,
    Mcacl_OrderNumber, Mcacl_Remark, Mcacl_CreateName, Mcacl_CreateDatetime) VALUES
    (1, 'M001', '0', 0, 1100, 1000, 100, '1001', NULL, '预充值', 'S01', '2023-01-05 10:00:00'),
    (2, 'M001', ' 4 ', 1100, 900, 200, 0, NULL, 'ET001', '拍照', 'S01', '2023-02-01 09:00:00'),
    (3, 'M001', '3', 900, 950, 50, 0, NULL, 'ET001', '退单', NULL, '2023-02-02 09:00:00'),
    (4, 'M001', '1', 950, 850, 100, 0, NULL, NULL, NULL, NULL, '2023-02-03 09:00:00'),
    (5, 'M001', '6', 850, 820, 30, 0, NULL, NULL, NULL, NULL, '2023-02-04 09:00:00'),
    (6, 'M001', '7', 820, 908, 88, 0, '1002', NULL, NULL, NULL, '2023-02-05 09:00:00'),
    (7, 'M001', '04', 0, 0, 1, 0, NULL, NULL, NULL, NULL, '2023-02-06 09:00:00'),
    (8, 'M003', '0', 0, 7, 7, 0, NULL, NULL, NULL, NULL, '2023-02-07 09:00:00'),
    (9, 'M010', '4', 310, 300, 10, 0, NULL, 'ET404', NULL, NULL, '2023-02-08 09:00:00');
INSERT INTO tb_ErpMemberCardPointsLOG (ID, MPlg_Number, MPlg_OriginalPoints, MPlg_ExistingPoints,
    MPlg_UsePoints, MPlg_OrderNumber, MPlg_Remark, MPlg_CreateName, MPlg_CreateDatetime) VALUES
    (1, 'M001', 100, 130, 30, 'ET001', '送积分', 'S01', '2023-03-01 08:00:00'),
    (2, 'M003', 0, 5, 5, NULL, NULL, NULL, '2023-03-02 08:00:00');
)sql";

// The store: staff S01, order ET001, and the member of card C010 with an empty profile.
const char* const kStore = R"sql(
INSERT INTO sys_user (id, username, real_name, staff_no) VALUES (501, 'u1', '前台甲', 'S01');
INSERT INTO sys_user_tenant_role (id, tenant_id, user_id, role_id) VALUES (1, 7, 501, 1);
INSERT INTO biz_order (id, tenant_id, order_no) VALUES (9001, 7, 'ET001');
INSERT INTO biz_member (id, tenant_id, card_no, holder_name, phone, available_points,
    total_points, principal_balance) VALUES (800, 7, 'C010', NULL, '', NULL, NULL, 12.00);
)sql";

const QString kMemberCols = QStringLiteral(
    "SELECT card_no, holder_name, phone, gender, birthday, region, address, remark, "
    "principal_balance, issue_date, available_points, total_points, total_consumption_count, "
    "total_consumption_amount FROM biz_member WHERE tenant_id=7 ORDER BY card_no");

class MemberData : public LegacyStoreTest {
protected:
    void SetUp() override {
        LegacyStoreTest::SetUp();
        if (HasFatalFailure()) return;
        legacySql(QString::fromUtf8(kLegacy));
        sql(QString::fromUtf8(kStore));
    }

    core::Result<MemberDataResult> run() {
        log.clear();
        return SyncMemberData(options(), logger());
    }

    // Every flow row's money and type, in flow-number order.
    Rows flows() {
        Rows all;
        for (const char* q :
             {"SELECT flow_no, amount, gift_amount, principal_balance_after, "
              "IFNULL(deposit_type_name,'NULL'), payment_method, payment_method_label, "
              "operator_id, status, create_time FROM biz_member_deposit_record",
              "SELECT flow_no, amount, principal_before, principal_after, order_id, operator_id, "
              "remark, principal_deducted, gift_deducted, business_type, consume_status, "
              "create_by FROM biz_member_consumption_record",
              "SELECT flow_no, amount, withdraw_type, principal_before, principal_after "
              "FROM biz_member_withdraw_record",
              "SELECT flow_no, amount, write_off_types, principal_before, principal_after "
              "FROM biz_member_write_off_record",
              "SELECT flow_no, points, points_after, related_biz_no, remark, operator_id, "
              "change_type, create_time FROM biz_member_points_record"}) {
            for (auto& r : rows(QString::fromLatin1(q) + QStringLiteral(" ORDER BY flow_no"))) {
                all.push_back(std::move(r));
            }
        }
        return all;
    }
};

TEST_F(MemberData, CardsLedgersAndPointsOfAStore) {
    auto r = run();
    ASSERT_TRUE(r) << r.error().text().toStdString();
    EXPECT_EQ(r->Cards, 6);
    EXPECT_EQ(r->Inserted, 3);
    EXPECT_EQ(r->Updated, 1);
    EXPECT_EQ(r->SkippedCards, 2);
    EXPECT_EQ(r->Deposits, 2);
    EXPECT_EQ(r->Consumptions, 3);
    EXPECT_EQ(r->Withdrawals, 1);
    EXPECT_EQ(r->WriteOffs, 1);
    EXPECT_EQ(r->PointsLogs, 1);
    EXPECT_EQ(r->UnknownRows, 1);
    EXPECT_EQ(r->DepositsFixed + r->WithdrawsFixed + r->WriteOffsFixed, 0);
    EXPECT_TRUE(log.contains(QStringLiteral("会员卡 C003 对应客户 K3 没有姓名，跳过")));

    // C001: the returned payment lowers the recount (200 - 50); C010 keeps its balance and
    // gets its empty fields and its points.
    EXPECT_EQ(
        rows(kMemberCols),
        (Rows{{kLongCard.left(32).toStdString(), "李四", "", "男", "NULL", "", "", "", "66.60",
               "2022-01-01", "0", "0", "0", "0.00"},
              {"C001", "王五", "139", "女", "2019-05-06", "东区", "一路1号", "老客", "1280.50",
               "2021-03-04", "80", "100", "2", "150.00"},
              {"C004", "赵六", "", "", "NULL", "", "", "", "0.00", "NULL", "0", "0", "0", "0.00"},
              {"C010", "孙七", "137", "男", "2018-01-02", "西区", "二路2号", "转店", "12.00",
               "NULL", "40", "50", "1", "10.00"}}));

    EXPECT_EQ(
        flows(),
        (Rows{{"HIS-L1", "1000.00", "100.00", "1100.00", "春季充值", "1001", "现金", "501",
               "NORMAL", "2023-01-05 10:00:00"},
              {"HIS-L6", "0.00", "88.00", "908.00", "赠送", "1002", "1002", "NULL", "NORMAL",
               "2023-02-05 09:00:00"},
              {"HIS-L2", "200.00", "1100.00", "900.00", "9001", "501", "拍照", "200.00", "0.00",
               "order_consume", "0", "501"},
              {"HIS-L3", "-50.00", "900.00", "950.00", "9001", "NULL", "删除订单收款回款：退单",
               "-50.00", "0.00", "order_consume", "0", "NULL"},
              {"HIS-L9", "10.00", "310.00", "300.00", "NULL", "NULL", "", "10.00", "0.00",
               "order_consume", "0", "NULL"},
              {"HIS-L4", "100.00", "提现", "950.00", "850.00"},
              {"HIS-L5", "30.00", "充值错误扣回", "850.00", "820.00"},
              {"HIS-P1", "30", "130", "ET001", "送积分", "501", "GIFT", "2023-03-01 08:00:00"}}));
}

TEST_F(MemberData, ACardWhoseCustomerNumberEndsInABlankStillFindsItsCustomer) {
    // The server matches 'K6 ' with 'k6' in the join: the card has a holder.
    legacySql(QStringLiteral(
        "INSERT INTO tb_ErpCustomer (Cus_CustomerNumber, Cus_Name) VALUES ('k6', '周八');"
        "INSERT INTO tb_ErpMemberCard (ID, Mc_CustomerNumber, Mc_Number, Mc_CradNumber, "
        "Mc_Status, Mc_Money) VALUES (9, 'K6 ', 'M009', 'C009', 1, 10);"));
    auto r = run();
    ASSERT_TRUE(r) << r.error().text().toStdString();
    EXPECT_EQ(r->SkippedCards, 2);
    EXPECT_EQ(rows(QStringLiteral("SELECT holder_name FROM biz_member WHERE tenant_id=7 AND "
                                  "card_no='C009'")),
              Rows{{"周八"}});
}

TEST_F(MemberData, ASecondRunChangesNothingAndFixesAChangedType) {
    ASSERT_TRUE(run());
    const auto counts = tableCounts();
    const Rows members = rows(kMemberCols);
    const Rows money = flows();

    auto again = run();
    ASSERT_TRUE(again) << again.error().text().toStdString();
    EXPECT_EQ(again->Cards, 6);
    EXPECT_EQ(again->Inserted, 0) << "the 40-character card too is found again";
    EXPECT_EQ(again->Updated, 0);
    EXPECT_EQ(again->Deposits + again->Consumptions + again->Withdrawals + again->WriteOffs +
                  again->PointsLogs,
              0);
    EXPECT_EQ(again->DepositsFixed + again->WithdrawsFixed + again->WriteOffsFixed, 0);
    EXPECT_EQ(tableCounts(), counts);
    EXPECT_EQ(rows(kMemberCols), members);
    EXPECT_EQ(flows(), money);

    // The legacy deposit 1 became a gift: name, method and label follow, amounts stay.
    legacySql(
        QStringLiteral("UPDATE tb_ErpMemberCardAmountChangeLOG SET Mcacl_Type = '7', "
                       "Mcacl_PaymentMethod = '1009' WHERE ID = 1;"));
    auto fixed = run();
    ASSERT_TRUE(fixed) << fixed.error().text().toStdString();
    EXPECT_EQ(fixed->DepositsFixed, 1);
    EXPECT_EQ(fixed->Deposits, 0);
    EXPECT_EQ(tableCounts(), counts);
    EXPECT_EQ(rows(QStringLiteral("SELECT amount, gift_amount, deposit_type_name, payment_method, "
                                  "payment_method_label FROM biz_member_deposit_record WHERE "
                                  "flow_no='HIS-L1'")),
              (Rows{{"1000.00", "100.00", "赠送", "1009", "1009"}}));
}

TEST_F(MemberData, AFailingPointsRowRollsEverythingBack) {
    const auto before = tableCounts();
    failInsertsInto(QStringLiteral("biz_member_points_record"));
    auto r = run();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(),
              QStringLiteral("写积分流水失败（卡号 C001 / 日志 HIS-P1）: Error 1644: boom"));
    EXPECT_EQ(tableCounts(), before);
    EXPECT_EQ(scalar(QStringLiteral("SELECT IFNULL(holder_name,'NULL') FROM biz_member "
                                    "WHERE id=800")),
              QStringLiteral("NULL"))
        << "the completed profile is rolled back too";
}

TEST_F(MemberData, AFailingRowInsideAMultiRowInsertIsNamed) {
    failInsertsInto(QStringLiteral("biz_member_deposit_record"),
                    QStringLiteral("NEW.flow_no = 'HIS-L6'"));
    auto r = run();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(),
              QStringLiteral("写存款记录失败（卡号 C001 / 日志 HIS-L6）: Error 1644: boom"));
    EXPECT_EQ(count(QStringLiteral("biz_member")), 1);
}

TEST_F(MemberData, AFailingRecountKeepsTheCommittedRows) {
    sql(QStringLiteral(
        "CREATE TRIGGER recount_boom BEFORE UPDATE ON biz_member FOR EACH ROW "
        "IF NEW.total_consumption_count <> IFNULL(OLD.total_consumption_count, -1) THEN "
        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'boom'; END IF;"));
    auto r = run();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), QStringLiteral("更新会员累计消费失败: Error 1644: boom"));
    EXPECT_EQ(count(QStringLiteral("biz_member")), 4);
    EXPECT_EQ(count(QStringLiteral("biz_member_consumption_record")), 3);
    EXPECT_EQ(count(QStringLiteral("biz_member_points_record")), 1);
}

TEST_F(MemberData, WithoutTheCardTableNothingIsWritten) {
    legacySql(QStringLiteral("DROP TABLE tb_ErpMemberCard;"));
    const auto before = tableCounts();
    StatementLog sent;
    auto r = run();
    ASSERT_TRUE(r) << r.error().text().toStdString();
    EXPECT_EQ(r->Cards + r->Inserted + r->Updated + r->SkippedCards + r->UnknownRows, 0);
    EXPECT_EQ(log,
              QStringList({QStringLiteral("老库没有会员卡表 tb_ErpMemberCard，跳过会员档案补录")}));
    EXPECT_EQ(sent.startingWith(QStringLiteral("BEGIN")), 0);
    EXPECT_EQ(tableCounts(), before);
}

TEST_F(MemberData, WithoutTheLedgerTheCardsAreStillWritten) {
    legacySql(QStringLiteral("DROP TABLE tb_ErpMemberCardAmountChangeLOG;"));
    auto r = run();
    ASSERT_TRUE(r) << r.error().text().toStdString();
    EXPECT_TRUE(log.contains(
        QStringLiteral("老库没有会员台账表 AmountChangeLOG，只补会员档案，流水交给兜底结转")));
    EXPECT_EQ(r->Inserted, 3);
    EXPECT_EQ(r->Deposits + r->Consumptions + r->Withdrawals + r->WriteOffs + r->UnknownRows, 0);
    EXPECT_EQ(r->PointsLogs, 1);
    EXPECT_EQ(count(QStringLiteral("biz_member_deposit_record")), 0);
}

TEST_F(MemberData, WithoutThePointsTablesThereAreNoPoints) {
    legacySql(
        QStringLiteral("DROP TABLE tb_ErpMemberCardPoints; DROP TABLE tb_ErpMemberCardPointsLOG;"));
    auto r = run();
    ASSERT_TRUE(r) << r.error().text().toStdString();
    EXPECT_EQ(r->PointsLogs, 0);
    EXPECT_EQ(r->Deposits, 2);
    EXPECT_EQ(scalar(QStringLiteral("SELECT SUM(IFNULL(available_points,0) + "
                                    "IFNULL(total_points,0)) FROM biz_member")),
              QStringLiteral("0"));
}

TEST_F(MemberData, WithoutAStoreNothingIsOpened) {
    for (const qint64 tenant : {qint64(0), qint64(-1)}) {
        SCOPED_TRACE(tenant);
        standin().clearLog();
        StatementLog sent;
        auto opts = options();
        opts.TenantID = tenant;
        // Opening either database would fail with its own error.
        opts.DBPort = 1;
        standin().failConnect(QStringLiteral("refused"));
        auto r = SyncMemberData(opts, logger());
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), QStringLiteral("未确定目标门店（tenant_id=0），拒绝写入"));
        EXPECT_TRUE(sent.seen.isEmpty());
        EXPECT_TRUE(standin().statements().isEmpty());
    }
    standin().clearFaults();
    auto legacy = db::OpenMSSQL(options().legacyEndpoint());
    ASSERT_TRUE(legacy);
    StatementLog sent;
    auto r = syncMemberDataOn(*pool, **legacy, 0, logger(), core::systemClock());
    ASSERT_FALSE(r);
    EXPECT_TRUE(core::isError(r.error(), db::ErrTenantRequired));
    EXPECT_TRUE(sent.seen.isEmpty());
}

}  // namespace
}  // namespace velmora::erpsync
