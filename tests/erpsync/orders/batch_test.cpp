#include "erpsync/orders/batch.h"

#include "core/gofmt.h"
#include "db/mysql_orders.h"
#include "support/legacy_store.h"
#include "support/legacy_types.h"
#include "support/loopback.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace velmora::erpsync {
namespace {

using core::gofmt;
using testing::LegacyStoreTest;
using testing::StatementLog;

// Four legacy orders: A001 plain; B002 with three product rows (two lines of
// shootings, one without vice number), payments of an unknown method, an
// unknown category and an amount too large to read, two customers with cards
// (C1's card is A001's too), a pick-up and photo selections; C003 plain (the
// tests make its write fail); R004 a return order.
const char* const kLegacy = R"sql(
INSERT INTO tb_ErpSystemCategory (Sc_ClassCode, Sc_ClassName) VALUES
    ('1001', '微信'), ('1002', '现金'), ('1009', '老系统券');
INSERT INTO tb_ErpUser (User_Account, User_Name, User_EmployeeID) VALUES
    ('zhao', '赵一', 'E01'), ('qian', '钱二', 'E02');
INSERT INTO tb_ErpOrder (Ord_Number, Ord_IsReturnOrder, Ord_SeriesPrice, Ord_SeriesName,
    Ord_CreateDateTime, Ord_OrderPersonName) VALUES
    ('A001', 0, 599, '证件照', '2024-01-05 10:00:00', '赵一'),
    ('B002', 0, 3999, '婚纱套系', '2024-01-06 10:00:00', '钱二'),
    ('C003', 0, 299, '写真', '2024-01-07 10:00:00', NULL),
    ('R004', 1, 1999, '儿童套系', '2024-01-08 10:00:00', NULL);
INSERT INTO tb_ErpOrderProductList (ID, OPlist_OrderNumber, OPlist_ViceNumber, OPlist_ProdName,
    OPlist_ProdSoldPrice, OPlist_ProdQuantity, OPlist_PickupStatus, OPlist_PickupTime,
    OPlist_PickupName, OPlist_UniquelyIdentity) VALUES
    (1, 'A001', 'A001_1', '证件照', 599, 1, 0, NULL, NULL, 'UA1'),
    (2, 'B002', 'B002_1', '相册', 2000, 1, 1, '2024-03-01 15:00:00', 'E01', 'UB1'),
    (3, 'B002', 'B002_1', '摆台', 500, 2, 0, NULL, NULL, 'UB2'),
    (4, 'B002', 'B002_2', '放大', 800, 1, 0, NULL, NULL, 'UB3'),
    (5, 'C003', 'C003_1', '写真', 299, 1, 0, NULL, NULL, 'UC1'),
    (6, 'R004', 'R004_1', '相册', 1999, 1, 0, NULL, NULL, 'UR1');
INSERT INTO tb_ErpPayment (ID, Pay_OrdNumber, Pay_Category, Pay_AmountOf, Pay_ThePayee,
    Pay_PaymentMethod, Pay_CreateDatetime) VALUES
    (1, 'A001', '全款', 599, 'E01', '1001', '2024-01-05 10:05:00'),
    (2, 'B002', '预约收款', 1000, 'E02', '1001', '2024-01-06 10:05:00'),
    (3, 'B002', '全款', 2000, 'E02', '1009', '2024-01-10 11:00:00'),
    (4, 'B002', '定金补差', 500, 'E02', '1002', '2024-01-11 11:00:00'),
    (5, 'B002', '预约补款', 9300000000000, 'E02', '1002', '2024-01-12 11:00:00'),
    (6, 'C003', '全款', 299, 'E01', '1002', '2024-01-07 10:05:00'),
    (7, 'R004', '全款', 1999, 'E01', '1002', '2024-01-08 10:05:00');
INSERT INTO tb_ErpCustomerGroup (GP_OrderNumber, GP_CustomerGroupID) VALUES
    ('A001', 'GA'), ('B002', 'GB');
INSERT INTO tb_ErpCustomerGroupMembers (GM_CustomerGroupID, GM_CustomerID, GM_Master,
    GM_ProtagonistCustomer) VALUES
    ('GA', 'C1', 1, 1), ('GB', 'C1', 0, 1), ('GB', 'C2', 1, 0);
INSERT INTO tb_ErpCustomer (Cus_CustomerNumber, Cus_Name, Cus_Telephone, Cus_Sex) VALUES
    ('C1', '林小满', '13800000001', 1), ('C2', '周大川', '13900000002', 0);
INSERT INTO tb_ErpMemberCard (Mc_CustomerNumber, Mc_Number, Mc_CradNumber, Mc_Status, Mc_Money,
    Mc_CreateDatetime) VALUES
    ('C1', 'M1', 'VIP-1', 1, 100, '2023-01-01 00:00:00'),
    ('C2', 'M2', 'VIP-2', 1, 50, '2023-02-01 00:00:00');
INSERT INTO tb_ErpOrdersPhotography (Ordpg_Number, Ordpg_ViceNumber, Ordpg_PhotographyTime,
    Ordpg_PhotographyStatus, Ordpg_Photographer) VALUES
    ('B002', 'B002_1', '2024-01-20 10:00:00', 1, 'E01'),
    ('B002', 'B002_2', NULL, 0, NULL),
    ('B002', '', '2024-01-21 10:00:00', 1, 'E01');
INSERT INTO tb_ErpOrderWorkAnPaiRecord (Ordwr_OrdNumber, Ordwr_ViceNumber, Ordwr_ModuleName,
    Ordwr_UpdateAgoTime, Ordwr_UpdateAgoData) VALUES
    ('B002', 'B002_1', '摄控安排拍照客人', '2024-01-15 09:00:00', '拍摄时间：2024-01-20 10:00');
INSERT INTO tb_ErpOrderDigital (Ordv_Number, Ordv_ViceNumber, Ordv_IntoRegisterQuantity,
    Ordv_IntoRegisterAddPickQuantity, Ordv_IntoBottomQuantity, Ordv_IntoBottomAddPickQuantity,
    Ordv_FilmSelectionStatus) VALUES
    ('B002', 'B002_1', 20, 5, 30, 0, 0);
)sql";

const char* const kStaff = R"sql(
INSERT INTO sys_user (id, username, real_name, staff_no) VALUES
    (501, 'zhao', '赵一', 'E01'), (502, 'qian', '钱二', 'E02');
INSERT INTO sys_user_tenant_role (id, tenant_id, user_id, role_id) VALUES
    (1, 7, 501, 1), (2, 7, 502, 1);
)sql";

