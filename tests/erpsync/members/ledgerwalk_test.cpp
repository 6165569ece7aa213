// The ledger and points walks without a database: change types, deposit names
// and labels, signs, lookups, existing flows and type fixes.

#include "erpsync/members/memberledger.h"

#include <gtest/gtest.h>

namespace velmora::erpsync {
namespace {

const QString kNow = QStringLiteral("2026-01-02 03:04:05");

Row ledgerRow(int id, const QString& number, const QString& type,
              const QString& use = QStringLiteral("200.00"),
              std::initializer_list<std::pair<const char*, QString>> more = {}) {
    Row r{{QStringLiteral("ID"), QString::number(id)},
          {QStringLiteral("Mcacl_Number"), number},
          {QStringLiteral("Mcacl_Type"), type},
          {QStringLiteral("Mcacl_OriginalAmount"), QStringLiteral("500.00")},
          {QStringLiteral("Mcacl_ExistingAmount"), QStringLiteral("300.00")},
          {QStringLiteral("Mcacl_UseAmount"), use},
          {QStringLiteral("Mcacl_GiveAmount"), QStringLiteral("20.00")},
          {QStringLiteral("Mcacl_CreateDatetime"), QStringLiteral("2023-01-05 10:00:00")}};
    for (const auto& [k, v] : more) r.insert(QString::fromLatin1(k), v);
    return r;
}

class LedgerWalk : public ::testing::Test {
protected:
    void SetUp() override {
        l.memberNos = {{QStringLiteral("M1"), QStringLiteral("C1")},
                       {QStringLiteral("M2"), QStringLiteral("C2")}};
        l.imported = {{QStringLiteral("C1"), 101}, {QStringLiteral("C2"), 102}};
        l.staff = {{QStringLiteral("S01"), staffRef{501, QStringLiteral("甲")}},
                   {QStringLiteral("S00"), staffRef{0, QStringLiteral("同名")}}};
        l.orders = {{QStringLiteral("ET001"), 9001}};
        l.categories = {{QStringLiteral("1001"), QStringLiteral("现金")},
                        {QStringLiteral("1002"), QString()}};
        l.recharge = rechargeNames(
            {{{QStringLiteral("Mcrr_Number"), QStringLiteral("M1")},
              {QStringLiteral("Mcrr_RechargeName"), QStringLiteral(" 春季充值 ")},
              {QStringLiteral("Mcrr_CreateDatetime"), QStringLiteral("2023-01-05 10:00:00")}},
             {{QStringLiteral("Mcrr_Number"), QStringLiteral("M1")},
              {QStringLiteral("Mcrr_RechargeName"), QStringLiteral("后来的同键记录")},
              {QStringLiteral("Mcrr_CreateDatetime"), QStringLiteral("2023-01-05 10:00:00")}},
             {{QStringLiteral("Mcrr_Number"), QStringLiteral("M1")},
              {QStringLiteral("Mcrr_CreateDatetime"), QStringLiteral("2023-01-06 10:00:00")}}});
    }

