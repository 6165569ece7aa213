#include "db/mssql_readers.h"
#include "support/legacy_standin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace velmora;
using velmora::testing::LegacyTest;

namespace {

// Old schemas and probe failures are told apart by the statements sent.
QStringList sentMatching(const velmora::testing::LegacyStandIn& s, const QString& needle) {
    QStringList out;
    for (const QString& st : s.statements()) {
        if (st.contains(needle)) out << st;
    }
    return out;
}

const QString kRows = QStringLiteral(R"(
INSERT INTO tb_ErpOrder (ID, Ord_Number, Ord_IsReturnOrder, Ord_CreateDateTime) VALUES
    (1, 'A002', 1, '2024-03-05 10:20:30.123'),
    (2, ' A001 ', 0, NULL),
    (3, '   ', 1, '2024-01-01'),
    (4, NULL, 1, '2024-01-01'),
    (5, '　', 0, '2024-01-01'),
    (6, 'A003', NULL, '2024-12-31');
INSERT INTO tb_ErpProduct (ID, Prod_Number, Prod_Name, Prod_Class, Prod_ClassName, Prod_Unit,
                           Prod_CostPrice, Prod_SalesPrice, Prod_IsEnabled, Prod_Remark,
                           Prod_CreateDateTime) VALUES
    (2, ' P2 ', ' 相册 ', ' C1 ', ' 相册类 ', '本', 12.345, NULL, 1, '　备注　', '2023-05-06 07:08:09'),
    (1, NULL, NULL, NULL, NULL, NULL, NULL, 99.5, 0, NULL, NULL),
    (3, 'P3', '摆台', 'C2', '摆台类', '个', 0, 1.005, NULL, '', '2023-01-01');
INSERT INTO tb_ErpOrdersPhotography (ID, Ordpg_Number, Ordpg_ViceNumber, Ordpg_Sights) VALUES
    (1, 'A001', 'A001_1', ' 内景 '), (2, 'A001', 'A001_2', '内景'), (3, 'A002', 'A002_1', NULL),
    (4, 'A002', 'A002_2', '  '), (5, 'A003', 'A003_1', '外景'), (6, 'A003', 'A003_2', '　花园　');
INSERT INTO tb_ErpTheScenery (ID, Tsc_Name, Tsc_Type, Tsc_Address, Tsc_CostPrice, Tsc_SalesPrice,
                              Tsc_IsDisable, Tsc_Remark, Tsc_CreateDatetime) VALUES
    (1, ' 海边 ', ' 外景 ', ' 东路 ', 12.345, NULL, ' 1 ', NULL, '2022-02-02 02:02:02'),
    (2, '花园', NULL, NULL, NULL, 5, '0', ' r ', NULL),
    (3, '内景', '内景', '', 1, 2, NULL, '', NULL),
    (4, '棚拍', '内景', '', 1, 2, '10', '', NULL);
INSERT INTO tb_ErpPackages (ID, Pak_PackagesID, Pak_Name, Pak_PackagesClassName, Pak_UnitPrice,
                            Pak_IsDisable, Pak_Remark, Pak_CreateDatetime) VALUES
    (2, ' K2 ', ' 婚纱套系 ', ' 婚纱 ', 3999.995, 1, ' 热卖 ', '2021-01-01 08:00:00'),
    (1, 'K1', '写真', NULL, NULL, NULL, NULL, NULL);
INSERT INTO tb_ErpPackagesGiftMerchandise (ID, Pgm_GiveType, Pgm_PackagesNumber, Pgm_PackagesCode,
        Pgm_PackagesName, Pgm_ProductNumber, Pgm_ProductName, Pgm_Quantity,
        Pgm_IntoRegisterQuantity, Pgm_IntoBottomQuantity) VALUES
    (2, 1, ' K2 ', ' C ', ' 婚纱套系 ', ' P2 ', ' 相册 ', 2, 30, 40),
    (1, NULL, 'K1', NULL, NULL, 'P3', '摆台', NULL, NULL, NULL);
INSERT INTO tb_ThumbtackRecord (ID, ThumbtackMark, DateTimeMark, ThumbtackType, ThumbtackTitle,
        ThumbtackInfo, ShopID, CreateDateTime, CreatePeople, UpdateDateTime, UpdatePeople) VALUES
    (3, ' m3 ', 1700000000000, 1, ' 标题 ', '  第一行
第二行 ', ' S1 ', 1690000000000, ' 张三 ', NULL, NULL),
    (1, 'm1', 1700000000000, NULL, NULL, NULL, 'S2', 1690000000001, NULL, 1695000000000, ' 李四 '),
    (2, 'm2', 1600000000000, 0, 't', 'i', NULL, 1590000000000, 'u', 0, '');
)");

class LegacyReadersTest : public LegacyTest {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(openLegacy(kRows)); }
};

TEST_F(LegacyReadersTest, OrdersTrimmedWithReturnFlag) {
    auto orders = db::ListAllOrders(legacy());
    ASSERT_TRUE(orders) << text(orders.error());
    ASSERT_EQ(orders->size(), 3u);
    EXPECT_EQ((*orders)[0].OrderNo, u"A001");
    EXPECT_EQ((*orders)[0].CreateTime, u"");
    EXPECT_FALSE((*orders)[0].IsReturn);
    EXPECT_EQ((*orders)[1].OrderNo, u"A002");
    EXPECT_EQ((*orders)[1].CreateTime, u"2024-03-05 10:20:30");
    EXPECT_TRUE((*orders)[1].IsReturn);
    EXPECT_EQ((*orders)[2].OrderNo, u"A003");
    EXPECT_FALSE((*orders)[2].IsReturn);
    EXPECT_EQ(sentMatching(standin(), QStringLiteral("FROM tb_ErpOrder")),
              QStringList{QStringLiteral(
                  "SELECT Ord_Number, CONVERT(varchar(19), Ord_CreateDateTime, 120) AS "
                  "CreateTime, CASE WHEN Ord_IsReturnOrder = 1 THEN '1' ELSE '0' END AS IsReturn "
                  "FROM tb_ErpOrder WHERE Ord_Number IS NOT NULL AND LTRIM(RTRIM(Ord_Number)) <> "
                  "'' ORDER BY Ord_Number")});
}

TEST_F(LegacyReadersTest, OrdersWithoutReturnColumnAreNoReturns) {
    ASSERT_TRUE(
        standin().dropColumn(QStringLiteral("tb_ErpOrder"), QStringLiteral("Ord_IsReturnOrder")));
    auto orders = db::ListAllOrders(legacy());
    ASSERT_TRUE(orders) << text(orders.error());
    ASSERT_EQ(orders->size(), 3u);
    for (const db::LegacyOrder& o : *orders) EXPECT_FALSE(o.IsReturn) << o.OrderNo.toStdString();
    EXPECT_EQ(sentMatching(standin(), QStringLiteral("FROM tb_ErpOrder")),
              QStringList{QStringLiteral(
                  "SELECT Ord_Number, CONVERT(varchar(19), Ord_CreateDateTime, 120) AS "
                  "CreateTime, '0' AS IsReturn FROM tb_ErpOrder WHERE Ord_Number IS NOT NULL AND "
                  "LTRIM(RTRIM(Ord_Number)) <> '' ORDER BY Ord_Number")});
}

TEST_F(LegacyReadersTest, OrdersProbeFailureStopsTheRead) {
    standin().failOn(QRegularExpression(QStringLiteral("INFORMATION_SCHEMA")),
                     QStringLiteral("permission denied"));
    auto orders = db::ListAllOrders(legacy());
    ASSERT_FALSE(orders);
    EXPECT_EQ(orders.error().text(),
              QStringLiteral("探测列 tb_ErpOrder.Ord_IsReturnOrder 失败（老库连接/权限异常）: "
                             "permission denied"));
    EXPECT_TRUE(sentMatching(standin(), QStringLiteral("FROM tb_ErpOrder")).isEmpty());
}

const QString kProductsSql = QStringLiteral(
    "SELECT ID, Prod_Number, Prod_Name, %1, Prod_Unit, CAST(COALESCE(Prod_CostPrice,0) AS "
    "decimal(12,2)), CAST(COALESCE(Prod_SalesPrice,0) AS decimal(12,2)), CASE WHEN "
    "Prod_IsEnabled = 1 THEN '1' ELSE '0' END, Prod_Remark, CONVERT(varchar(19), "
    "Prod_CreateDateTime, 120) FROM tb_ErpProduct ORDER BY ID");

TEST_F(LegacyReadersTest, ProductsWithClassMoneyAndFlags) {
    auto got = db::ListErpProducts(legacy());
    ASSERT_TRUE(got) << text(got.error());
    const auto& p = got->Products;
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].ID, 1);
    EXPECT_EQ(p[0].Number, u"");
    EXPECT_EQ(p[0].CostPrice, 0);
    EXPECT_EQ(p[0].SalesPrice, 99500000);
    EXPECT_FALSE(p[0].IsEnabled);
    EXPECT_EQ(p[0].CreateTime, u"");
    EXPECT_EQ(p[1].ID, 2);
    EXPECT_EQ(p[1].Number, u"P2");
    EXPECT_EQ(p[1].Name, u"相册");
    EXPECT_EQ(p[1].Class, u"C1");
    EXPECT_EQ(p[1].ClassName, u"相册类");
    EXPECT_EQ(p[1].Unit, u"本");
    EXPECT_EQ(p[1].CostPrice, 12350000);
    EXPECT_EQ(p[1].SalesPrice, 0);
    EXPECT_TRUE(p[1].IsEnabled);
    EXPECT_EQ(p[1].Remark, u"备注");
    EXPECT_EQ(p[1].CreateTime, u"2023-05-06 07:08:09");
    EXPECT_EQ(p[2].SalesPrice, 1010000);
    EXPECT_FALSE(p[2].IsEnabled);
    EXPECT_EQ(sentMatching(standin(), QStringLiteral("FROM tb_ErpProduct")),
              QStringList{kProductsSql.arg(QStringLiteral("Prod_Class, Prod_ClassName"))});
}

