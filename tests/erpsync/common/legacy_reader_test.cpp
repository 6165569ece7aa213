#include "erpsync/common/legacy_reader.h"

#include "support/legacy_standin.h"

#include <gtest/gtest.h>

namespace velmora::erpsync {
namespace {

using testing::LegacyTest;

// One full order A001 and a bare order B002 (no groups, no card numbers).
const char* const kFixture = R"sql(
INSERT INTO tb_ErpSystemCategory (Sc_ClassCode, Sc_ClassName) VALUES
    ('1001', '微信'), (' 1002 ', '支付宝'), ('1002', ' 现金 '), ('  ', '无码');
INSERT INTO tb_ErpUser (User_Account, User_Name, User_EmployeeID) VALUES
    ('zhang', '张三', 'E01'), ('li', '李四', NULL);

INSERT INTO tb_ErpOrder (Ord_Number, Ord_IsReturnOrder, Ord_SeriesPrice, Ord_SeriesName,
    Ord_CreateDateTime, Ord_OrderPersonName, Ord_Remark, Ord_CustomerSource) VALUES
    ('A001', 1, 1999.5, '婚纱套系', '2023-05-01 10:20:30', '王', NULL, '  '),
    ('B002', 0, 0, '证件照', '2023-05-02 09:00:00', NULL, '  ', NULL);

INSERT INTO tb_ErpOrderProductList (ID, OPlist_OrderNumber, OPlist_ViceNumber, OPlist_ProdName,
    OPlist_ProdSoldPrice, OPlist_ProdQuantity, OPlist_PickupStatus, OPlist_PickupTime,
    OPlist_CreateDatetime) VALUES
    (7, 'A001', 'A001_2', '相册', 1234.5, 2, 1, '2023-06-01 15:00:00', '2023-05-01 10:21:00'),
    (3, 'A001', 'A001_1', '摆台', 88, 1, 0, NULL, '2023-05-01 10:21:00'),
    (5, 'B002', 'B002_1', '证件照', 30, 1, 0, NULL, NULL);
INSERT INTO tb_ErpPlusPickItems (Plu_OrdNumber, Plu_Goods, Plu_Amount) VALUES ('A001', '加洗', 20);
INSERT INTO tb_ErpPayment (ID, Pay_OrdNumber, Pay_Category, Pay_AmountOf, Pay_PaymentMethod,
    Pay_McNumber, Pay_CreateDatetime) VALUES
    (1, 'A001', '全款', 1000, '1001', NULL, '2023-05-01 10:30:00'),
    (2, 'A001', '预约补款', 500, ' 9999 ', ' MC-9 ', '2023-05-03 11:00:00'),
    (3, 'A001', '收款', 0.5, NULL, '', NULL),
    (4, 'B002', '全款', 30, '1002', NULL, NULL);

INSERT INTO tb_ErpCustomerGroup (GP_OrderNumber, GP_CustomerGroupID) VALUES
    ('A001', 'G1'), ('A001', '  '), ('A001', ' G2 ');
INSERT INTO tb_ErpCustomerGroupMembers (GM_CustomerGroupID, GM_CustomerID, GM_Master,
    GM_ProtagonistCustomer) VALUES
    ('G1', 'C1', 1, 0), ('G2', 'C2', NULL, 1), ('G2', 'mc:7', 0, 0), ('G9', 'C9', 1, 1);
INSERT INTO tb_ErpMemberCard (Mc_CustomerNumber, Mc_Number, Mc_CradNumber, Mc_Status, Mc_Money,
    Mc_CreateDatetime) VALUES
    ('C1', 'MC-1', '0001', 1, 100, '2022-01-01 00:00:00'),
    ('C3', 'MC-9', '0009', NULL, 12.345, NULL),
    ('C9', 'MC-X', '0099', 1, 1, NULL);
INSERT INTO tb_ErpCustomer (Cus_CustomerNumber, Cus_Name, Cus_Sex, Cus_Birthday) VALUES
    ('C1', '新娘', 1, '1995-03-04 00:00:00'), ('C2', '新郎', 0, NULL), ('C3', '卡主', NULL, NULL),
    ('C9', '别人', 1, NULL);

INSERT INTO tb_ErpOrdersPhotography (Ordpg_Number, Ordpg_ViceNumber, Ordpg_PhotographyTime,
    Ordpg_PhotographyStatus, Ordpg_Photographer) VALUES
    ('A001', 'A001_1', '2023-05-20 09:30:00', 1, '赵');
INSERT INTO tb_ErpOrderWorkAnPaiRecord (Ordwr_OrdNumber, Ordwr_ViceNumber, Ordwr_ModuleName,
    Ordwr_UpdateAgoTime, Ordwr_UpdateAgoData) VALUES
    ('A001', 'A001_1', '摄控安排拍照客人', '2023-05-10 08:00:00', '拍摄时间：2023-05-20 09:30');
INSERT INTO tb_ErpOrderDigital (Ordv_Number, Ordv_ViceNumber, Ordv_FilmSelectionStatus,
    Ordv_FilmSelectionTime, Ordv_FilmSelectionName) VALUES
    ('A001', 'A001_1', 1, '2023-05-25 14:00:00', '钱');
)sql";

QStringList values(const Rows& rows, const QString& col) {
    QStringList out;
    for (const Row& r : rows) out << r.value(col, QStringLiteral("<absent>"));
    return out;
}

class ReaderTest : public LegacyTest {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(openLegacy(QString::fromUtf8(kFixture))); }