    ledgerPlan walk(const Rows& rows) {
        ledgerPlan plan;
        walkLedger(plan, rows, l, ids, [] {
            return QDateTime::fromString(kNow, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        });
        return plan;
    }

    ledgerLookups l;
    snowflake::Snowflake ids;
};

TEST_F(LedgerWalk, ChangeTypesAreExactAfterTrimming) {
    const struct {
        const char* type;
        int deposits, consumptions, withdrawals, writeOffs, unknown;
    } cases[] = {
        {"0", 1, 0, 0, 0, 0}, {" 7 ", 1, 0, 0, 0, 0}, {" 4 ", 0, 1, 0, 0, 0}, {"3", 0, 1, 0, 0, 0},
        {"1", 0, 0, 1, 0, 0}, {"6", 0, 0, 0, 1, 0},   {"04", 0, 0, 0, 0, 1},  {"", 0, 0, 0, 0, 1},
        {"2", 0, 0, 0, 0, 1}, {"5", 0, 0, 0, 0, 1},   {"8", 0, 0, 0, 0, 1},   {"9", 0, 0, 0, 0, 1},
        {"x", 0, 0, 0, 0, 1}, {"４", 0, 0, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const ledgerPlan p = walk({ledgerRow(1, QStringLiteral("M1"), QString::fromUtf8(c.type))});
        EXPECT_EQ(int(p.deposits.size()), c.deposits);
        EXPECT_EQ(int(p.consumptions.size()), c.consumptions);
        EXPECT_EQ(int(p.withdrawals.size()), c.withdrawals);
        EXPECT_EQ(int(p.writeOffs.size()), c.writeOffs);
        EXPECT_EQ(p.UnknownRows, c.unknown);
    }
}

TEST_F(LedgerWalk, RowsOfCardsNotImportedArePassedOverSilently) {
    const ledgerPlan p = walk({ledgerRow(1, QStringLiteral("M9"), QStringLiteral("x")),
                               ledgerRow(2, QStringLiteral("M9"), QStringLiteral("0")),
                               ledgerRow(3, QString(), QStringLiteral("4"))});
    EXPECT_EQ(p.UnknownRows, 0);
    EXPECT_TRUE(p.deposits.empty());
    EXPECT_TRUE(p.consumptions.empty());
    EXPECT_EQ(p.unparsed.count, 0);
}

TEST_F(LedgerWalk, DepositNames) {
    const struct {
        const char* why;
        const char* type;
        const char* time;
        const char* remark;
        const char* name;
        qint64 amount, gift;
    } cases[] = {
        {"recharge record beats the remark", "0", "2023-01-05 10:00:00", "预充值", "春季充值",
         200000000, 20000000},
        {"a nameless recharge record still wins", "0", "2023-01-06 10:00:00", "预充值", "",
         200000000, 20000000},
        {"预充值 before 活动充值", "0", "2023-01-07 10:00:00", "活动充值，含预充值", "预充值",
         200000000, 20000000},
        {"活动充值", "0", "2023-01-07 10:00:00", " 双十一活动充值 ", "活动充值", 200000000,
         20000000},
        {"no name", "0", "2023-01-07 10:00:00", "", "", 200000000, 20000000},
        {"gift: no amount, the use amount as gift", "7", "2023-01-05 10:00:00", "预充值", "赠送", 0,
         200000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const ledgerPlan p = walk({ledgerRow(5, QStringLiteral(" M1 "), QString::fromLatin1(c.type),
                                             QStringLiteral("200.00"),
                                             {{"Mcacl_CreateDatetime", QString::fromLatin1(c.time)},
                                              {"Mcacl_Remark", QString::fromUtf8(c.remark)}})});
        ASSERT_EQ(p.deposits.size(), 1u);
        const depositRow& d = p.deposits[0];
        EXPECT_EQ(d.typeName, QString::fromUtf8(c.name));
        EXPECT_EQ(d.amount, c.amount);
        EXPECT_EQ(d.gift, c.gift);
        EXPECT_EQ(d.after, 300000000);
        EXPECT_EQ(d.flowNo, QStringLiteral("HIS-L5"));
        EXPECT_EQ(d.memberID, 101);
        EXPECT_EQ(d.cardNo, QStringLiteral("C1"));
    }
}

TEST_F(LedgerWalk, PaymentLabelFromCategoryElseCode) {
    const struct {
        const char* code;
        const char* label;
    } cases[] = {{" 1001 ", "现金"}, {"1002", "1002"}, {"9999", "9999"}, {"", ""}};
    for (const auto& c : cases) {
        const ledgerPlan p =
            walk({ledgerRow(1, QStringLiteral("M1"), QStringLiteral("0"), QStringLiteral("1"),
                            {{"Mcacl_PaymentMethod", QString::fromLatin1(c.code)}})});
        ASSERT_EQ(p.deposits.size(), 1u);
        EXPECT_EQ(p.deposits[0].method, QString::fromLatin1(c.code).trimmed());
        EXPECT_EQ(p.deposits[0].label, QString::fromUtf8(c.label)) << c.code;
    }
}

TEST_F(LedgerWalk, ConsumptionsAndReturnedPayments) {
    const ledgerPlan p =
        walk({ledgerRow(1, QStringLiteral("M1"), QStringLiteral("4"), QStringLiteral("200.00"),
                        {{"Mcacl_OrderNumber", QStringLiteral(" ET001 ")},
                         {"Mcacl_Remark", QStringLiteral("拍照")},
                         {"Mcacl_CreateName", QStringLiteral(" S01 ")}}),
              ledgerRow(2, QStringLiteral("M1"), QStringLiteral("3"), QStringLiteral("200.00"),
                        {{"Mcacl_OrderNumber", QStringLiteral("ET404")},
                         {"Mcacl_Remark", QStringLiteral("退单")},
                         {"Mcacl_CreateName", QStringLiteral("S00")}}),
              ledgerRow(3, QStringLiteral("M2"), QStringLiteral("3"), QStringLiteral("-200.00"),
                        {{"Mcacl_CreateName", QStringLiteral("S99")}})});
    ASSERT_EQ(p.consumptions.size(), 3u);
    const consumptionRow& paid = p.consumptions[0];
    EXPECT_EQ(paid.amount, 200000000);
    EXPECT_EQ(paid.before, 500000000);
    EXPECT_EQ(paid.after, 300000000);
    EXPECT_EQ(paid.orderID, 9001);
    EXPECT_EQ(paid.operatorID, 501);
    EXPECT_EQ(paid.remark, QStringLiteral("拍照"));
    EXPECT_FALSE(paid.returned);

    const consumptionRow& back = p.consumptions[1];
    EXPECT_EQ(back.amount, -200000000);
    EXPECT_EQ(back.orderID, std::nullopt) << "an order the store does not hold";
    EXPECT_EQ(back.operatorID, std::nullopt) << "an ambiguous staff number";
    EXPECT_EQ(back.remark, QStringLiteral("删除订单收款回款：退单"));
    EXPECT_TRUE(back.returned);

    const consumptionRow& negative = p.consumptions[2];
    EXPECT_EQ(negative.amount, 200000000);
    EXPECT_EQ(negative.memberID, 102);
    EXPECT_EQ(negative.operatorID, std::nullopt);
    EXPECT_EQ(negative.orderID, std::nullopt);
    EXPECT_EQ(negative.remark, QStringLiteral("删除订单收款回款："));
}

TEST_F(LedgerWalk, RemarksAndTimes) {
    const QString longRemark = QString(300, QChar(u'备'));
    const ledgerPlan p =
        walk({ledgerRow(1, QStringLiteral("M1"), QStringLiteral("1"), QStringLiteral("50"),
                        {{"Mcacl_Remark", longRemark}, {"Mcacl_CreateDatetime", QString()}}),
              ledgerRow(2, QStringLiteral("M1"), QStringLiteral("3"), QStringLiteral("50"),
                        {{"Mcacl_Remark", longRemark}})});
    ASSERT_EQ(p.withdrawals.size(), 1u);
    EXPECT_EQ(p.withdrawals[0].remark, QString(255, QChar(u'备')));
    EXPECT_EQ(p.withdrawals[0].time, kNow) << "no creation time: the time of the run";
    ASSERT_EQ(p.consumptions.size(), 1u);
    EXPECT_EQ(p.consumptions[0].remark.size(), 9 + 255);
    EXPECT_EQ(p.consumptions[0].time, QStringLiteral("2023-01-05 10:00:00"));
}

TEST_F(LedgerWalk, ExistingFlowsAreSkippedOrTheirTypeFixed) {
    l.deposits = {{QStringLiteral("HIS-L1"), QString()}, {QStringLiteral("HIS-L2"), QString()}};
    l.consumptions = {QStringLiteral("HIS-L3")};
    l.withdrawals = {{QStringLiteral("HIS-L4"), QStringLiteral("提现")},
                     {QStringLiteral("HIS-L5"), QStringLiteral("其他")}};
    l.writeOffs = {{QStringLiteral("HIS-L6"), QStringLiteral("充值错误扣回")},
                   {QStringLiteral("HIS-L7"), QString()}};
    const ledgerPlan p =
        walk({ledgerRow(1, QStringLiteral("M1"), QStringLiteral("0"), QStringLiteral("9"),
                        {{"Mcacl_CreateDatetime", QStringLiteral("2023-02-01 00:00:00")}}),
              ledgerRow(2, QStringLiteral("M1"), QStringLiteral("7"), QStringLiteral("9"),
                        {{"Mcacl_PaymentMethod", QStringLiteral("1001")}}),
              ledgerRow(3, QStringLiteral("M1"), QStringLiteral("4")),
              ledgerRow(4, QStringLiteral("M1"), QStringLiteral("1")),
              ledgerRow(5, QStringLiteral("M1"), QStringLiteral("1")),
              ledgerRow(6, QStringLiteral("M1"), QStringLiteral("6")),
              ledgerRow(7, QStringLiteral("M1"), QStringLiteral("6"))});
    EXPECT_TRUE(p.deposits.empty());
    EXPECT_TRUE(p.consumptions.empty());
    EXPECT_TRUE(p.withdrawals.empty());
    EXPECT_TRUE(p.writeOffs.empty());
    ASSERT_EQ(p.depositFixes.size(), 1u) << "HIS-L1 keeps its empty name";
    EXPECT_EQ(p.depositFixes[0].flowNo, QStringLiteral("HIS-L2"));
    EXPECT_EQ(p.depositFixes[0].typeName, QStringLiteral("赠送"));
    EXPECT_EQ(p.depositFixes[0].method, QStringLiteral("1001"));
    EXPECT_EQ(p.depositFixes[0].label, QStringLiteral("现金"));
    ASSERT_EQ(p.withdrawFixes.size(), 1u);
    EXPECT_EQ(p.withdrawFixes[0].flowNo, QStringLiteral("HIS-L5"));
    ASSERT_EQ(p.writeOffFixes.size(), 1u);
    EXPECT_EQ(p.writeOffFixes[0].flowNo, QStringLiteral("HIS-L7"));
}

TEST_F(LedgerWalk, AnEarlierConsumptionTakesItsOrderOnceTheStoreHasIt) {
    // HIS-L1 and HIS-L2 were written while their orders were missing; HIS-L3
    // has its order.
    l.consumptions = {QStringLiteral("HIS-L1"), QStringLiteral("HIS-L2"), QStringLiteral("HIS-L3")};
    l.open[kConsumptionTable] = {{QStringLiteral("HIS-L1"), openFlow{true, false}},
                                 {QStringLiteral("HIS-L2"), openFlow{true, false}}};
    const auto consumption = [](int id, const char* orderNo) {
        return ledgerRow(id, QStringLiteral("M1"), QStringLiteral("4"), QStringLiteral("200.00"),
                         {{"Mcacl_OrderNumber", QString::fromLatin1(orderNo)},
                          {"Mcacl_CreateName", QStringLiteral("S01")}});
    };
    const ledgerPlan p =
        walk({consumption(1, " ET001 "), consumption(2, "ET404"), consumption(3, "ET001")});
    EXPECT_TRUE(p.consumptions.empty());
    ASSERT_EQ(p.orderLinks.size(), 1u) << "ET404 is still missing; HIS-L3 lacks nothing";
    EXPECT_EQ(p.orderLinks[0].flowNo, QStringLiteral("HIS-L1"));
    EXPECT_EQ(p.orderLinks[0].cardNo, QStringLiteral("C1"));
    EXPECT_EQ(p.orderLinks[0].id, 9001);
    EXPECT_TRUE(p.operatorFills.empty()) << "their operators are there";
}

TEST_F(LedgerWalk, EarlierRowsWithoutOperatorTakeTheOneKnownNow) {
    // HIS-L1 to HIS-L5 were written while their creators had no account;
    // HIS-L6 has its operator; HIS-L7's creator is still no store user.
    l.deposits = {{QStringLiteral("HIS-L1"), QStringLiteral("春季充值")}};
    l.consumptions = {QStringLiteral("HIS-L2"), QStringLiteral("HIS-L6"), QStringLiteral("HIS-L7")};
    l.withdrawals = {{QStringLiteral("HIS-L3"), QStringLiteral("提现")}};
    l.writeOffs = {{QStringLiteral("HIS-L4"), QStringLiteral("充值错误扣回")}};
    l.points = {QStringLiteral("HIS-P5")};
    const openFlow noOperator{false, true};
    l.open = {{kDepositTable, {{QStringLiteral("HIS-L1"), noOperator}}},
              {kConsumptionTable,
               {{QStringLiteral("HIS-L2"), noOperator}, {QStringLiteral("HIS-L7"), noOperator}}},
              {kWithdrawTable, {{QStringLiteral("HIS-L3"), noOperator}}},
              {kWriteOffTable, {{QStringLiteral("HIS-L4"), noOperator}}},
              {kPointsTable, {{QStringLiteral("HIS-P5"), noOperator}}}};
    const auto row = [](int id, const char* type, const char* creator = "S01") {
        return ledgerRow(id, QStringLiteral("M1"), QString::fromLatin1(type),
                         QStringLiteral("200.00"),
                         {{"Mcacl_CreateName", QString::fromLatin1(creator)}});
    };
    ledgerPlan p =
        walk({row(1, "0"), row(2, "4"), row(3, "1"), row(4, "6"), row(6, "4"), row(7, "4", "S99")});
    walkPoints(p,
               {{{QStringLiteral("ID"), QStringLiteral("5")},
                 {QStringLiteral("MPlg_Number"), QStringLiteral("M1")},
                 {QStringLiteral("MPlg_CreateName"), QStringLiteral("S01")}}},
               l, ids, [] { return QDateTime(); });
    EXPECT_TRUE(p.deposits.empty() && p.consumptions.empty() && p.withdrawals.empty() &&
                p.writeOffs.empty() && p.points.empty());
    EXPECT_TRUE(p.depositFixes.empty() && p.withdrawFixes.empty() && p.writeOffFixes.empty());
    QStringList fills;
    for (const auto& [table, rows] : p.operatorFills) {
        for (const flowFill& f : rows)
            fills << table + u' ' + f.flowNo + u' ' + QString::number(f.id);
    }
    EXPECT_EQ(fills, (QStringList{"biz_member_consumption_record HIS-L2 501",
                                  "biz_member_deposit_record HIS-L1 501",
                                  "biz_member_points_record HIS-P5 501",
                                  "biz_member_withdraw_record HIS-L3 501",
                                  "biz_member_write_off_record HIS-L4 501"}));
}

TEST_F(LedgerWalk, UnparsableAmountsCountZeroAndAreNoted) {
    const ledgerPlan p =
        walk({ledgerRow(8, QStringLiteral("M1"), QStringLiteral("4"), QStringLiteral("二百"),
                        {{"Mcacl_ExistingAmount", QStringLiteral("1e3")}})});
    ASSERT_EQ(p.consumptions.size(), 1u);
    EXPECT_EQ(p.consumptions[0].amount, 0);
    EXPECT_EQ(p.consumptions[0].after, 0);
    EXPECT_EQ(p.unparsed.count, 2);
    EXPECT_EQ(p.unparsed.samples,
              QStringList({QStringLiteral("C1/HIS-L8/二百"), QStringLiteral("C1/HIS-L8/1e3")}));
}

TEST_F(LedgerWalk, PointsRows) {
    l.points = {QStringLiteral("HIS-P2")};
    const auto pointsRow_ = [](int id, const QString& number,
                               std::initializer_list<std::pair<const char*, QString>> more) {
        Row r{{QStringLiteral("ID"), QString::number(id)},
              {QStringLiteral("MPlg_Number"), number},
              {QStringLiteral("MPlg_UsePoints"), QStringLiteral("30")},
              {QStringLiteral("MPlg_ExistingPoints"), QStringLiteral("130")}};
        for (const auto& [k, v] : more) r.insert(QString::fromLatin1(k), v);
        return r;
    };
    ledgerPlan p;
    walkPoints(p,
               {pointsRow_(1, QStringLiteral(" M2 "),
                           {{"MPlg_OrderNumber", QString(70, QChar(u'单'))},
                            {"MPlg_Remark", QStringLiteral(" 送积分 ")},
                            {"MPlg_CreateName", QStringLiteral("S01")},
                            {"MPlg_CreateDatetime", QStringLiteral("2023-03-01 08:00:00")}}),
                pointsRow_(2, QStringLiteral("M1"), {}), pointsRow_(3, QStringLiteral("M9"), {}),
                pointsRow_(4, QStringLiteral("M1"), {{"MPlg_UsePoints", QStringLiteral("x")}})},
               l, ids,
               [] { return QDateTime::fromString(kNow, QStringLiteral("yyyy-MM-dd HH:mm:ss")); });
    ASSERT_EQ(p.points.size(), 2u);
    const pointsRow& first = p.points[0];
    EXPECT_EQ(first.flowNo, QStringLiteral("HIS-P1"));
    EXPECT_EQ(first.memberID, 102);
    EXPECT_EQ(first.points, 30);
    EXPECT_EQ(first.pointsAfter, 130);
    EXPECT_EQ(first.relatedBizNo, QString(64, QChar(u'单')));
    EXPECT_EQ(first.remark, QStringLiteral("送积分"));
    EXPECT_EQ(first.operatorID, 501);
    EXPECT_EQ(first.time, QStringLiteral("2023-03-01 08:00:00"));
    const pointsRow& last = p.points[1];
    EXPECT_EQ(last.flowNo, QStringLiteral("HIS-P4"));
    EXPECT_EQ(last.points, 0);
    EXPECT_EQ(last.time, kNow);
    EXPECT_EQ(p.unparsed.samples, QStringList({QStringLiteral("C1/HIS-P4/x")}));
}

}  // namespace
}  // namespace velmora::erpsync