TEST_F(LegacyReadersTest, ProductsWithOneOfTheClassColumnsReadNoClass) {
    ASSERT_TRUE(
        standin().dropColumn(QStringLiteral("tb_ErpProduct"), QStringLiteral("Prod_ClassName")));
    auto got = db::ListErpProducts(legacy());
    ASSERT_TRUE(got) << text(got.error());
    ASSERT_EQ(got->Products.size(), 3u);
    for (const db::ErpProduct& p : got->Products) {
        EXPECT_EQ(p.Class, u"");
        EXPECT_EQ(p.ClassName, u"");
    }
    EXPECT_EQ(got->Products[1].Name, u"相册");
    EXPECT_EQ(sentMatching(standin(), QStringLiteral("FROM tb_ErpProduct")),
              QStringList{kProductsSql.arg(QStringLiteral("'', ''"))});
}

// A probe that cannot run is an error, never a false answer: the products
// read without their class would all be written as 「未分类」.
TEST_F(LegacyReadersTest, ProductClassProbeFailureFailsTheRead) {
    standin().failOn(QRegularExpression(QStringLiteral("INFORMATION_SCHEMA\\.COLUMNS")),
                     QStringLiteral("no permission on INFORMATION_SCHEMA"));
    auto got = db::ListErpProducts(legacy());
    ASSERT_FALSE(got);
    EXPECT_EQ(
        got.error().text(),
        QStringLiteral("探测列 tb_ErpProduct.Prod_Class/Prod_ClassName 失败（老库连接/权限异常）: "
                       "no permission on INFORMATION_SCHEMA"));
    EXPECT_TRUE(sentMatching(standin(), QStringLiteral("FROM tb_ErpProduct")).isEmpty());
}