    erpSmallTables small() {
        auto s = loadSmallTables(legacy());
        EXPECT_TRUE(s) << s.error().text().toStdString();
        return s ? *s : erpSmallTables{};
    }

    // Reads one order with a fresh statement log.
    core::Result<erpOrderData> read(const QString& orderNo, const erpSmallTables& lookups) {
        standin().clearLog();
        return readErpOrderData(legacy(), orderNo, lookups);
    }

    QString statementOn(const QString& table) {
        for (const QString& s : standin().statements()) {
            if (s.contains(QStringLiteral("FROM ") + table + u' ')) return s;
        }
        return {};
    }
};

TEST_F(ReaderTest, SmallTables) {
    const erpSmallTables s = small();
    // Trimmed codes and names; the later row of code 1002 wins; a blank code is skipped.
    EXPECT_EQ(s.sysCat, (SysCategory{{QStringLiteral("1001"), QStringLiteral("微信")},
                                     {QStringLiteral("1002"), QStringLiteral("现金")}}));
    EXPECT_EQ(values(s.users, QStringLiteral("User_Account")),
              (QStringList{QStringLiteral("zhang"), QStringLiteral("li")}));
    EXPECT_FALSE(s.users[1].contains(QStringLiteral("User_EmployeeID")));
    EXPECT_TRUE(s.hasReturnCol);
}