const QStringList kFour{"A001", "B002", "C003", "R004"};

class BatchTest : public LegacyStoreTest {
protected:
    void SetUp() override {
        LegacyStoreTest::SetUp();
        if (HasFatalFailure()) return;
        legacySql(QString::fromUtf8(kLegacy));
        sql(QString::fromUtf8(kStaff));
    }

    core::Result<BatchResult> batch(const QStringList& orderNos, bool statusOnly = false,
                                    std::function<bool()> shouldStop = {}) {
        SyncOptions o = options();
        o.StatusOnly = statusOnly;
        o.ShouldStop = std::move(shouldStop);
        log.clear();
        progress.clear();
        return SyncOrdersBatch(o, orderNos, logger(), [this](int n) { progress.push_back(n); });
    }

    qint64 orderID(const char* orderNo) {
        return scalar("SELECT id FROM biz_order WHERE order_no=?", {QString::fromUtf8(orderNo)})
            .toLongLong();
    }
    qint64 countOf(const char* table, const char* orderNo) {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE order_id=?")
                          .arg(QString::fromLatin1(table)),
                      {qlonglong(orderID(orderNo))})
            .toLongLong();
    }

    // Only this fault on the legacy side: none (nullptr), a refused login
    // (kLoginRefused), or "表坏了" for every statement reading the table.
    void breakLegacy(const char* fault) {
        standin().clearFaults();
        if (!fault) return;
        if (qstrcmp(fault, kLoginRefused) == 0) {
            standin().failConnect(QStringLiteral("login refused"));
            return;
        }
        standin().failOn(
            QRegularExpression(QStringLiteral("FROM %1\\b").arg(QLatin1StringView(fault))),
            QStringLiteral("表坏了"));
    }
    static constexpr const char* kLoginRefused = "login";

    std::vector<int> progress;
};

QString line(const char* text) {
    return QString::fromUtf8(text);
}

const char* const kB002Warnings[] = {
    "      ⚠️ 未识别支付方式（已按扫码付落库）：老系统券×1",
    "      ⚠️ "
    "未识别收款类别（按「收款」落库、不计前期已收）：定金补差×1",
    "      ⚠️ 摄影记录：重复合并 0 条、副单号为空挂首行 1 条",
    "      ⚠️ 金额解析失败 1 处（按 0 写入）：9300000000000.00",
};

TEST_F(BatchTest, NewOrdersAreImportedAndAFailedWriteOnlyFailsItsOrder) {
    failInsertsInto(QStringLiteral("biz_order"), QStringLiteral("NEW.order_no = 'C003'"));
    auto r = batch(kFour);
    ASSERT_TRUE(r) << r.error().text().toStdString();

    QStringList want{line("两库连接成功，开始全量同步 4 个订单…"),
                     line("[1/4] A001：✅ 已同步（订单行 1 / 商品 1 / 流水 1 / 排控 6 / 档期 0）"),
                     line("[2/4] B002：✅ 已同步（订单行 2 / 商品 3 / 流水 4 / 排控 12 / 档期 1）")};
    for (const char* w : kB002Warnings) want << line(w);
    want << line("[3/4] C003：❌ 同步失败（写库失败（已回滚）: Error 1644: boom）")
         << line("[4/4] R004：✅ 已同步（订单行 1 / 商品 1 / 流水 0 / 排控 6 / 档期 0）")
         << line("===== 全量同步结束：成功 3、跳过 0（已存在）、失败 1 =====")
         << line("失败订单：C003")
         << line(
                "⚠️ 全批共 1 处金额解析失败、已按 0 "
                "写入，请核对后修正老库数据或补解析规则")
         << line(
                "⚠️ 全批共 1 "
                "条流水使用了映射表以外的支付方式，已按「扫码付」落库，"
                "请核对后补映射：老系统券×1")
         << line(
                "⚠️ 全批共 1 "
                "条流水的收款类别不在白名单，已按「收款」落库且不计前期已收：定金补差×1");
    EXPECT_EQ(log, want);

    EXPECT_EQ(r->Total, 4);
    EXPECT_EQ(r->Ok, 3);
    EXPECT_EQ(r->Skipped, 0);
    EXPECT_EQ(r->StatusFixed, 0);
    EXPECT_EQ(r->Failed, 1);
    EXPECT_EQ(r->FailedList, QStringList{"C003"});
    EXPECT_EQ(r->UnknownPayMethods, (CountMap{{QStringLiteral("老系统券"), 1}}));
    EXPECT_EQ(r->UnknownPayCategories, (CountMap{{QStringLiteral("定金补差"), 1}}));
    EXPECT_EQ(r->AmountParseCount, 1);
    EXPECT_EQ(progress, (std::vector<int>{1, 2, 3, 4}));

    // The store holds what the lines say, and nothing of C003.
    EXPECT_EQ(rows("SELECT order_no, order_status FROM biz_order ORDER BY order_no"),
              (Rows{{"A001", "registered"}, {"B002", "pending_pickup"}, {"R004", "refunded"}}));
    EXPECT_EQ(countOf("biz_order_line", "B002"), 2);
    EXPECT_EQ(countOf("biz_order_line_product", "B002"), 3);
    EXPECT_EQ(countOf("biz_order_finance_transaction", "B002"), 4);
    EXPECT_EQ(countOf("biz_order_schedule", "B002"), 12);
    EXPECT_EQ(countOf("biz_order_finance_transaction", "R004"), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM biz_schedule_appointment WHERE order_id=?",
                     {qlonglong(orderID("B002"))}),
              QStringLiteral("1"));
    // C1's card came with A001; B002 adds only C2's.
    EXPECT_EQ(rows("SELECT card_no FROM biz_member ORDER BY card_no"),
              (Rows{{"VIP-1"}, {"VIP-2"}}));
    // The selection counts (20 + 5 and 30) on B002's first line.
    EXPECT_EQ(rows("SELECT l.album_count, l.negative_count FROM biz_order_line l "
                   "JOIN biz_order o ON o.id = l.order_id WHERE o.order_no = 'B002' "
                   "ORDER BY l.sort"),
              (Rows{{"25", "30"}, {"NULL", "NULL"}}));
}