TEST_F(LegacyReadersTest, ScenicNamesOfShootingsDistinctAndTrimmed) {
    auto got = db::ListErpOrderScenicNames(legacy());
    ASSERT_TRUE(got) << text(got.error());
    QStringList names = *got;
    names.sort();  // the statement sets no order
    EXPECT_EQ(names, (QStringList{QStringLiteral("内景"), QStringLiteral("外景"),
                                  QStringLiteral("花园")}));
}

TEST_F(LegacyReadersTest, SceneriesReadTheDisableTextDirectly) {
    auto got = db::ListErpSceneries(legacy());
    ASSERT_TRUE(got) << text(got.error());
    ASSERT_EQ(got->size(), 4u);
    const auto& s = *got;
    EXPECT_EQ(s[0].Name, u"海边");
    EXPECT_EQ(s[0].Type, u"外景");
    EXPECT_EQ(s[0].Address, u"东路");
    EXPECT_EQ(s[0].CostPrice, 12350000);
    EXPECT_EQ(s[0].SalesPrice, 0);
    EXPECT_TRUE(s[0].IsDisabled);
    EXPECT_EQ(s[0].CreateTime, u"2022-02-02 02:02:02");
    EXPECT_FALSE(s[1].IsDisabled);
    EXPECT_EQ(s[1].Remark, u"r");
    EXPECT_EQ(s[1].SalesPrice, 5000000);
    EXPECT_FALSE(s[2].IsDisabled);
    EXPECT_FALSE(s[3].IsDisabled);  // "10" is not "1"
}