TEST_F(ReaderTest, FullOrder) {
    const erpSmallTables lookups = small();
    auto got = read(QStringLiteral("A001"), lookups);
    ASSERT_TRUE(got) << got.error().text().toStdString();
    const erpOrderData& d = *got;

    // NULL columns are absent, blanks kept as they are, conversions done on the server.
    EXPECT_EQ(d.Order,
              (Row{{QStringLiteral("Ord_Number"), QStringLiteral("A001")},
                   {QStringLiteral("Ord_IsReturnOrder"), QStringLiteral("1")},
                   {QStringLiteral("Ord_SeriesPrice"), QStringLiteral("1999.50")},
                   {QStringLiteral("Ord_SeriesName"), QStringLiteral("婚纱套系")},
                   {QStringLiteral("Ord_CreateDateTime"), QStringLiteral("2023-05-01 10:20:30")},
                   {QStringLiteral("Ord_OrderPersonName"), QStringLiteral("王")},
                   {QStringLiteral("Ord_CustomerSource"), QStringLiteral("  ")}}));

    // Product rows by ID.
    EXPECT_EQ(values(d.Ops, QStringLiteral("OPlist_ViceNumber")),
              (QStringList{QStringLiteral("A001_1"), QStringLiteral("A001_2")}));
    EXPECT_EQ(values(d.Ops, QStringLiteral("OPlist_ProdSoldPrice")),
              (QStringList{QStringLiteral("88.00"), QStringLiteral("1234.50")}));
    EXPECT_EQ(values(d.Ops, QStringLiteral("OPlist_PickupTime")),
              (QStringList{QStringLiteral("<absent>"), QStringLiteral("2023-06-01 15:00:00")}));
    ASSERT_EQ(d.Plus.size(), 1);
    EXPECT_EQ(d.Plus[0].value(QStringLiteral("Plu_Amount")), QStringLiteral("20.00"));

    // Method codes decoded through the categories, an unknown code kept trimmed,
    // no method no key.
    EXPECT_EQ(
        values(d.Pays, QStringLiteral("Pay_PaymentMethod_decoded")),
        (QStringList{QStringLiteral("微信"), QStringLiteral("9999"), QStringLiteral("<absent>")}));
    EXPECT_EQ(d.Pays[1].value(QStringLiteral("Pay_PaymentMethod")), QStringLiteral(" 9999 "));

    EXPECT_EQ(d.Groups.size(), 3);
    EXPECT_EQ(values(d.GroupMems, QStringLiteral("GM_CustomerID")),
              (QStringList{QStringLiteral("C1"), QStringLiteral("C2"), QStringLiteral("mc:7")}));
    EXPECT_EQ(values(d.GroupMems, QStringLiteral("GM_Master")),
              (QStringList{QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0")}));

    // The card named only by a payment is found by its number, and its owner
    // (in no group of the order) is read too; "mc:" numbers are no customers.
    EXPECT_EQ(values(d.MemberCards, QStringLiteral("Mc_Number")),
              (QStringList{QStringLiteral("MC-1"), QStringLiteral("MC-9")}));
    EXPECT_EQ(values(d.MemberCards, QStringLiteral("Mc_Status")),
              (QStringList{QStringLiteral("1"), QStringLiteral("0")}));
    EXPECT_EQ(values(d.MemberCards, QStringLiteral("Mc_Money")),
              (QStringList{QStringLiteral("100.00"), QStringLiteral("12.35")}));
    EXPECT_EQ(values(d.Customers, QStringLiteral("Cus_CustomerNumber")),
              (QStringList{QStringLiteral("C1"), QStringLiteral("C2"), QStringLiteral("C3")}));
    // Only a real 0 is male; a NULL sex stays absent instead of becoming 男.
    EXPECT_EQ(
        values(d.Customers, QStringLiteral("Cus_Sex")),
        (QStringList{QStringLiteral("True"), QStringLiteral("False"), QStringLiteral("<absent>")}));
    EXPECT_EQ(erpSex(d.Customers[2].value(QStringLiteral("Cus_Sex"))), QString());
    EXPECT_EQ(d.Customers[0].value(QStringLiteral("Cus_Birthday")),
              QStringLiteral("1995-03-04 00:00:00"));

    ASSERT_EQ(d.Photos.size(), 1);
    EXPECT_EQ(d.Photos[0].value(QStringLiteral("Ordpg_PhotographyStatus")), QStringLiteral("1"));
    ASSERT_EQ(d.Snapshots.size(), 1);
    EXPECT_EQ(d.Snapshots[0].value(QStringLiteral("Ordwr_UpdateAgoTime")),
              QStringLiteral("2023-05-10 08:00:00"));
    ASSERT_EQ(d.Digital.size(), 1);
    EXPECT_EQ(d.Digital[0].value(QStringLiteral("Ordv_ViceNumber")), QStringLiteral("A001_1"));
    EXPECT_EQ(d.Digital[0].value(QStringLiteral("Ordv_FilmSelectionTime")),
              QStringLiteral("2023-05-25 14:00:00"));
    EXPECT_EQ(d.SysCat, lookups.sysCat);
    EXPECT_EQ(d.Users, lookups.users);

    // 8 statements, plus the group members, the cards and the customers; the
    // IN lists hold the order's own numbers, customers first.
    EXPECT_EQ(standin().statements().size(), 11)
        << standin().statements().join(u'\n').toStdString();
    EXPECT_TRUE(statementOn(QStringLiteral("tb_ErpCustomerGroupMembers"))
                    .endsWith(QStringLiteral("WHERE GM_CustomerGroupID IN (?,?)")));
    EXPECT_TRUE(
        statementOn(QStringLiteral("tb_ErpMemberCard"))
            .endsWith(QStringLiteral("WHERE Mc_CustomerNumber IN (?,?,?) OR Mc_Number IN (?)")));
    EXPECT_TRUE(statementOn(QStringLiteral("tb_ErpCustomer"))
                    .endsWith(QStringLiteral("WHERE Cus_CustomerNumber IN (?,?,?)")));
}

TEST_F(ReaderTest, OrderWithoutGroupsOrCardsRunsEightStatements) {
    auto got = read(QStringLiteral("B002"), small());
    ASSERT_TRUE(got) << got.error().text().toStdString();
    EXPECT_EQ(got->Order.value(QStringLiteral("Ord_Remark")), QStringLiteral("  "));
    EXPECT_FALSE(got->Order.contains(QStringLiteral("Ord_OrderPersonName")));
    EXPECT_EQ(got->Order.value(QStringLiteral("Ord_IsReturnOrder")), QStringLiteral("0"));
    EXPECT_EQ(values(got->Pays, QStringLiteral("Pay_PaymentMethod_decoded")),
              QStringList{QStringLiteral("现金")});
    EXPECT_TRUE(got->GroupMems.isEmpty());
    EXPECT_TRUE(got->MemberCards.isEmpty());
    EXPECT_TRUE(got->Customers.isEmpty());
    EXPECT_TRUE(got->Digital.isEmpty());
    EXPECT_EQ(standin().statements().size(), 8);
    EXPECT_TRUE(statementOn(QStringLiteral("tb_ErpMemberCard")).isEmpty());
    EXPECT_TRUE(statementOn(QStringLiteral("tb_ErpCustomer")).isEmpty());
}

TEST_F(ReaderTest, MissingOrderStopsAtTheOrderRow) {
    auto got = read(QStringLiteral("Z999"), small());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text(), QStringLiteral("老库无此订单 Z999（tb_ErpOrder）"));
    EXPECT_EQ(standin().statements().size(), 1);
}

TEST_F(ReaderTest, OldSchemaWithoutReturnColumn) {
    ASSERT_TRUE(
        standin().dropColumn(QStringLiteral("tb_ErpOrder"), QStringLiteral("Ord_IsReturnOrder")));
    const erpSmallTables lookups = small();
    EXPECT_FALSE(lookups.hasReturnCol);
    auto got = read(QStringLiteral("A001"), lookups);
    ASSERT_TRUE(got) << got.error().text().toStdString();
    EXPECT_EQ(got->Order.value(QStringLiteral("Ord_IsReturnOrder")), QStringLiteral("0"));
    EXPECT_TRUE(standin().statements().front().startsWith(
        QStringLiteral("SELECT Ord_Number, 0 AS Ord_IsReturnOrder, ")));
}

TEST_F(ReaderTest, DigitalFallbackWithoutViceNumber) {
    ASSERT_TRUE(standin().dropColumn(QStringLiteral("tb_ErpOrderDigital"),
                                     QStringLiteral("Ordv_ViceNumber")));
    auto got = read(QStringLiteral("A001"), small());
    ASSERT_TRUE(got) << got.error().text().toStdString();
    ASSERT_EQ(got->Digital.size(), 1);
    EXPECT_EQ(got->Digital[0],
              (Row{{QStringLiteral("Ordv_Number"), QStringLiteral("A001")},
                   {QStringLiteral("Ordv_FilmSelectionStatus"), QStringLiteral("1")}}));
    EXPECT_EQ(standin().statements().size(), 12);  // the most one order costs
}

TEST_F(ReaderTest, DigitalFallbackFailureIsTheFallbacksError) {
    standin().failOn(QRegularExpression(QStringLiteral("Ordv_FilmSelectionName")),
                     QStringLiteral("Invalid column name 'Ordv_FilmSelectionName'."));
    standin().failOn(QRegularExpression(QStringLiteral("FROM tb_ErpOrderDigital")),
                     QStringLiteral("Invalid object name 'tb_ErpOrderDigital'."));
    auto got = read(QStringLiteral("A001"), small());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text(), QStringLiteral("Invalid object name 'tb_ErpOrderDigital'."));
}

TEST_F(ReaderTest, StatementErrorEndsTheReadUnchanged) {
    standin().failOn(QRegularExpression(QStringLiteral("FROM tb_ErpPayment")),
                     QStringLiteral("Timeout expired"));
    auto got = read(QStringLiteral("A001"), small());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text(), QStringLiteral("Timeout expired"));
    EXPECT_EQ(standin().statements().size(), 4);  // nothing after the payments
}