TEST_F(BatchTest, ARunOverImportedOrdersWritesNothing) {
    failInsertsInto(QStringLiteral("biz_order"), QStringLiteral("NEW.order_no = 'C003'"));
    ASSERT_TRUE(batch(kFour));
    const std::map<QString, qint64> before = tableCounts();
    ASSERT_GT(before.size(), 20u);
    const QString a = QString::number(orderID("A001"));
    const QString b = QString::number(orderID("B002"));
    const QString r4 = QString::number(orderID("R004"));
    const QString failedC = line("[3/4] C003：❌ 同步失败（写库失败（已回滚）: Error 1644: boom）");

    const struct {
        const char* name;
        bool statusOnly;
        QStringList log;
        int skipped;
    } cases[] = {
        {"full mode skips",
         false,
         {line("两库连接成功，开始全量同步 4 个订单…"),
          line("[1/4] A001：本门店已存在（order_id=") + a + line("），跳过"),
          line("[2/4] B002：本门店已存在（order_id=") + b + line("），跳过"), failedC,
          line("[4/4] R004：本门店已存在（order_id=") + r4 + line("），跳过"),
          line("===== 全量同步结束：成功 0、跳过 3（已存在）、失败 1 ====="),
          line("失败订单：C003")},
         3},
        {"status-only finds nothing to change",
         true,
         {line("两库连接成功，开始全量同步 4 个订单…"),
          line("订单 A001：状态、档期与取件资料均已与老库一致（registered），无需修改"),
          line(
              "[1/4] A001：✅ 只补状态（订单 registered，行改 0 条，档期校正 0 条，补会员卡 0 条）"),
          line("订单 B002：状态、档期与取件资料均已与老库一致（pending_pickup），无需修改"),
          line("[2/4] B002：✅ 只补状态（订单 pending_pickup，行改 0 条，档期校正 0 条，补会员卡 0 "
               "条）"),
          failedC, line("⚠️ 订单 R004 已是退货单（refunded），不补状态"),
          line("[4/4] R004：✅ 只补状态（订单 refunded，行改 0 条，档期校正 0 条，补会员卡 0 条）"),
          line("===== 全量同步结束：新增 0、修状态 0、无需修改 3、失败 1 ====="),
          line("失败订单：C003")},
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto again = batch(kFour, c.statusOnly);
        ASSERT_TRUE(again) << again.error().text().toStdString();
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(again->Ok, 0);
        EXPECT_EQ(again->StatusFixed, 0);
        EXPECT_EQ(again->Skipped, c.skipped);
        EXPECT_EQ(again->FailedList, QStringList{"C003"});
        EXPECT_EQ(progress, (std::vector<int>{1, 2, 3, 4}));
        EXPECT_EQ(tableCounts(), before);
    }
}

TEST_F(BatchTest, StatusOnlyRefreshesConvertedOrdersAndImportsNewOnes) {
    ASSERT_TRUE(batch({"A001", "B002", "R004"}));
    const qint64 pickups = countOf("biz_order_pickup_item", "B002");
    // Since the import the legacy store shot B002's second round and handed
    // out the rest of its products.
    legacySql(
        QStringLiteral("UPDATE tb_ErpOrdersPhotography SET Ordpg_PhotographyStatus=1, "
                       "Ordpg_PhotographyTime='2024-02-02 10:00:00', Ordpg_Photographer='E02' "
                       "WHERE Ordpg_ViceNumber='B002_2';"
                       "UPDATE tb_ErpOrderProductList SET OPlist_PickupStatus=1, "
                       "OPlist_PickupTime='2024-03-05 16:00:00' WHERE ID IN (3, 4);"));

    auto r = batch(kFour, true);
    ASSERT_TRUE(r) << r.error().text().toStdString();
    EXPECT_EQ(r->Ok, 1);  // C003 was never imported: status-only imports it in full
    EXPECT_EQ(r->StatusFixed, 1);
    EXPECT_EQ(r->Skipped, 2);
    EXPECT_EQ(r->Failed, 0);
    EXPECT_EQ(progress, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(
        log,
        (QStringList{
            line("两库连接成功，开始全量同步 4 个订单…"),
            line("订单 A001：状态、档期与取件资料均已与老库一致（registered），无需修改"),
            line("[1/4] A001：✅ 只补状态（订单 registered，行改 0 条，档期校正 0 条，补会员卡 0 "
                 "条）"),
            line("  取件资料：补 2 件"),
            line("订单 B002：补状态完成，行改 2 条、补拍摄记录 1 条、补人员 1 条、档期 0（置完成 "
                 "0 / 清结果状态 0 / 清 00:00 "
                 "时刻 0 "
                 "/ 选片补结果 0 / 选片退回待办 0 / 未拍摄选片隐藏 0 / 未来档期退回待办 0），"
                 "订单状态 pending_pickup → completed"),
            line("[2/4] B002：✅ 只补状态（订单 completed，行改 2 条，档期校正 0 条，补会员卡 0 "
                 "条）"),
            line("[3/4] C003：✅ 已同步（订单行 1 / 商品 1 / 流水 1 / 排控 6 / 档期 0）"),
            line("⚠️ 订单 R004 已是退货单（refunded），不补状态"),
            line(
                "[4/4] R004：✅ 只补状态（订单 refunded，行改 0 条，档期校正 0 条，补会员卡 0 条）"),
            line("===== 全量同步结束：新增 1、修状态 1、无需修改 2、失败 0 =====")}));

    EXPECT_EQ(countOf("biz_order_pickup_item", "B002"), pickups + 2);
    EXPECT_EQ(rows("SELECT l.order_status, l.completed_time FROM biz_order_line l "
                   "JOIN biz_order o ON o.id = l.order_id WHERE o.order_no = 'B002' "
                   "ORDER BY l.sort"),
              (Rows{{"completed", "2024-01-20 10:00:00"}, {"completed", "2024-02-02 10:00:00"}}));
    EXPECT_EQ(rows("SELECT order_status, completed_time FROM biz_order WHERE order_no = 'B002'"),
              (Rows{{"completed", "2024-02-02 10:00:00"}}));
    // The second line, imported before its round was shot, has the staff an
    // import gives it now; the new record too.
    EXPECT_EQ(rows("SELECT l.assigned_photographer_id, l.assigned_photographer_name, "
                   "r.photographer_id, r.shoot_date FROM biz_order_line l "
                   "JOIN biz_order o ON o.id = l.order_id "
                   "JOIN biz_order_line_shoot_record r ON r.order_line_id = l.id "
                   "WHERE o.order_no = 'B002' AND l.sort = 1"),
              (Rows{{"502", "钱二", "502", "2024-02-02"}}));
}

// D005: two lines (rounds D005_1 and D005_2). Round 1 has two photography
// rows, the first shot, the second not yet; round 2 is not shot yet. The same
// two accounts serve store 8 too.
const char* const kTwoRowsOfARound = R"sql(
INSERT INTO tb_ErpOrder (Ord_Number, Ord_IsReturnOrder, Ord_SeriesPrice, Ord_SeriesName,
    Ord_CreateDateTime) VALUES ('D005', 0, 999, '写真', '2024-01-05 10:00:00');
INSERT INTO tb_ErpOrderProductList (ID, OPlist_OrderNumber, OPlist_ViceNumber, OPlist_ProdName,
    OPlist_ProdSoldPrice, OPlist_ProdQuantity, OPlist_PickupStatus, OPlist_UniquelyIdentity)
    VALUES (11, 'D005', 'D005_1', '相册', 600, 1, 0, 'UD1'),
           (12, 'D005', 'D005_2', '摆台', 399, 1, 0, 'UD2');
INSERT INTO tb_ErpOrdersPhotography (ID, Ordpg_Number, Ordpg_ViceNumber, Ordpg_PhotographyTime,
    Ordpg_PhotographyStatus, Ordpg_Photographer) VALUES
    (11, 'D005', 'D005_1', '2024-01-10 10:00:00', 1, 'E01'),
    (12, 'D005', 'D005_1', NULL, 0, NULL),
    (13, 'D005', 'D005_2', NULL, 0, NULL);
)sql";

// Round 1's second row was shot after the import and is the round's chosen row
// now; round 2 was shot too. The refresh adds round 2's record and no second
// one for round 1: each line holds the records a fresh import of the changed
// store writes, round 1's being the one imported.
TEST_F(BatchTest, ARoundWhoseChosenRowChangedIsNotRecordedTwice) {
    legacySql(QString::fromUtf8(kTwoRowsOfARound));
    sql(
        QStringLiteral("INSERT INTO sys_user_tenant_role (id, tenant_id, user_id, role_id) VALUES "
                       "(3, 8, 501, 1), (4, 8, 502, 1);"));
    // "line sort, day, photographer" of each shoot record of the store.
    const auto records = [this](qint64 tenant) {
        return rows(QStringLiteral("SELECT l.sort, r.shoot_date, r.photographer_id "
                                   "FROM biz_order_line_shoot_record r "
                                   "JOIN biz_order_line l ON l.id = r.order_line_id "
                                   "WHERE r.tenant_id=? ORDER BY l.sort, r.shoot_date"),
                    {qlonglong(tenant)});
    };
    ASSERT_TRUE(batch({"D005"}));
    ASSERT_EQ(records(kTenant), (Rows{{"0", "2024-01-10", "501"}}));
    legacySql(QStringLiteral(
        "UPDATE tb_ErpOrdersPhotography SET Ordpg_PhotographyStatus=1, "
        "Ordpg_PhotographyTime='2024-02-15 10:00:00', Ordpg_Photographer='E02' WHERE ID=12;"
        "UPDATE tb_ErpOrdersPhotography SET Ordpg_PhotographyStatus=1, "
        "Ordpg_PhotographyTime='2024-02-20 11:00:00', Ordpg_Photographer='E02' WHERE ID=13;"));

    auto r = batch({"D005"}, true);
    ASSERT_TRUE(r) << r.error().text().toStdString();
    EXPECT_EQ(r->StatusFixed, 1);
    SyncOptions fresh = options();
    fresh.TenantID = 8;
    ASSERT_TRUE(SyncOrdersBatch(fresh, {"D005"}, {}));
    const Rows imported = records(8);
    ASSERT_EQ(imported, (Rows{{"0", "2024-02-15", "502"}, {"1", "2024-02-20", "502"}}));
    Rows want = imported;
    want[0] = {"0", "2024-01-10", "501"};
    EXPECT_EQ(records(kTenant), want);

    // Nothing is left to write.
    StatementLog sent;
    r = batch({"D005"}, true);
    ASSERT_TRUE(r) << r.error().text().toStdString();
    EXPECT_EQ(r->Skipped, 1);
    for (const QString& s : sent.seen) {
        EXPECT_FALSE(s.startsWith(QStringLiteral("INSERT")) ||
                     s.startsWith(QStringLiteral("UPDATE")))
            << s.toStdString();
    }
    EXPECT_EQ(records(kTenant), want);
}

// An order that receives only a pick-up item is fixed, not "无需修改": its
// own line says what was written.
TEST_F(BatchTest, AnOrderGivenOnlyPickupsCountsAsFixed) {
    ASSERT_TRUE(batch({"A001"}));
    // A pick-up time without pick-up status: an item, but no status changes.
    legacySql(QStringLiteral(
        "UPDATE tb_ErpOrderProductList SET OPlist_PickupTime='2024-03-05 16:00:00' WHERE ID=1;"));
    auto r = batch({"A001"}, true);
    ASSERT_TRUE(r) << r.error().text().toStdString();
    EXPECT_EQ(countOf("biz_order_pickup_item", "A001"), 1);
    EXPECT_EQ(r->StatusFixed, 1);
    EXPECT_EQ(r->Skipped, 0);
    EXPECT_TRUE(log.contains(line("订单 A001：状态无变化，已补取件明细 1 件")))
        << log.join(u'\n').toStdString();
    EXPECT_EQ(log.last(), line("===== 全量同步结束：新增 0、修状态 1、无需修改 0、失败 0 ====="));
}

// ---- status-only over many converted orders ----

// 1,201 plain orders (three slices of the store read): one product each, not
// picked up, one payment.
QString manyOrders(int n) {
    QStringList orders, products, payments;
    for (int i = 0; i < n; ++i) {
        const QString no = QStringLiteral("'M%1'").arg(i, 4, 10, QLatin1Char('0'));
        orders << QStringLiteral("(%1, 0, 299, '写真', '2024-01-07 10:00:00')").arg(no);
        products << QStringLiteral("(%1, %2, 'M%3_1', '写真', 299, 1, 0, 'UM%3')")
                        .arg(100 + i)
                        .arg(no)
                        .arg(i, 4, 10, QLatin1Char('0'));
        payments << QStringLiteral("(%1, %2, '全款', 299, 'E01', '1002', '2024-01-07 10:05:00')")
                        .arg(100 + i)
                        .arg(no);
    }
    return QStringLiteral(
               "INSERT INTO tb_ErpOrder (Ord_Number, Ord_IsReturnOrder, "
               "Ord_SeriesPrice, Ord_SeriesName, Ord_CreateDateTime) VALUES ") +
           orders.join(u',') +
           QStringLiteral(
               ";\nINSERT INTO tb_ErpOrderProductList (ID, OPlist_OrderNumber, "
               "OPlist_ViceNumber, OPlist_ProdName, OPlist_ProdSoldPrice, "
               "OPlist_ProdQuantity, OPlist_PickupStatus, OPlist_UniquelyIdentity) "
               "VALUES ") +
           products.join(u',') +
           QStringLiteral(
               ";\nINSERT INTO tb_ErpPayment (ID, Pay_OrdNumber, Pay_Category, "
               "Pay_AmountOf, Pay_ThePayee, Pay_PaymentMethod, Pay_CreateDatetime) "
               "VALUES ") +
           payments.join(u',') + u';';
}

// The store's side of a status-only batch is read per slice of 500 orders; an
// order with nothing to write sends nothing of its own, and every order's
// outcome and lines are what its own refresh gives: the orders at the slices'
// edges (499 | 500, 999 | 1000, the last alone in the third) included, and an
// order whose rows cannot be read fails alone.
TEST_F(BatchTest, StatusOnlyOverThreeSlicesOfConvertedOrders) {
    constexpr int n = 1201;
    legacySql(manyOrders(n));
    QStringList nos;
    for (int i = 0; i < n; ++i) nos << QStringLiteral("M%1").arg(i, 4, 10, QLatin1Char('0'));
    auto first = batch(nos);
    ASSERT_TRUE(first) << first.error().text().toStdString();
    ASSERT_EQ(first->Ok, n);

    // A pick-up time without pick-up status: an item, but no status changes.
    const QSet<int> changed{0, 499, 500, 999, 1000, 1200};
    QStringList changedNos;
    for (int i : changed) changedNos << u'\'' + nos[i] + u'\'';
    legacySql(QStringLiteral("UPDATE tb_ErpOrderProductList SET OPlist_PickupTime="
                             "'2024-03-05 16:00:00' WHERE OPlist_OrderNumber IN (%1);")
                  .arg(changedNos.join(u',')));
    // M0700's line cannot be read: its slice reads order by order.
    const int unreadable = 700;

    const auto expectedLog = [&](const QSet<int>& fixed, int bad) {
        QStringList want{gofmt("两库连接成功，开始全量同步 %d 个订单…", n)};
        const QString done =
            line("：✅ 只补状态（订单 registered，行改 0 条，档期校正 0 条，补会员卡 0 条）");
        for (int i = 0; i < n; ++i) {
            const QString head = gofmt("[%d/%d] %s", i + 1, n, nos[i]);
            if (i == bad) {
                want << head + line(
                                   "：❌ 补状态失败（读生产库订单失败: 读取第 3 列失败：值为 "
                                   "NULL，不能读作整数）");
                continue;
            }
            if (fixed.contains(i)) {
                want << line("  取件资料：补 1 件")
                     << gofmt("订单 %s：状态无变化，已补取件明细 1 件", nos[i]);
            } else {
                want << gofmt("订单 %s：状态、档期与取件资料均已与老库一致（registered），无需修改",
                              nos[i]);
            }
            want << head + done;
        }
        return want;
    };

    {
        StatementLog sent;
        auto r = batch(nos, true);
        ASSERT_TRUE(r) << r.error().text().toStdString();
        EXPECT_EQ(r->StatusFixed, changed.size());
        EXPECT_EQ(r->Skipped, n - changed.size());
        EXPECT_EQ(r->Failed, 0);
        ASSERT_EQ(progress.size(), size_t(n));
        EXPECT_EQ(progress.back(), n);
        QStringList want = expectedLog(changed, -1);
        want << gofmt("===== 全量同步结束：新增 0、修状态 %d、无需修改 %d、失败 0 =====",
                      changed.size(), n - changed.size());
        EXPECT_EQ(log, want);
        EXPECT_EQ(rows("SELECT o.order_no FROM biz_order_pickup_item i JOIN biz_order o "
                       "ON o.id = i.order_id ORDER BY o.order_no"),
                  (Rows{{"M0000"}, {"M0499"}, {"M0500"}, {"M0999"}, {"M1000"}, {"M1200"}}));
        // Ten store reads per slice; the six changed orders write, the
        // others send nothing at all.
        QStringList tavik;
        for (const QString& s : sent.seen) {
            const bool legacy = s.contains(QStringLiteral("tb_Erp")) ||
                                s.contains(QStringLiteral("INFORMATION_SCHEMA"));
            if (!legacy) tavik << s;
        }
        EXPECT_EQ(tavik.filter(QStringLiteral(" IN (")).size(), 3 * 10);
        EXPECT_LT(tavik.size(), 3 * 10 + 6 * 8) << tavik.join(u'\n').toStdString();
        // The legacy rows too are read per slice, each table once.
        EXPECT_LT(sent.seen.size() - tavik.size(), 3 * 16);
    }

    sql("UPDATE biz_order_line l JOIN biz_order o ON o.id = l.order_id SET l.sort = NULL "
        "WHERE o.order_no = 'M0700';");
    auto r = batch(nos, true);
    ASSERT_TRUE(r) << r.error().text().toStdString();
    EXPECT_EQ(r->StatusFixed, 0);
    EXPECT_EQ(r->Skipped, n - 1);
    EXPECT_EQ(r->FailedList, QStringList{"M0700"});
    QStringList want = expectedLog({}, unreadable);
    want << gofmt("===== 全量同步结束：新增 0、修状态 0、无需修改 %d、失败 1 =====", n - 1)
         << line("失败订单：M0700");
    EXPECT_EQ(log, want);
}

// A store that keeps its dates in another date-time type imports each order
// with the day and time an administrator entered: a date at its midnight,
// datetime2's and smalldatetime's own seconds; a time of day alone, which
// has no day, as no time (written as it is, Tavik refuses it and the order
// fails).
TEST_F(BatchTest, DateTimesOfEveryTypeImportAsTheirDayAndTime) {
    struct dateCase {
        const char* type;
        const char* stored;
        const char* written;  // nullptr: NULL
    };
    const dateCase cases[] = {
        {"date", "2024-01-05", "2024-01-05 00:00:00"},
        {"datetime2(7)", "2024-01-05 10:30:45.1234567", "2024-01-05 10:30:45"},
        {"smalldatetime", "2024-01-05 10:30:45", "2024-01-05 10:31:00"},
        {"time(7)", "10:30:45.1234567", nullptr},
    };
    const std::pair<const char*, QStringList> columns[] = {
        {"tb_ErpOrder", {"Ord_CreateDateTime"}},
        {"tb_ErpOrderProductList", {"OPlist_PickupTime", "OPlist_CreateDatetime"}},
        {"tb_ErpPayment", {"Pay_CreateDatetime"}},
        {"tb_ErpMemberCard", {"Mc_CreateDatetime"}},
        {"tb_ErpCustomer", {"Cus_Birthday"}},
        {"tb_ErpOrdersPhotography", {"Ordpg_PhotographyTime"}},
    };
    int n = 0;
    for (const dateCase& c : cases) {
        SCOPED_TRACE(c.type);
        for (const auto& [table, cols] : columns)
            ASSERT_TRUE(
                testing::retype(standin(), QLatin1String(table), cols, QLatin1String(c.type)));
        const QString no = QStringLiteral("D%1").arg(++n);
        legacySql(QStringLiteral(
                      "INSERT INTO tb_ErpOrder (Ord_Number, Ord_SeriesPrice, Ord_CreateDateTime) "
                      "VALUES ('%1', 100, '%2');"
                      "INSERT INTO tb_ErpOrderProductList (OPlist_OrderNumber, OPlist_ViceNumber, "
                      "OPlist_ProdName, OPlist_ProdSoldPrice, OPlist_ProdQuantity, "
                      "OPlist_PickupStatus, OPlist_PickupTime, OPlist_UniquelyIdentity) VALUES "
                      "('%1', '%1_1', '相册', 100, 1, 1, '%2', 'U%1');"
                      "INSERT INTO tb_ErpPayment (Pay_OrdNumber, Pay_Category, Pay_AmountOf, "
                      "Pay_CreateDatetime) VALUES ('%1', '全款', 100, '%2');"
                      "INSERT INTO tb_ErpCustomerGroup (GP_OrderNumber, GP_CustomerGroupID) "
                      "VALUES ('%1', 'G%1');"
                      "INSERT INTO tb_ErpCustomerGroupMembers (GM_CustomerGroupID, GM_CustomerID, "
                      "GM_Master, GM_ProtagonistCustomer) VALUES ('G%1', 'C%1', 1, 1);"
                      "INSERT INTO tb_ErpCustomer (Cus_CustomerNumber, Cus_Name, Cus_Birthday) "
                      "VALUES ('C%1', '顾客', '%2');"
                      "INSERT INTO tb_ErpOrdersPhotography (Ordpg_Number, Ordpg_ViceNumber, "
                      "Ordpg_PhotographyTime, Ordpg_PhotographyStatus) VALUES "
                      "('%1', '%1_1', '%2', 1);")
                      .arg(no, QLatin1String(c.stored)));
        auto r = batch({no});
        ASSERT_TRUE(r) << r.error().text().toStdString();
        EXPECT_EQ(r->Ok, 1) << log.join(u'\n').toStdString();
        const std::string written = c.written ? c.written : "NULL";
        const std::string day = c.written ? written.substr(0, 10) : written;
        const qlonglong id = orderID(no.toUtf8().constData());
        EXPECT_EQ(rows("SELECT order_time FROM biz_order WHERE id=?", {id}), (Rows{{written}}));
        EXPECT_EQ(rows("SELECT pickup_time FROM biz_order_pickup_item WHERE order_id=?", {id}),
                  (Rows{{written}}));
        EXPECT_EQ(rows("SELECT DISTINCT birthday FROM biz_order_customer WHERE order_id=?", {id}),
                  (Rows{{day}}));
        if (c.written) {
            EXPECT_EQ(rows("SELECT entry_date FROM biz_order_finance_transaction "
                           "WHERE order_id=?",
                           {id}),
                      (Rows{{written}}));
        }
    }
}

// A full-mode batch reads whether the store holds its orders once per chunk;
// a number that comes up again (here in another spelling the server takes for
// the same) is looked up at its own turn, after the first one was written.
TEST_F(BatchTest, FullModeReadsPresencePerChunkAndLooksUpARepeatedNumberAtItsTurn) {
    ASSERT_TRUE(batch({"A001"}));
    auto sent = std::make_unique<StatementLog>();
    auto r = batch({"A001", "B002", "b002 ", "R004", "B002"});
    ASSERT_TRUE(r) << r.error().text().toStdString();
    // One read of the chunk's order rows; only the repeated numbers alone.
    EXPECT_EQ(
        sent->startingWith(QStringLiteral("SELECT id, order_no, COALESCE(order_status,''), "
                                          "preassign_selector_id, preassign_selector_name "
                                          "FROM biz_order WHERE tenant_id=? AND order_no IN")),
        1);
    EXPECT_EQ(sent->startingWith(QStringLiteral("SELECT id FROM biz_order WHERE")), 2);
    sent.reset();
    const QString a = QString::number(orderID("A001"));
    const QString b = QString::number(orderID("B002"));
    EXPECT_EQ(log.filter(line("本门店已存在")),
              (QStringList{line("[1/5] A001：本门店已存在（order_id=") + a + line("），跳过"),
                           line("[3/5] b002 ：本门店已存在（order_id=") + b + line("），跳过"),
                           line("[5/5] B002：本门店已存在（order_id=") + b + line("），跳过")}));
    EXPECT_EQ(r->Ok, 2);
    EXPECT_EQ(r->Skipped, 3);
    EXPECT_EQ(r->Failed, 0);
    EXPECT_EQ(rows("SELECT order_no FROM biz_order ORDER BY order_no"),
              (Rows{{"A001"}, {"B002"}, {"R004"}}));
}

TEST_F(BatchTest, AStopDuringAnOrderFailsItAndEndsTheBatchBeforeTheNext) {
    // The stop is asked for during the second order's turn: the batch's check
    // before it passes, the import's check before its write sees the stop. The
    // legacy rows of all three were read together.
    std::atomic<int> orderReads{0};
    std::atomic<int> commits{0};
    int asks = 0;  // stop checks since the first order was committed
    db::setStatementObserver([&](const QString& sql) {
        if (sql.contains(QStringLiteral("FROM tb_ErpOrder WHERE Ord_Number"))) ++orderReads;
        if (sql == QStringLiteral("COMMIT")) ++commits;
    });
    auto r = batch({"A001", "B002", "R004"}, false, [&] { return commits > 0 && ++asks >= 2; });
    db::setStatementObserver({});
    ASSERT_TRUE(r) << r.error().text().toStdString();

    EXPECT_EQ(log, (QStringList{
                       line("两库连接成功，开始全量同步 3 个订单…"),
                       line("[1/3] A001：✅ 已同步（订单行 1 / 商品 1 / 流水 1 / 排控 6 / 档期 0）"),
                       line("[2/3] B002：❌ 同步失败（已中断）"),
                       line("已请求停止，全量同步中断于 R004（已处理 2/3，剩余下次继续）"),
                       line("===== 全量同步结束：成功 1、跳过 0（已存在）、失败 1 ====="),
                       line("失败订单：B002")}));
    EXPECT_EQ(progress, (std::vector<int>{1, 2}));
    EXPECT_EQ(r->Total, 3);
    EXPECT_EQ(r->Ok, 1);
    EXPECT_EQ(r->FailedList, QStringList{"B002"});
    EXPECT_EQ(orderReads, 1);  // one statement for the three orders
    EXPECT_EQ(asks, 3);        // R004's turn never came: the batch stopped before it
    EXPECT_EQ(rows("SELECT order_no FROM biz_order"), (Rows{{"A001"}}));
}

// The selection counts are written only with their order. A store whose
// digital table lacks a count column (207) imports its orders without them,
// with a warning; a sum that did not finish fails the orders it was for
// (nothing of them written), and the next run imports them whole.
TEST_F(BatchTest, ASelectionSumThatDidNotFinishFailsItsOrders) {
    const QRegularExpression sums(
        QStringLiteral("\\ASELECT Ordv_Number, .*Ordv_IntoRegisterQuantity"));
    door().dropOn(sums);
    auto r = batch({"A001", "B002"});
    door().clearDrops();
    ASSERT_TRUE(r) << r.error().text().toStdString();
    EXPECT_EQ(r->Ok, 0);
    EXPECT_EQ(r->Failed, 2);
    EXPECT_EQ(r->FailedList, (QStringList{"A001", "B002"}));
    const QStringList failed = log.filter(QStringLiteral("❌ 同步失败（读取选片张数失败: "));
    EXPECT_EQ(failed.size(), 2) << log.join(u'\n').toStdString();
    EXPECT_TRUE(log.filter(QStringLiteral("本次不写张数")).isEmpty());
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM biz_order"), QStringLiteral("0"));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM biz_member"), QStringLiteral("0"));

    r = batch({"A001", "B002"});
    ASSERT_TRUE(r) << r.error().text().toStdString();
    EXPECT_EQ(r->Ok, 2);
    EXPECT_EQ(rows("SELECT l.album_count, l.negative_count FROM biz_order_line l "
                   "JOIN biz_order o ON o.id = l.order_id WHERE o.order_no = 'B002' "
                   "ORDER BY l.sort"),
              (Rows{{"25", "30"}, {"NULL", "NULL"}}));
}

