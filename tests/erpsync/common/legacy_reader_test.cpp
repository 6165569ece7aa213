#include "erpsync/common/legacy_reader.h"

#include "core/text.h"
#include "db/inlist.h"
#include "db/mssql_selections.h"
#include "db/pool.h"
#include "support/legacy_standin.h"
#include "support/legacy_types.h"

#include <QRegularExpression>

#include <functional>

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

// The older form is taken only when the server says a column is not there:
// a read that did not finish fails the order, and the older form (without
// vice numbers and selection times) is never asked.
TEST_F(ReaderTest, DigitalReadThatDidNotFinishTakesNoOlderForm) {
    using velmora::testing::tds::Drop;
    const QRegularExpression newest(QStringLiteral("Ordv_FilmSelectionName"));
    struct Case {
        const char* name;
        std::function<void()> fault;
        const char* error;  // empty: any text
    };
    const Case cases[] = {
        {"cut off", [&] { door().dropOn(newest); }, ""},
        {"lost before the answer", [&] { door().dropOn(newest, {Drop::kBeforeAnswer}); }, ""},
        {"refused", [&] { standin().failOn(newest, QStringLiteral("Timeout expired")); },
         "Timeout expired"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const erpSmallTables lookups = small();
        c.fault();
        auto got = read(QStringLiteral("A001"), lookups);
        door().clearDrops();
        standin().clearFaults();
        ASSERT_FALSE(got);
        if (*c.error) {
            EXPECT_EQ(got.error().text(), QString::fromUtf8(c.error));
        }
        EXPECT_FALSE(db::isNoSuchColumnOrTable(got.error()));
        const QStringList digital =
            standin().statements().filter(QStringLiteral("FROM tb_ErpOrderDigital"));
        EXPECT_EQ(digital.size(), 1) << digital.join(u'\n').toStdString();
    }
    auto again = read(QStringLiteral("A001"), small());
    ASSERT_TRUE(again) << again.error().text().toStdString();
    EXPECT_EQ(again->Digital.size(), 1);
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
    const db::ColumnTypes columns = small().columns;
    standin().clearLog();
    auto cards = loadMemberCards(legacy(), columns, {}, {});
    ASSERT_TRUE(cards);
    EXPECT_TRUE(cards->isEmpty());
    auto customers =
        loadCustomers(legacy(), columns, {QStringLiteral("mc:1"), QStringLiteral("mc:2")});
    ASSERT_TRUE(customers);
    EXPECT_TRUE(customers->isEmpty());
    EXPECT_TRUE(standin().statements().isEmpty());

    // Card numbers alone: no customer part in the condition.
    auto byCard = loadMemberCards(legacy(), columns, {}, {QStringLiteral("MC-X")});
    ASSERT_TRUE(byCard) << byCard.error().text().toStdString();
    EXPECT_EQ(values(*byCard, QStringLiteral("Mc_CustomerNumber")),
              QStringList{QStringLiteral("C9")});
    EXPECT_TRUE(standin().statements().last().endsWith(QStringLiteral("WHERE Mc_Number IN (?)")));
}

// A store of many orders for the chunked reads. Order i has two product rows,
// a payment, a group of two customers and a photography row; every third
// pays with a card, every fifth and the first three have no group. Orders 500 and 501 (the last of
// the first chunk and the first of the second) share their group and their
// card, and their product rows alternate by ID.
QString manyOrders(int n) {
    QString script = QStringLiteral("BEGIN;\n");
    auto no = [](int i) { return QStringLiteral("N%1").arg(i, 4, 10, QChar(u'0')); };
    int id = 1000;  // above the ids of the small fixture
    for (int i = 1; i <= n; ++i) {
        const QString o = no(i);
        const bool pair = i == 500 || i == 501;
        const QString group = pair ? QStringLiteral("GP-500") : u'G' + o;
        const QString card = pair ? QStringLiteral("MC-500") : QStringLiteral("MC-") + o;
        script += QStringLiteral(
                      "INSERT INTO tb_ErpOrder (Ord_Number, Ord_SeriesPrice, Ord_SeriesName) "
                      "VALUES ('%1', %2.5, '套系%2');\n")
                      .arg(o)
                      .arg(i);
        for (int k = 1; k <= 2; ++k) {
            // 500 and 501 take turns: 500 gets ids 1,3 of its pair, 501 ids 2,4.
            const int rowId = pair ? 100000 + (k - 1) * 2 + (i - 500) : ++id;
            script += QStringLiteral(
                          "INSERT INTO tb_ErpOrderProductList (ID, OPlist_OrderNumber, "
                          "OPlist_ViceNumber, OPlist_ProdName, OPlist_ProdSoldPrice) VALUES "
                          "(%1, '%2', '%2_%3', '品%3', %4);\n")
                          .arg(rowId)
                          .arg(o)
                          .arg(k)
                          .arg(i + k);
        }
        script += QStringLiteral(
                      "INSERT INTO tb_ErpPayment (Pay_OrdNumber, Pay_Category, Pay_AmountOf, "
                      "Pay_McNumber) VALUES ('%1', '全款', %2, %3);\n")
                      .arg(o)
                      .arg(i)
                      .arg(i % 3 == 0 || pair ? u'\'' + card + u'\'' : QStringLiteral("NULL"));
        const bool grouped = (i % 5 != 0 && i > 3) || pair;
        if (grouped && i != 501) {
            script += QStringLiteral(
                          "INSERT INTO tb_ErpCustomerGroupMembers (GM_CustomerGroupID, "
                          "GM_CustomerID, GM_Master) VALUES ('%1', 'CA%2', 1), ('%1', 'CB%2', 0);\n"
                          "INSERT INTO tb_ErpCustomer (Cus_CustomerNumber, Cus_Name) VALUES "
                          "('CA%2', '甲%2'), ('CB%2', '乙%2');\n")
                          .arg(group, o);
        }
        if (grouped) {
            script += QStringLiteral(
                          "INSERT INTO tb_ErpCustomerGroup (GP_OrderNumber, "
                          "GP_CustomerGroupID) VALUES ('%1', '%2');\n")
                          .arg(o, group);
        }
        if ((i % 3 == 0 && !pair) || i == 500) {
            script += QStringLiteral(
                          "INSERT INTO tb_ErpMemberCard (Mc_CustomerNumber, Mc_Number, "
                          "Mc_Money) VALUES ('K%1', '%2', %3);\n"
                          "INSERT INTO tb_ErpCustomer (Cus_CustomerNumber, Cus_Name) VALUES "
                          "('K%1', '卡主%1');\n")
                          .arg(o, card)
                          .arg(i);
        }
        script += QStringLiteral(
                      "INSERT INTO tb_ErpOrdersPhotography (Ordpg_Number, Ordpg_ViceNumber, "
                      "Ordpg_PhotographyStatus) VALUES ('%1', '%1_1', 1);\n"
                      "INSERT INTO tb_ErpOrderDigital (Ordv_Number, Ordv_ViceNumber, "
                      "Ordv_FilmSelectionStatus) VALUES ('%1', '%1_1', 0);\n")
                      .arg(o);
    }
    return script + QStringLiteral("COMMIT;\n");
}

QStringList orderNumbers(int n) {
    QStringList out;
    for (int i = 1; i <= n; ++i) out << QStringLiteral("N%1").arg(i, 4, 10, QChar(u'0'));
    return out;
}

void expectSameOrder(const erpOrderData& got, const erpOrderData& want) {
    EXPECT_EQ(got.Order, want.Order);
    EXPECT_EQ(got.Ops, want.Ops);
    EXPECT_EQ(got.Plus, want.Plus);
    EXPECT_EQ(got.Pays, want.Pays);
    EXPECT_EQ(got.Groups, want.Groups);
    EXPECT_EQ(got.GroupMems, want.GroupMems);
    EXPECT_EQ(got.Customers, want.Customers);
    EXPECT_EQ(got.MemberCards, want.MemberCards);
    EXPECT_EQ(got.Photos, want.Photos);
    EXPECT_EQ(got.Snapshots, want.Snapshots);
    EXPECT_EQ(got.Digital, want.Digital);
    EXPECT_EQ(got.SysCat, want.SysCat);
    EXPECT_EQ(got.Users, want.Users);
}

// The orders read in one chunk, each checked against its own read.
std::vector<core::Result<erpOrderData>> readTogether(db::Pool& legacy, const QStringList& asked,
                                                     const erpSmallTables& lookups) {
    auto all = readErpOrdersData(legacy, asked, lookups);
    EXPECT_EQ(all.size(), size_t(asked.size()));
    for (size_t i = 0; i < all.size() && i < size_t(asked.size()); ++i) {
        SCOPED_TRACE(asked[qsizetype(i)].toStdString());
        auto own = readErpOrderData(legacy, asked[qsizetype(i)], lookups);
        EXPECT_TRUE(all[i]) << all[i].error().text().toStdString();
        EXPECT_TRUE(own) << own.error().text().toStdString();
        if (all[i] && own) expectSameOrder(*all[i], *own);
    }
    return all;
}

class ChunkedReaderTest : public ReaderTest {
protected:
    void SetUp() override {
        ReaderTest::SetUp();
        if (HasFatalFailure()) return;
        auto loaded = standin().exec(manyOrders(1201));
        ASSERT_TRUE(loaded) << loaded.error().text().toStdString();
    }
};

TEST_F(ChunkedReaderTest, ThreeChunksGiveEveryOrderWhatItsOwnReadGives) {
    const erpSmallTables lookups = small();
    const QStringList numbers = orderNumbers(1201);
    standin().clearLog();
    const auto all = readErpOrdersData(legacy(), numbers, lookups);
    const QStringList sent = standin().statements();
    ASSERT_EQ(all.size(), 1201u);

    // Each table once per chunk (the cards and customers in a few IN lists),
    // never more values in one statement than one list holds.
    EXPECT_LE(sent.size(), 3 * 16) << sent.join(u'\n').toStdString();
    EXPECT_EQ(sent.filter(QStringLiteral("FROM tb_ErpOrderProductList")).size(), 3);
    for (const QString& s : sent)
        EXPECT_LE(s.count(u'?'), db::inListChunk) << s.left(200).toStdString();

    for (int i = 0; i < 1201; ++i) {
        SCOPED_TRACE(numbers[i].toStdString());
        ASSERT_TRUE(all[i]) << all[i].error().text().toStdString();
        auto own = readErpOrderData(legacy(), numbers[i], lookups);
        ASSERT_TRUE(own) << own.error().text().toStdString();
        expectSameOrder(*all[i], *own);
        if (HasFailure()) break;
    }

    // The pair across the first boundary: each has its own product rows in ID
    // order, the shared group's members and the shared card with its owner.
    const erpOrderData& last = *all[499];
    const erpOrderData& next = *all[500];
    EXPECT_EQ(values(last.Ops, QStringLiteral("OPlist_ViceNumber")),
              (QStringList{QStringLiteral("N0500_1"), QStringLiteral("N0500_2")}));
    EXPECT_EQ(values(next.Ops, QStringLiteral("OPlist_ViceNumber")),
              (QStringList{QStringLiteral("N0501_1"), QStringLiteral("N0501_2")}));
    EXPECT_EQ(values(next.GroupMems, QStringLiteral("GM_CustomerID")),
              (QStringList{QStringLiteral("CAN0500"), QStringLiteral("CBN0500")}));
    EXPECT_EQ(values(next.MemberCards, QStringLiteral("Mc_Number")),
              QStringList{QStringLiteral("MC-500")});
    EXPECT_EQ(values(next.Customers, QStringLiteral("Cus_CustomerNumber")),
              (QStringList{QStringLiteral("CAN0500"), QStringLiteral("CBN0500"),
                           QStringLiteral("KN0500")}));
    EXPECT_EQ(last.Customers, next.Customers);
    // An order without a group reads no members, cards or customers.
    EXPECT_TRUE(all[4]->GroupMems.isEmpty());
    EXPECT_TRUE(all[4]->Customers.isEmpty());
}

TEST_F(ChunkedReaderTest, AFailingStatementFailsOnlyTheOrdersOfItsChunkThatNeedIt) {
    const erpSmallTables lookups = small();
    // The last chunk's payments (201 numbers) and the group members of the
    // second chunk (its 400 orders with a group; the first chunk has 398).
    standin().failOn(QRegularExpression(QStringLiteral("FROM tb_ErpPayment WHERE Pay_OrdNumber "
                                                       "IN \\((\\?,){200}\\?\\)")),
                     QStringLiteral("Timeout expired"));
    standin().failOn(
        QRegularExpression(QStringLiteral("GM_CustomerGroupID IN \\((\\?,){399}\\?\\)")),
        QStringLiteral("Deadlock victim"));
    const QStringList numbers = orderNumbers(1201);
    const auto all = readErpOrdersData(legacy(), numbers, lookups);
    ASSERT_EQ(all.size(), 1201u);
    int failed = 0;
    for (int i = 0; i < 1201; ++i) {
        SCOPED_TRACE(numbers[i].toStdString());
        const int pos = i + 1;
        QString want;
        if (pos > 1000) {
            want = QStringLiteral("Timeout expired");
        } else if (pos > 500 && pos % 5 != 0) {
            want = QStringLiteral("Deadlock victim");
        }
        if (want.isEmpty()) {
            EXPECT_TRUE(all[i]) << all[i].error().text().toStdString();
        } else {
            ASSERT_FALSE(all[i]);
            EXPECT_EQ(all[i].error().text(), want);
            ++failed;
        }
    }
    EXPECT_EQ(failed, 201 + 400);
}

TEST_F(ReaderTest, OrderNumbersMatchAsTheServerComparesThem) {
    // The legacy rows spell the number with other letter case and trailing
    // blanks; a leading blank is another number.
    ASSERT_TRUE(standin().exec(QStringLiteral(
        "INSERT INTO tb_ErpOrder (Ord_Number, Ord_SeriesName) VALUES ('x100  ', '甲'), "
        "('X200', '乙');"
        "INSERT INTO tb_ErpOrderProductList (ID, OPlist_OrderNumber, OPlist_ViceNumber) VALUES "
        "(50, 'X100', 'X100_1'), (51, ' x100', 'other'), (52, 'x200 ', 'X200_1'), "
        "(53, 'x100 ', 'X100_2');"
        "INSERT INTO tb_ErpOrderDigital (Ordv_Number, Ordv_IntoRegisterQuantity) VALUES "
        "('X100 ', 3), ('x100', 4), ('X200', 1);")));
    const erpSmallTables lookups = small();
    const QStringList asked{QStringLiteral("X100"), QStringLiteral("x200  "),
                            QStringLiteral("A001")};
    const auto all = readTogether(legacy(), asked, lookups);
    ASSERT_EQ(all.size(), 3u);
    ASSERT_TRUE(all[0] && all[1] && all[2]);
    EXPECT_EQ(all[0]->Order.value(QStringLiteral("Ord_SeriesName")), QStringLiteral("甲"));
    EXPECT_EQ(values(all[0]->Ops, QStringLiteral("OPlist_ViceNumber")),
              (QStringList{QStringLiteral("X100_1"), QStringLiteral("X100_2")}));
    EXPECT_EQ(values(all[1]->Ops, QStringLiteral("OPlist_ViceNumber")),
              QStringList{QStringLiteral("X200_1")});
    EXPECT_EQ(all[2]->Ops.size(), 2);

    const auto counts = db::SumSelectionCountsOf(legacy(), asked);
    ASSERT_EQ(counts.size(), 3u);
    ASSERT_TRUE(counts[0] && counts[1] && counts[2]);
    EXPECT_EQ(counts[0]->AlbumCount, 7);
    EXPECT_EQ(counts[1]->AlbumCount, 1);
    EXPECT_EQ(counts[2]->AlbumCount, 0);  // A001's digital row holds no quantities
}

TEST_F(ReaderTest, AChunkDealsMembersCardsAndCustomersOutAsTheServerComparesThem) {
    // Two orders of one chunk whose group, customer and card numbers are spelt
    // with other letter case and trailing blanks from table to table. P1's
    // card is owned by its customer and named by its payment; P2 pays with it.
    ASSERT_TRUE(standin().exec(QStringLiteral(
        "INSERT INTO tb_ErpOrder (Ord_Number) VALUES ('P1'), ('P2');"
        "INSERT INTO tb_ErpPayment (Pay_OrdNumber, Pay_Category, Pay_McNumber) VALUES "
        "('P1', '全款', 'mcp '), ('P2', '全款', 'MCP');"
        "INSERT INTO tb_ErpCustomerGroup (GP_OrderNumber, GP_CustomerGroupID) VALUES "
        "('P1', 'GP'), ('P2', 'gp2');"
        "INSERT INTO tb_ErpCustomerGroupMembers (GM_CustomerGroupID, GM_CustomerID) VALUES "
        "('gp ', 'CP1'), ('GP2', 'CP2'), ('Gp', 'CP3');"
        "INSERT INTO tb_ErpMemberCard (Mc_CustomerNumber, Mc_Number) VALUES ('cp1', 'MCP');"
        "INSERT INTO tb_ErpCustomer (Cus_CustomerNumber, Cus_Name) VALUES "
        "('CP1 ', '甲'), ('cp3', '丙'), ('CP2', '乙');")));
    const erpSmallTables lookups = small();
    const QStringList asked{QStringLiteral("A001"), QStringLiteral("P1"), QStringLiteral("P2")};
    const auto all = readTogether(legacy(), asked, lookups);
    ASSERT_EQ(all.size(), 3u);
    ASSERT_TRUE(all[0] && all[1] && all[2]);
    const erpOrderData& p1 = *all[1];
    const erpOrderData& p2 = *all[2];
    // Each row once, in the statement's order, whichever number found it.
    EXPECT_EQ(values(p1.GroupMems, QStringLiteral("GM_CustomerID")),
              (QStringList{QStringLiteral("CP1"), QStringLiteral("CP3")}));
    EXPECT_EQ(values(p1.MemberCards, QStringLiteral("Mc_Number")),
              QStringList{QStringLiteral("MCP")});
    EXPECT_EQ(values(p1.Customers, QStringLiteral("Cus_Name")),
              (QStringList{QStringLiteral("甲"), QStringLiteral("丙")}));
    EXPECT_EQ(values(p2.GroupMems, QStringLiteral("GM_CustomerID")),
              QStringList{QStringLiteral("CP2")});
    EXPECT_EQ(values(p2.MemberCards, QStringLiteral("Mc_Number")),
              QStringList{QStringLiteral("MCP")});
    // The card's owner comes with it.
    EXPECT_EQ(values(p2.Customers, QStringLiteral("Cus_Name")),
              (QStringList{QStringLiteral("甲"), QStringLiteral("乙")}));
    EXPECT_EQ(values(all[0]->MemberCards, QStringLiteral("Mc_Number")),
              (QStringList{QStringLiteral("MC-1"), QStringLiteral("MC-9")}));
}

TEST_F(ReaderTest, AnOrderWithMoreNumbersThanOneStatementTakesIsReadWhole) {
    // 2,100 groups of one member each, every member owning a card: more
    // parameters than the server takes in one statement. 20 payments name
    // cards of those members, 10 cards of customers in no group.
    QStringList groups, members, customers, cards, pays;
    for (int i = 1; i <= 2100; ++i) {
        const QString n = QStringLiteral("%1").arg(i, 4, 10, QChar(u'0'));
        groups << QStringLiteral("('BIG', 'BG%1')").arg(n);
        members << QStringLiteral("('BG%1', 'BC%1')").arg(n);
        customers << QStringLiteral("('BC%1', '客%1')").arg(n);
        cards << QStringLiteral("('BC%1', 'BM%1')").arg(n);
        if (i % 105 == 0) pays << QStringLiteral("('BIG', '全款', 'BM%1')").arg(n);
    }
    for (int i = 1; i <= 10; ++i) {
        customers << QStringLiteral("('OC%1', '卡主%1')").arg(i);
        cards << QStringLiteral("('OC%1', 'OM%1')").arg(i);
        pays << QStringLiteral("('BIG', '全款', 'om%1 ')").arg(i);
    }
    ASSERT_TRUE(standin().exec(
        QStringLiteral("INSERT INTO tb_ErpOrder (Ord_Number) VALUES ('BIG');"
                       "INSERT INTO tb_ErpCustomerGroup (GP_OrderNumber, GP_CustomerGroupID) "
                       "VALUES %1;"
                       "INSERT INTO tb_ErpCustomerGroupMembers (GM_CustomerGroupID, GM_CustomerID) "
                       "VALUES %2;"
                       "INSERT INTO tb_ErpCustomer (Cus_CustomerNumber, Cus_Name) VALUES %3;"
                       "INSERT INTO tb_ErpMemberCard (Mc_CustomerNumber, Mc_Number) VALUES %4;"
                       "INSERT INTO tb_ErpPayment (Pay_OrdNumber, Pay_Category, Pay_McNumber) "
                       "VALUES %5;")
            .arg(groups.join(u','), members.join(u','), customers.join(u','), cards.join(u','),
                 pays.join(u','))));
    auto got = read(QStringLiteral("BIG"), small());
    ASSERT_TRUE(got) << got.error().text().toStdString();
    EXPECT_EQ(got->GroupMems.size(), 2100);
    // Each card and each customer once, whichever statement found it.
    const QStringList cardNos = values(got->MemberCards, QStringLiteral("Mc_Number"));
    EXPECT_EQ(cardNos.size(), 2110);
    EXPECT_EQ(QSet<QString>(cardNos.begin(), cardNos.end()).size(), 2110);
    const QStringList customerNos = values(got->Customers, QStringLiteral("Cus_CustomerNumber"));
    EXPECT_EQ(customerNos.size(), 2110);
    EXPECT_EQ(QSet<QString>(customerNos.begin(), customerNos.end()).size(), 2110);
    for (const QString& sent : standin().statements())
        EXPECT_LE(sent.count(u'?'), db::inListChunk) << sent.left(120).toStdString();
}

TEST_F(ReaderTest, ALongArrangementSnapshotArrivesWhole) {
    // Far beyond the 4 KB a server returns to a session that sets no text size.
    const QString data = QStringLiteral("拍摄时间：2023-05-20 09:30；摄影师：赵；").repeated(200);
    ASSERT_TRUE(standin().exec(QStringLiteral("INSERT INTO tb_ErpOrderWorkAnPaiRecord "
                                              "(Ordwr_OrdNumber, Ordwr_UpdateAgoData) VALUES "
                                              "('B002', '%1');")
                                   .arg(data)));
    auto got = read(QStringLiteral("B002"), small());
    ASSERT_TRUE(got) << got.error().text().toStdString();
    ASSERT_EQ(got->Snapshots.size(), 1);
    EXPECT_EQ(got->Snapshots[0].value(QStringLiteral("Ordwr_UpdateAgoData")), data);
}

TEST_F(ReaderTest, AnAmountHeldAsTextKeepsItsYenSign) {
    // A store whose payment amounts are texts: converted to varchar they would
    // take the code page, which has no "¥", and read as "?1,234.50".
    ASSERT_TRUE(standin().exec(QStringLiteral(
        "DROP TABLE tb_ErpPayment;"
        "CREATE TABLE tb_ErpPayment (ID integer PRIMARY KEY, Pay_OrdNumber nvarchar(50) COLLATE "
        "SERVER_DEFAULT, Pay_Category nvarchar(50), Pay_AmountOf nvarchar(30), Pay_ThePayee "
        "nvarchar(50), Pay_PaymentMethod nvarchar(50), Pay_McNumber nvarchar(50), "
        "Pay_ReceivableProject nvarchar(100), Pay_CreateDatetime datetime);"
        "INSERT INTO tb_ErpPayment (Pay_OrdNumber, Pay_AmountOf) VALUES ('B002', '¥1,234.50'),"
        " ('B002', '￥99');")));
    auto got = read(QStringLiteral("B002"), small());
    ASSERT_TRUE(got) << got.error().text().toStdString();
    QStringList amounts;
    for (const Row& pay : got->Pays) amounts << pay.value(QStringLiteral("Pay_AmountOf"));
    EXPECT_EQ(amounts, (QStringList{QStringLiteral("¥1,234.50"), QStringLiteral("￥99")}));
}

// The number columns of the order's tables; each case declares them all of
// its type.
const std::vector<std::pair<const char*, QStringList>> kNumberColumns{
    {"tb_ErpOrder", {"Ord_SeriesPrice"}},
    {"tb_ErpOrderProductList",
     {"OPlist_ProdSoldPrice", "OPlist_ProdQuantity", "OPlist_PickupStatus", "OPlist_PickupQuantity",
      "OPlist_SendStatus", "OPlist_OriginalP"}},
    {"tb_ErpPlusPickItems", {"Plu_Amount"}},
    {"tb_ErpPayment", {"Pay_AmountOf"}},
    {"tb_ErpMemberCard", {"Mc_Money"}},
    {"tb_ErpOrdersPhotography", {"Ordpg_PhotographyStatus"}},
    {"tb_ErpOrderDigital", {"Ordv_FilmSelectionStatus"}},
};

TEST_F(ReaderTest, EveryNumberArrivesAsTheStoreHoldsItWhateverItsType) {
    for (const testing::numberType& t : testing::kNumberTypes) {
        SCOPED_TRACE(t.type);
        for (const auto& [table, columns] : kNumberColumns) {
            ASSERT_TRUE(testing::retype(standin(), QString::fromLatin1(table), columns,
                                        QString::fromLatin1(t.type)));
        }
        QString rows = QStringLiteral(
            "DELETE FROM tb_ErpOrder; DELETE FROM tb_ErpOrderProductList;"
            "DELETE FROM tb_ErpPlusPickItems; DELETE FROM tb_ErpPayment;"
            "DELETE FROM tb_ErpMemberCard; DELETE FROM tb_ErpOrdersPhotography;"
            "DELETE FROM tb_ErpOrderDigital;");
        QStringList orders;
        for (size_t i = 0; i < t.values.size(); ++i) {
            const QString no = QStringLiteral("T%1").arg(i);
            const QString v = QString::fromUtf8(t.values[i].first);
            orders << no;
            rows += QStringLiteral(
                        "INSERT INTO tb_ErpOrder (Ord_Number, Ord_SeriesPrice) VALUES ('%1', '%2');"
                        "INSERT INTO tb_ErpOrderProductList (OPlist_OrderNumber, "
                        "OPlist_ProdSoldPrice, OPlist_ProdQuantity, OPlist_PickupStatus, "
                        "OPlist_PickupQuantity, OPlist_SendStatus, OPlist_OriginalP) VALUES "
                        "('%1', '%2', '%2', '%2', '%2', '%2', '%2');"
                        "INSERT INTO tb_ErpPlusPickItems (Plu_OrdNumber, Plu_Amount) VALUES "
                        "('%1', '%2');"
                        "INSERT INTO tb_ErpPayment (Pay_OrdNumber, Pay_AmountOf, Pay_McNumber) "
                        "VALUES ('%1', '%2', 'MC-%1');"
                        "INSERT INTO tb_ErpMemberCard (Mc_Number, Mc_Money) VALUES ('MC-%1', '%2');"
                        "INSERT INTO tb_ErpOrdersPhotography (Ordpg_Number, "
                        "Ordpg_PhotographyStatus) VALUES ('%1', '%2');"
                        "INSERT INTO tb_ErpOrderDigital (Ordv_Number, Ordv_FilmSelectionStatus) "
                        "VALUES ('%1', '%2');")
                        .arg(no, v);
        }
        ASSERT_TRUE(standin().exec(rows));
        const erpSmallTables lookups = small();
        for (size_t i = 0; i < t.values.size(); ++i) {
            SCOPED_TRACE(t.values[i].first);
            auto got = read(orders[qsizetype(i)], lookups);
            if (!got) {
                ADD_FAILURE() << got.error().text().toStdString();
                continue;
            }
            const erpOrderData& d = *got;
            const QString want = QString::fromUtf8(t.values[i].second);
            ASSERT_EQ(d.Ops.size(), 1);
            ASSERT_EQ(d.Pays.size(), 1);
            ASSERT_EQ(d.MemberCards.size(), 1);
            ASSERT_EQ(d.Plus.size(), 1);
            ASSERT_EQ(d.Photos.size(), 1);
            ASSERT_EQ(d.Digital.size(), 1);
            const std::pair<const Row*, const char*> read[] = {
                {&d.Order, "Ord_SeriesPrice"},
                {&d.Ops[0], "OPlist_ProdSoldPrice"},
                {&d.Ops[0], "OPlist_ProdQuantity"},
                {&d.Ops[0], "OPlist_PickupStatus"},
                {&d.Ops[0], "OPlist_PickupQuantity"},
                {&d.Ops[0], "OPlist_SendStatus"},
                {&d.Ops[0], "OPlist_OriginalP"},
                {&d.Plus[0], "Plu_Amount"},
                {&d.Pays[0], "Pay_AmountOf"},
                {&d.MemberCards[0], "Mc_Money"},
                {&d.Photos[0], "Ordpg_PhotographyStatus"},
                {&d.Digital[0], "Ordv_FilmSelectionStatus"},
            };
            for (const auto& [row, column] : read)
                EXPECT_EQ(row->value(QString::fromLatin1(column)), want) << column;
        }
    }
}

const std::vector<std::pair<const char*, QStringList>> kDateTimeColumns{
    {"tb_ErpOrder", {"Ord_CreateDateTime"}},
    {"tb_ErpOrderProductList", {"OPlist_PickupTime", "OPlist_SendTime", "OPlist_CreateDatetime"}},
    {"tb_ErpPayment", {"Pay_CreateDatetime"}},
    {"tb_ErpMemberCard", {"Mc_CreateDatetime"}},
    {"tb_ErpCustomer", {"Cus_Birthday"}},
    {"tb_ErpOrdersPhotography", {"Ordpg_PhotographyTime"}},
    {"tb_ErpOrderDigital", {"Ordv_FilmSelectionTime"}},
    {"tb_ErpOrderWorkAnPaiRecord", {"Ordwr_UpdateAgoTime"}},
};

TEST_F(ReaderTest, EveryDateTimeTypeReadsAsItsDayAndTime) {
    for (const testing::dateTimeType& t : testing::kDateTimeTypes) {
        SCOPED_TRACE(t.type);
        for (const auto& [table, columns] : kDateTimeColumns) {
            ASSERT_TRUE(testing::retype(standin(), QString::fromLatin1(table), columns,
                                        QString::fromLatin1(t.type)));
        }
        ASSERT_TRUE(standin().exec(
            QStringLiteral(
                "DELETE FROM tb_ErpOrder; DELETE FROM tb_ErpOrderProductList;"
                "DELETE FROM tb_ErpPayment; DELETE FROM tb_ErpMemberCard;"
                "DELETE FROM tb_ErpCustomer; DELETE FROM tb_ErpOrdersPhotography;"
                "DELETE FROM tb_ErpOrderDigital; DELETE FROM tb_ErpOrderWorkAnPaiRecord;"
                "INSERT INTO tb_ErpOrder (Ord_Number, Ord_CreateDateTime) VALUES ('T1', '%1');"
                "INSERT INTO tb_ErpOrderProductList (OPlist_OrderNumber, OPlist_PickupTime, "
                "OPlist_SendTime, OPlist_CreateDatetime) VALUES ('T1', '%1', '%1', '%1');"
                "INSERT INTO tb_ErpPayment (Pay_OrdNumber, Pay_CreateDatetime, Pay_McNumber) "
                "VALUES ('T1', '%1', 'MC-T1');"
                "INSERT INTO tb_ErpMemberCard (Mc_Number, Mc_CustomerNumber, Mc_CreateDatetime) "
                "VALUES ('MC-T1', 'C-T1', '%1');"
                "INSERT INTO tb_ErpCustomer (Cus_CustomerNumber, Cus_Birthday) VALUES "
                "('C-T1', '%1');"
                "INSERT INTO tb_ErpOrdersPhotography (Ordpg_Number, Ordpg_PhotographyTime) "
                "VALUES ('T1', '%1');"
                "INSERT INTO tb_ErpOrderDigital (Ordv_Number, Ordv_FilmSelectionTime) VALUES "
                "('T1', '%1');"
                "INSERT INTO tb_ErpOrderWorkAnPaiRecord (Ordwr_OrdNumber, Ordwr_UpdateAgoTime) "
                "VALUES ('T1', '%1');")
                .arg(QString::fromLatin1(t.stored))));
        auto got = read(QStringLiteral("T1"), small());
        ASSERT_TRUE(got) << got.error().text().toStdString();
        const erpOrderData& d = *got;
        ASSERT_EQ(d.Ops.size(), 1);
        ASSERT_EQ(d.Pays.size(), 1);
        ASSERT_EQ(d.MemberCards.size(), 1);
        ASSERT_EQ(d.Customers.size(), 1);
        ASSERT_EQ(d.Photos.size(), 1);
        ASSERT_EQ(d.Digital.size(), 1);
        ASSERT_EQ(d.Snapshots.size(), 1);
        const QString want =
            t.converted ? QString::fromLatin1(t.converted) : QStringLiteral("<absent>");
        const std::pair<const Row*, const char*> converted[] = {
            {&d.Order, "Ord_CreateDateTime"},
            {&d.Ops[0], "OPlist_PickupTime"},
            {&d.Ops[0], "OPlist_SendTime"},
            {&d.Ops[0], "OPlist_CreateDatetime"},
            {&d.Pays[0], "Pay_CreateDatetime"},
            {&d.MemberCards[0], "Mc_CreateDatetime"},
            {&d.Customers[0], "Cus_Birthday"},
            {&d.Photos[0], "Ordpg_PhotographyTime"},
            {&d.Digital[0], "Ordv_FilmSelectionTime"},
        };
        for (const auto& [row, column] : converted) {
            EXPECT_EQ(row->value(QString::fromLatin1(column), QStringLiteral("<absent>")), want)
                << column;
        }
        EXPECT_EQ(d.Snapshots[0].value(QStringLiteral("Ordwr_UpdateAgoTime")),
                  QString::fromLatin1(t.bare));
    }
}

// The snapshots' times are read in their own type, with their milliseconds:
// the latest snapshot is the one whose text sorts last.
TEST_F(ReaderTest, SnapshotTimesSortInTimeWithinOneSecond) {
    for (const char* type : {"datetime", "datetime2(7)"}) {
        SCOPED_TRACE(type);
        ASSERT_TRUE(testing::retype(standin(), QStringLiteral("tb_ErpOrderWorkAnPaiRecord"),
                                    {QStringLiteral("Ordwr_UpdateAgoTime")},
                                    QString::fromLatin1(type)));
        ASSERT_TRUE(standin().exec(QStringLiteral(
            "DELETE FROM tb_ErpOrderWorkAnPaiRecord;"
            "INSERT INTO tb_ErpOrderWorkAnPaiRecord (Ordwr_OrdNumber, Ordwr_UpdateAgoTime) VALUES "
            "('B002', '2024-01-05 10:00:00.457'), ('B002', '2024-01-05 10:00:00.003'), "
            "('B002', '2024-01-05 10:00:00'), ('B002', '2024-01-05 10:00:00.997'), "
            "('B002', '2024-01-05 09:59:59.997')")));
        auto got = read(QStringLiteral("B002"), small());
        ASSERT_TRUE(got) << got.error().text().toStdString();
        QStringList times;
        for (const Row& snap : got->Snapshots)
            times << snap.value(QStringLiteral("Ordwr_UpdateAgoTime"));
        core::sortByBytes(times);
        EXPECT_EQ(times, (QStringList{QStringLiteral("2024-01-05 09:59:59.997"),
                                      QStringLiteral("2024-01-05 10:00:00"),
                                      QStringLiteral("2024-01-05 10:00:00.003"),
                                      QStringLiteral("2024-01-05 10:00:00.457"),
                                      QStringLiteral("2024-01-05 10:00:00.997")}));
    }
}

TEST_F(ReaderTest, AColumnTypeProbeThatCannotRunFailsTheLookups) {
    standin().failOn(QRegularExpression(QStringLiteral("DATA_TYPE")),
                     QStringLiteral("permission denied"));
    auto got = loadSmallTables(legacy());
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().text().startsWith(QStringLiteral("探测老库 tb_ErpOrder、")))
        << got.error().text().toStdString();
    EXPECT_TRUE(got.error().text().endsWith(
        QStringLiteral("的列类型失败（老库连接/权限异常）: permission denied")));
}

TEST_F(ReaderTest, AMissingOrderFailsAloneInItsChunk) {
    const auto all = readErpOrdersData(
        legacy(), {QStringLiteral("A001"), QStringLiteral("Z999"), QStringLiteral("B002")},
        small());
    ASSERT_EQ(all.size(), 3u);
    EXPECT_TRUE(all[0]);
    ASSERT_FALSE(all[1]);
    EXPECT_EQ(all[1].error().text(), QStringLiteral("老库无此订单 Z999（tb_ErpOrder）"));
    ASSERT_TRUE(all[2]);
    EXPECT_EQ(all[2]->Order.value(QStringLiteral("Ord_Number")), QStringLiteral("B002"));
}

}  // namespace
}  // namespace velmora::erpsync