TEST_F(LegacyReadersTest, Packages) {
    auto got = db::ListErpPackages(legacy());
    ASSERT_TRUE(got) << text(got.error());
    ASSERT_EQ(got->size(), 2u);
    const auto& k = *got;
    EXPECT_EQ(k[0].ID, 1);
    EXPECT_EQ(k[0].UnitPrice, 0);
    EXPECT_FALSE(k[0].IsDisabled);
    EXPECT_EQ(k[0].ClassName, u"");
    EXPECT_EQ(k[1].Number, u"K2");
    EXPECT_EQ(k[1].Name, u"婚纱套系");
    EXPECT_EQ(k[1].ClassName, u"婚纱");
    EXPECT_EQ(k[1].UnitPrice, 4000000000);
    EXPECT_TRUE(k[1].IsDisabled);
    EXPECT_EQ(k[1].Remark, u"热卖");
    EXPECT_EQ(k[1].CreateTime, u"2021-01-01 08:00:00");
}

TEST_F(LegacyReadersTest, PackageItemsWithDefaultsForNull) {
    auto got = db::ListErpPackageItems(legacy());
    ASSERT_TRUE(got) << text(got.error());
    ASSERT_EQ(got->size(), 2u);
    const auto& i = *got;
    EXPECT_EQ(i[0].GiveType, -1);
    EXPECT_EQ(i[0].PackageNumber, u"K1");
    EXPECT_EQ(i[0].PackageCode, u"");
    EXPECT_EQ(i[0].Quantity, 0);
    EXPECT_EQ(i[0].IntoRegister, 0);
    EXPECT_EQ(i[0].IntoBottom, 0);
    EXPECT_EQ(i[1].GiveType, 1);
    EXPECT_EQ(i[1].PackageNumber, u"K2");
    EXPECT_EQ(i[1].PackageCode, u"C");
    EXPECT_EQ(i[1].PackageName, u"婚纱套系");
    EXPECT_EQ(i[1].ProductNumber, u"P2");
    EXPECT_EQ(i[1].ProductName, u"相册");
    EXPECT_EQ(i[1].Quantity, 2);
    EXPECT_EQ(i[1].IntoRegister, 30);
    EXPECT_EQ(i[1].IntoBottom, 40);
    EXPECT_FALSE(i[0].FromOldSchema);
    EXPECT_FALSE(i[1].FromOldSchema);
}

const QString kOldItemsSql = QStringLiteral(
    "SELECT Pgm_PackagesNumber, Pgm_ProductNumber, Pgm_ProductName FROM "
    "tb_ErpPackagesGiftMerchandise ORDER BY ID");