TEST_F(BatchTest, ASelectionCountColumnTheStoreLacksLeavesTheCountsOut) {
    ASSERT_TRUE(standin().dropColumn(QStringLiteral("tb_ErpOrderDigital"),
                                     QStringLiteral("Ordv_IntoBottomAddPickQuantity")));
    auto r = batch({"B002"});
    ASSERT_TRUE(r) << r.error().text().toStdString();
    EXPECT_EQ(r->Ok, 1);
    EXPECT_EQ(
        log.filter(QStringLiteral(
                       "⚠️ 读取选片张数失败（本次不写张数）：Invalid column "
                       "name 'Ordv_IntoBottomAddPickQuantity'."))
            .size(),
        1)
        << log.join(u'\n').toStdString();
    EXPECT_EQ(rows("SELECT l.album_count, l.negative_count FROM biz_order_line l "
                   "JOIN biz_order o ON o.id = l.order_id WHERE o.order_no = 'B002' "
                   "ORDER BY l.sort"),
              (Rows{{"NULL", "NULL"}, {"NULL", "NULL"}}));
}

TEST_F(BatchTest, AnOrderRowWithoutLinesIsPresent) {
    sql("INSERT INTO biz_order (id, tenant_id, order_no, order_status) VALUES "
        "(900, 7, 'A001', 'registered');");
    const struct {
        bool statusOnly;
        const char* orderLine;
        const char* summary;
        int skipped, failed;
    } cases[] = {
        {false, "[1/1] A001：本门店已存在（order_id=900），跳过",
         "===== 全量同步结束：成功 0、跳过 1（已存在）、失败 0 =====", 1, 0},
        {true,
         "[1/1] A001：❌ 补状态失败（生产库订单 A001 没有任何订单行，无法补状态（请手工检查））",
         "===== 全量同步结束：新增 0、修状态 0、无需修改 0、失败 1 =====", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statusOnly ? "status-only" : "full");
        auto r = batch({"A001"}, c.statusOnly);
        ASSERT_TRUE(r) << r.error().text().toStdString();
        ASSERT_GE(log.size(), 3);
        EXPECT_EQ(log[1], line(c.orderLine));
        EXPECT_EQ(log[2], line(c.summary));
        EXPECT_EQ(r->Skipped, c.skipped);
        EXPECT_EQ(r->Failed, c.failed);
        EXPECT_EQ(count("biz_order"), 1);
        EXPECT_EQ(count("biz_order_line"), 0);
    }
}