TEST_F(ReaderTest, SmallTablesErrorIsReturned) {
    standin().failOn(QRegularExpression(QStringLiteral("FROM tb_ErpUser")),
                     QStringLiteral("Invalid object name 'tb_ErpUser'."));
    auto got = loadSmallTables(legacy());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text(), QStringLiteral("Invalid object name 'tb_ErpUser'."));
}

TEST_F(ReaderTest, LookupsWithoutNumbersSendNothing) {
    standin().clearLog();
    auto cards = loadMemberCards(legacy(), {}, {});
    ASSERT_TRUE(cards);
    EXPECT_TRUE(cards->isEmpty());
    auto customers = loadCustomers(legacy(), {QStringLiteral("mc:1"), QStringLiteral("mc:2")});
    ASSERT_TRUE(customers);
    EXPECT_TRUE(customers->isEmpty());
    EXPECT_TRUE(standin().statements().isEmpty());

    // Card numbers alone: no customer part in the condition.
    auto byCard = loadMemberCards(legacy(), {}, {QStringLiteral("MC-X")});
    ASSERT_TRUE(byCard) << byCard.error().text().toStdString();
    EXPECT_EQ(values(*byCard, QStringLiteral("Mc_CustomerNumber")),
              QStringList{QStringLiteral("C9")});
    EXPECT_TRUE(standin().statements().last().endsWith(QStringLiteral("WHERE Mc_Number IN (?)")));
}

}  // namespace
}  // namespace velmora::erpsync