TEST_F(LegacyReadersTest, PackageItemsOfAnOldSchemaFallBack) {
    ASSERT_TRUE(standin().dropColumn(QStringLiteral("tb_ErpPackagesGiftMerchandise"),
                                     QStringLiteral("Pgm_GiveType")));
    auto got = db::ListErpPackageItems(legacy());
    ASSERT_TRUE(got) << text(got.error());
    ASSERT_EQ(got->size(), 2u);
    for (const db::ErpPackageItem& it : *got) {
        EXPECT_EQ(it.GiveType, 0);
        EXPECT_EQ(it.Quantity, 1);
        EXPECT_EQ(it.PackageCode, u"");
        EXPECT_EQ(it.PackageName, u"");
        EXPECT_EQ(it.IntoRegister, 0);
        EXPECT_EQ(it.IntoBottom, 0);
        EXPECT_TRUE(it.FromOldSchema);
    }
    EXPECT_EQ((*got)[1].PackageNumber, u"K2");
    EXPECT_EQ((*got)[1].ProductNumber, u"P2");
    EXPECT_EQ((*got)[1].ProductName, u"相册");
    EXPECT_EQ(sentMatching(standin(), QStringLiteral("tb_ErpPackagesGiftMerchandise")),
              (QStringList{QStringLiteral("SELECT COALESCE(Pgm_GiveType,-1), Pgm_PackagesNumber, "
                                          "Pgm_PackagesCode, Pgm_PackagesName, Pgm_ProductNumber, "
                                          "Pgm_ProductName, COALESCE(Pgm_Quantity,0), "
                                          "COALESCE(Pgm_IntoRegisterQuantity,0), "
                                          "COALESCE(Pgm_IntoBottomQuantity,0) FROM "
                                          "tb_ErpPackagesGiftMerchandise ORDER BY ID"),
                           kOldItemsSql}));
}

TEST_F(LegacyReadersTest, PackageItemsFallbackFailureGivesItsOwnError) {
    standin().failOn(QRegularExpression(QStringLiteral("COALESCE\\(Pgm_GiveType")),
                     QStringLiteral("Invalid column name 'Pgm_GiveType'."));
    standin().failOn(QRegularExpression(QStringLiteral("\\ASELECT Pgm_PackagesNumber")),
                     QStringLiteral("second"));
    auto got = db::ListErpPackageItems(legacy());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text(), u"second");
}

// Only the server's answer that a column is not there (207, 208) tells an
// old schema. Any other failure of the first statement is the answer: a
// lost connection (before the answer or in its rows) would otherwise leave
// every series without its give type, code, name and quantity for good.
TEST_F(LegacyReadersTest, PackageItemsFallBackOnlyWhenAColumnIsNotThere) {
    const QRegularExpression first(QStringLiteral("COALESCE\\(Pgm_GiveType"));
    struct Case {
        const char* name;
        std::function<void()> fault;
    };
    const Case cases[] = {
        {"a lost connection before the answer",
         [&] { door().dropOn(first, {velmora::testing::tds::Drop::kBeforeAnswer}); }},
        {"a lost connection in the rows", [&] { door().dropOn(first); }},
        {"any other error of the server",
         [&] {
             standin().failOn(first, QStringLiteral("Lock request time out period exceeded."));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standin().clearLog();
        c.fault();
        auto got = db::ListErpPackageItems(legacy());
        door().clearDrops();
        standin().clearFaults();
        ASSERT_FALSE(got);
        EXPECT_FALSE(db::isNoSuchColumnOrTable(got.error())) << text(got.error());
        EXPECT_TRUE(sentMatching(standin(), kOldItemsSql).isEmpty());
    }
    // The pool reads on afterwards, on a fresh connection.
    auto again = db::ListErpPackageItems(legacy());
    ASSERT_TRUE(again) << text(again.error());
    EXPECT_FALSE(again->front().FromOldSchema);
}

TEST_F(LegacyReadersTest, PackageItemRowErrorDoesNotFallBack) {
    ASSERT_TRUE(standin().exec(QStringLiteral(
        "UPDATE tb_ErpPackagesGiftMerchandise SET Pgm_Quantity = 'zwei' WHERE ID = 2")));
    auto got = db::ListErpPackageItems(legacy());
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().text().contains(QStringLiteral("zwei"))) << text(got.error());
    EXPECT_TRUE(sentMatching(standin(), kOldItemsSql).isEmpty());
}

// The server can fail part-way through the rows (an overflow in the second
// row, as SQL Server reports while streaming): that statement did run, so the
// old-schema form must not be tried and the failure is the answer.
TEST_F(LegacyReadersTest, PackageItemReadFailingPartWayDoesNotFallBack) {
    ASSERT_TRUE(standin().exec(QStringLiteral(
        "ALTER TABLE tb_ErpPackagesGiftMerchandise RENAME TO items_base;"
        "UPDATE items_base SET Pgm_IntoBottomQuantity = -9223372036854775808 WHERE ID = 2;"
        "CREATE VIEW tb_ErpPackagesGiftMerchandise AS SELECT ID, Pgm_GiveType, "
        "Pgm_PackagesNumber, Pgm_PackagesCode, Pgm_PackagesName, Pgm_ProductNumber, "
        "Pgm_ProductName, Pgm_Quantity, Pgm_IntoRegisterQuantity, "
        "abs(Pgm_IntoBottomQuantity) AS Pgm_IntoBottomQuantity FROM items_base;")));
    auto got = db::ListErpPackageItems(legacy());
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().is(db::ErrRowRead)) << text(got.error());
    EXPECT_TRUE(got.error().text().contains(QStringLiteral("overflow"))) << text(got.error());
    EXPECT_TRUE(sentMatching(standin(), kOldItemsSql).isEmpty());
}