TEST_F(BatchTest, WithoutAStoreEveryLookupIsRefusedBeforeAnyStatement) {
    SyncOptions o = options();
    o.TenantID = 0;
    const QString refused = db::ErrTenantRequired.text();
    {
        StatementLog sent;
        log.clear();
        auto r = SyncOrdersBatch(o, {"A001", "B002"}, logger(),
                                 [this](int n) { progress.push_back(n); });
        ASSERT_TRUE(r) << r.error().text().toStdString();
        EXPECT_EQ(log,
                  (QStringList{line("两库连接成功，开始全量同步 2 个订单…"),
                               line("[1/2] A001：❌ 查生产库失败（") + refused + u'）',
                               line("[2/2] B002：❌ 查生产库失败（") + refused + u'）',
                               line("===== 全量同步结束：成功 0、跳过 0（已存在）、失败 2 ====="),
                               line("失败订单：A001、B002")}));
        EXPECT_EQ(r->Failed, 2);
        EXPECT_EQ(progress, (std::vector<int>{1, 2}));
        for (const QString& s : sent.seen) {
            EXPECT_FALSE(s.contains(QStringLiteral("biz_")) || s.contains(QStringLiteral("sys_")))
                << s.toStdString();
        }
    }
    // Without a log or progress callback the batch runs the same.
    auto quiet = SyncOrdersBatch(o, {"A001"}, {}, {});
    ASSERT_TRUE(quiet) << quiet.error().text().toStdString();
    EXPECT_EQ(quiet->FailedList, QStringList{"A001"});

    // The single-order import refuses too, before it reads anything.
    auto legacy = db::OpenMSSQL(o.legacyEndpoint());
    ASSERT_TRUE(legacy) << legacy.error().text().toStdString();
    standin().clearLog();
    o.OrderNo = QStringLiteral("A001");
    auto one = syncOrderOn(*pool, **legacy, erpSmallTables{}, o, {});
    ASSERT_FALSE(one);
    EXPECT_TRUE(core::isError(one.error(), db::ErrTenantRequired));
    EXPECT_TRUE(standin().statements().isEmpty());
    EXPECT_EQ(count("biz_order"), 0);
}

TEST_F(BatchTest, WhatEndsTheBatchBeforeItsFirstOrder) {
    const struct {
        const char* name;
        QStringList orders;
        bool wrongTavikPassword;
        const char* legacyFault;
        const char* want;
    } cases[] = {
        {"empty list", {}, false, nullptr, "订单清单为空，请先点「扫描老库订单」"},
        {"Tavik refuses", kFour, true, nullptr, "连接生产库失败: "},
        {"legacy refuses", kFour, false, kLoginRefused, "连接老库失败: login refused"},
        {"legacy lookups unreadable", kFour, false, "tb_ErpUser",
         "读取老库支付方式/员工表失败: 表坏了"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SyncOptions o = options();
        if (c.wrongTavikPassword) o.DBPassword += QStringLiteral("-wrong");
        breakLegacy(c.legacyFault);
        log.clear();
        progress.clear();
        auto r = SyncOrdersBatch(o, c.orders, logger(), [this](int n) { progress.push_back(n); });
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().text().startsWith(line(c.want))) << r.error().text().toStdString();
        EXPECT_TRUE(log.isEmpty()) << log.join(u'\n').toStdString();
        EXPECT_TRUE(progress.empty());
    }
    EXPECT_EQ(count("biz_order"), 0);
}

// ---- the legacy order list ----