TEST_F(LegacyReadersTest, ThumbtacksByDayThenId) {
    auto got = db::ListThumbtacks(legacy());
    ASSERT_TRUE(got) << text(got.error());
    ASSERT_EQ(got->size(), 3u);
    const auto& t = *got;
    EXPECT_EQ(t[0].ID, 2);
    EXPECT_EQ(t[0].DateMS, 1600000000000);
    EXPECT_EQ(t[0].UpdateMS, std::optional<qint64>(0));
    EXPECT_EQ(t[0].UpdateUser, std::optional<QString>(QString()));
    EXPECT_EQ(t[1].ID, 1);
    EXPECT_EQ(t[1].Type, 0);  // NULL type: the ordinary pin
    EXPECT_EQ(t[1].KindTitle, u"");
    EXPECT_EQ(t[1].Info, u"");
    EXPECT_EQ(t[1].UpdateMS, std::optional<qint64>(1695000000000));
    EXPECT_EQ(t[1].UpdateUser, std::optional<QString>(QStringLiteral(" 李四 ")));
    EXPECT_EQ(t[2].ID, 3);
    EXPECT_EQ(t[2].Mark, u"m3");
    EXPECT_EQ(t[2].Type, 1);
    EXPECT_EQ(t[2].KindTitle, u"标题");
    EXPECT_EQ(t[2].Info, QStringLiteral("  第一行\n第二行 "));
    EXPECT_EQ(t[2].ShopID, u"S1");
    EXPECT_EQ(t[2].CreateMS, 1690000000000);
    EXPECT_EQ(t[2].CreateUser, u"张三");
    EXPECT_FALSE(t[2].UpdateMS.has_value());
    EXPECT_FALSE(t[2].UpdateUser.has_value());
}

TEST_F(LegacyReadersTest, ThumbtackWithoutDayFailsTheRead) {
    ASSERT_TRUE(standin().exec(
        QStringLiteral("UPDATE tb_ThumbtackRecord SET DateTimeMark = NULL WHERE ID = 1")));
    auto got = db::ListThumbtacks(legacy());
    EXPECT_FALSE(got);
}

TEST_F(LegacyReadersTest, FailedStatementIsReturnedUnchanged) {
    standin().failOn(QRegularExpression(QStringLiteral("FROM tb_")), QStringLiteral("boom"));
    EXPECT_EQ(db::ListErpSceneries(legacy()).error().text(), u"boom");
    EXPECT_EQ(db::ListErpPackages(legacy()).error().text(), u"boom");
    EXPECT_EQ(db::ListThumbtacks(legacy()).error().text(), u"boom");
    EXPECT_EQ(db::ListErpOrderScenicNames(legacy()).error().text(), u"boom");
    EXPECT_EQ(db::ListErpProducts(legacy()).error().text(), u"boom");
}

}  // namespace