// A loopback port whose server hangs up on every connection at once, counting
// them: Tavik options that cannot connect, and a witness of every attempt.
class HangUpServer {
public:
    HangUpServer() {
        auto listener = testing::loopback::Listener::open(8);
        if (!listener) return;
        listener_ = std::move(*listener);
        // Each connection counted, then closed, as soon as it is accepted.
        thread_ = std::thread([this] {
            while (auto connection = listener_.accept()) {
                ++accepted_;
                connection->close();
            }
        });
    }
    ~HangUpServer() {
        listener_.stop();
        if (thread_.joinable()) thread_.join();
    }
    int port() const { return listener_.port(); }
    int accepted() const { return accepted_; }

private:
    testing::loopback::Listener listener_;
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

TEST_F(BatchTest, ScanMarksTheOrdersTheStoreHolds) {
    // B002 without lines; C003 spelled otherwise (the store's collation
    // ignores case and trailing blanks); A001 only in another store.
    sql("INSERT INTO biz_order (id, tenant_id, order_no) VALUES "
        "(1, 7, 'B002'), (2, 7, 'c003 '), (3, 8, 'A001');");
    auto got = ScanLegacyOrders(options(), logger());
    ASSERT_TRUE(got) << got.error().text().toStdString();
    std::vector<std::vector<std::string>> seen;
    for (const LegacyOrderInfo& o : *got) {
        seen.push_back({o.OrderNo.toStdString(), o.CreateTime.toStdString(),
                        o.IsReturn ? "return" : "", o.Exists ? "exists" : ""});
    }
    EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{
                        {"A001", "2024-01-05 10:00:00", "", ""},
                        {"B002", "2024-01-06 10:00:00", "", "exists"},
                        {"C003", "2024-01-07 10:00:00", "", "exists"},
                        {"R004", "2024-01-08 10:00:00", "return", ""}}));
    EXPECT_EQ(log, (QStringList{line("老库共 4 个订单，核对生产库…"),
                                line("核对完成：本门店已存在 2、待同步 2；其中退货单 1"
                                     "（默认不勾选，可手动勾选）")}));

    // The batch finds the same orders present.
    auto r = batch({"A001", "C003"});
    ASSERT_TRUE(r) << r.error().text().toStdString();
    EXPECT_EQ(log[2], line("[2/2] C003：本门店已存在（order_id=2），跳过"));
    EXPECT_EQ(r->Ok, 1);
    EXPECT_EQ(r->Skipped, 1);
}

TEST_F(BatchTest, AnEmptyLegacyOrderTableFailsTheScanBeforeTavikIsTried) {
    HangUpServer tavikDown;
    ASSERT_GT(tavikDown.port(), 0);
    SyncOptions o = options();
    o.DBHost = QStringLiteral("127.0.0.1");
    o.DBPort = tavikDown.port();

    // With legacy orders the scan does reach for Tavik, and fails there.
    auto reached = ScanLegacyOrders(o, logger());
    ASSERT_FALSE(reached);
    EXPECT_TRUE(reached.error().text().startsWith(line("连接生产库失败: ")))
        << reached.error().text().toStdString();
    EXPECT_GE(tavikDown.accepted(), 1);
    const int attempts = tavikDown.accepted();

    legacySql(QStringLiteral("DELETE FROM tb_ErpOrder;"));
    log.clear();
    auto got = ScanLegacyOrders(o, logger());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text(),
              line("老库没有订单（tb_ErpOrder 为空），请确认附加的是正确的老库"));
    EXPECT_TRUE(log.isEmpty()) << log.join(u'\n').toStdString();
    EXPECT_EQ(tavikDown.accepted(), attempts);
}

TEST_F(BatchTest, ScanFailuresOfTheLegacySide) {
    const struct {
        const char* legacyFault;
        const char* want;
    } cases[] = {
        {kLoginRefused, "连接老库失败: login refused"},
        {"tb_ErpOrder", "读取老库订单失败: 表坏了"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.legacyFault);
        breakLegacy(c.legacyFault);
        auto got = ScanLegacyOrders(options(), {});
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().text(), line(c.want));
    }
    standin().clearFaults();
    SyncOptions o = options();
    o.TenantID = 0;
    auto refused = ScanLegacyOrders(o, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), line("核对生产库订单失败: ") + db::ErrTenantRequired.text());
}

}  // namespace
}  // namespace velmora::erpsync
