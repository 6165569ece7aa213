#include "erpsync/orders/integrity_scan.h"

#include "support/legacy_store.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace velmora::erpsync {

void PrintTo(const OrderGap& g, std::ostream* os) {
    *os << g.Kind.toStdString() << ' ' << g.OrderNo.toStdString() << ' ' << g.Old << '/' << g.New;
}
bool operator==(const OrderGap& a, const OrderGap& b) {
    return a.OrderNo == b.OrderNo && a.Kind == b.Kind && a.Old == b.Old && a.New == b.New;
}

namespace {

using testing::LegacyStoreTest;

// Legacy: A1 has product rows that repeat an identity, A2 shot rounds that
// repeat a vice number, A3 is missing, " A4 " is stored with blanks on both
// sides (and its Tavik order too), A5 is complete, R1 a return order never
// imported, R2 one that was.
const char* const kLegacy = R"sql(
INSERT INTO tb_ErpOrder (Ord_Number, Ord_IsReturnOrder) VALUES
    ('A1', 0), ('A2', 0), ('A3', 0), (' A4 ', 0), ('A5', 0), ('R1', 1), ('R2', 1), ('  ', 0),
    (NULL, 0);
INSERT INTO tb_ErpOrderProductList (OPlist_OrderNumber, OPlist_UniquelyIdentity) VALUES
    ('A1', 'u1'), ('A1', ' u1 '), ('A1', ''), ('A1', NULL),
    ('A4 ', 'u1'), ('A3', 'u1'), ('A5', 'u1'), ('  ', 'u9');
INSERT INTO tb_ErpOrdersPhotography (Ordpg_Number, Ordpg_ViceNumber, Ordpg_PhotographyTime,
    Ordpg_Photographer) VALUES
    ('A2', 'A2_1', '2023-05-01 10:00:00', NULL), ('A2', 'A2_1', NULL, 'S01'),
    ('A2', '', '2023-05-02 10:00:00', NULL), ('A2', NULL, '2023-05-03 10:00:00', NULL),
    ('A2', ' A2_2 ', '2023-05-04 10:00:00', NULL), ('A2', 'A2_2', '2023-05-05 10:00:00', NULL),
    ('A2', 'A2_8', NULL, NULL), ('A2', 'A2_9', NULL, ''), ('A2', 'A2_7', NULL, '   '),
    ('A1', 'A1_1', '2023-05-01 10:00:00', NULL), ('A3', 'A3_1', '2023-05-01 10:00:00', NULL),
    ('A5', 'A5_1', '2023-05-01 10:00:00', NULL);
)sql";

const char* const kTavik = R"sql(
INSERT INTO biz_order (id, tenant_id, order_no) VALUES
    (1, 7, 'A1'), (2, 7, 'A2'), (4, 7, ' A4 '), (5, 7, 'A5'), (7, 7, 'R2'), (9, 7, 'ONLY'),
    (10, 7, '  '), (11, 8, 'A3');
INSERT INTO biz_order_line_product (id, tenant_id, order_id, order_line_id, remark) VALUES
    (101, 7, 1, 1, NULL), (102, 7, 1, 1, '赠品'), (103, 7, 1, 1, '后期加购'),
    (105, 7, 5, 5, NULL), (106, 7, 5, 5, NULL);
INSERT INTO biz_order_line_shoot_record (id, tenant_id, order_id, order_line_id, record_status)
    VALUES (201, 7, 2, 2, 'active'), (202, 7, 2, 2, 'cancelled'), (203, 7, 1, 1, 'cancelled'),
    (205, 7, 5, 5, 'active'), (206, 7, 5, 5, 'active'), (211, 8, 2, 2, 'active');
)sql";

const std::vector<OrderGap> kMissing{{"A3", "missing_order", 0, 0}};
// A1: 3 legacy rows after the repeat is dropped, 2 in Tavik without the add-on.
const std::vector<OrderGap> kProducts{{"A1", "product_rows", 3, 2}, {"A4", "product_rows", 1, 0}};
// A2: rounds A2_1, blank and A2_2; rows without time and photographer (NULL,
// empty or all blanks, which the server finds equal to '') not counted.
const std::vector<OrderGap> kShoots{{"A2", "shoot_rows", 3, 2}};

std::vector<OrderGap> joined(std::initializer_list<std::vector<OrderGap>> blocks) {
    std::vector<OrderGap> out;
    for (const auto& b : blocks) out.insert(out.end(), b.begin(), b.end());
    return out;
}

class OrderScan : public LegacyStoreTest {
protected:
    void load() {
        legacySql(QString::fromUtf8(kLegacy));
        sql(QString::fromUtf8(kTavik));
    }
    core::Result<OrderScanResult> run() {
        log.clear();
        return ScanOrderGapsFor(options(), logger());
    }
};

TEST_F(OrderScan, EveryLegacyOrderCompleteGivesNoGaps) {
    legacySql(R"sql(
INSERT INTO tb_ErpOrder (Ord_Number, Ord_IsReturnOrder) VALUES ('B1', 0), ('B2', 1);
INSERT INTO tb_ErpOrderProductList (OPlist_OrderNumber, OPlist_UniquelyIdentity) VALUES ('B1', 'x');
INSERT INTO tb_ErpOrdersPhotography (Ordpg_Number, Ordpg_ViceNumber, Ordpg_Photographer) VALUES
    ('B1', 'B1_1', 'S01');
)sql");
    sql(R"sql(
INSERT INTO biz_order (id, tenant_id, order_no) VALUES (1, 7, 'B1'), (2, 7, 'B2');
INSERT INTO biz_order_line_product (id, tenant_id, order_id, order_line_id) VALUES (1, 7, 1, 1);
INSERT INTO biz_order_line_shoot_record (id, tenant_id, order_id, order_line_id, record_status)
    VALUES (1, 7, 1, 1, 'active');
)sql");
    auto got = run();
    ASSERT_TRUE(got) << got.error().text().toStdString();
    EXPECT_TRUE(got->Gaps.empty());
    EXPECT_EQ(got->OldOrders, 2);
    EXPECT_EQ(got->NewOrders, 2);
    EXPECT_EQ(got->Checked, 2);
    EXPECT_EQ(got->ReturnsSkipped, 0);
    EXPECT_EQ(log, QStringList{
                       QStringLiteral("扫描完成：老库 2 单 / 本门店 2 单，比对 2 单，差异 0 条")});
}

TEST_F(OrderScan, ReportsMissingOrdersThenProductThenShootShortfalls) {
    load();
    auto got = run();
    ASSERT_TRUE(got) << got.error().text().toStdString();
    EXPECT_EQ(got->Gaps, joined({kMissing, kProducts, kShoots}));
    EXPECT_FALSE(got->ProductRowsNotChecked);
    EXPECT_FALSE(got->ShootRowsNotChecked);
    EXPECT_EQ(got->OldOrders, 7);  // blank numbers are no orders; return orders are
    EXPECT_EQ(got->NewOrders, 6);
    EXPECT_EQ(got->Checked, 5);  // A1, A2, A4, A5, R2
    EXPECT_EQ(got->ReturnsSkipped, 1);
    EXPECT_EQ(log,
              QStringList{QStringLiteral(
                  "扫描完成：老库 7 单 / 本门店 6 单，比对 5 单，差异 4 条（退货单 1 个不计）")});
}

TEST_F(OrderScan, AnUnreadableLegacyTableSkipsOnlyItsComparison) {
    load();
    const struct {
        const char* table;
        const char* warning;
        std::vector<OrderGap> gaps;
    } cases[] = {
        {"tb_ErpOrderProductList",
         "⚠️ 读老库商品明细失败，跳过商品行比对：表坏了",
         joined({kMissing, kShoots})},
        {"tb_ErpOrdersPhotography",
         "⚠️ 读老库拍摄记录失败，跳过拍摄行比对：表坏了",
         joined({kMissing, kProducts})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        standin().clearFaults();
        standin().failOn(QRegularExpression(QStringLiteral("FROM ") + QString::fromLatin1(c.table)),
                         QStringLiteral("表坏了"));
        auto got = run();
        ASSERT_TRUE(got) << got.error().text().toStdString();
        EXPECT_EQ(got->Gaps, c.gaps);
        // The result says which comparison did not run, and why.
        const bool products = QLatin1String(c.table) == QLatin1String("tb_ErpOrderProductList");
        const auto& notChecked = products ? got->ProductRowsNotChecked : got->ShootRowsNotChecked;
        const auto& checked = products ? got->ShootRowsNotChecked : got->ProductRowsNotChecked;
        ASSERT_TRUE(notChecked);
        EXPECT_EQ(notChecked->text(), products ? QStringLiteral("读老库商品明细失败: 表坏了")
                                               : QStringLiteral("读老库拍摄记录失败: 表坏了"));
        EXPECT_FALSE(checked);
        ASSERT_EQ(log.size(), 2);
        EXPECT_EQ(log[0], QString::fromUtf8(c.warning));
        EXPECT_TRUE(log[1].startsWith(QStringLiteral("扫描完成："))) << log[1].toStdString();
    }
}

TEST_F(OrderScan, FailuresEndTheScanWithoutResult) {
    load();
    const struct {
        const char* name;
        std::function<void(SyncOptions&)> breakIt;
        const char* want;
    } cases[] = {
        {"Tavik refuses", [](SyncOptions& o) { o.DBPassword += QStringLiteral("-wrong"); },
         "连接生产库失败: "},
        {"legacy refuses",
         [this](SyncOptions&) { standin().failConnect(QStringLiteral("login refused")); },
         "连接老库失败: login refused"},
        {"legacy orders unreadable",
         [this](SyncOptions&) {
             standin().failOn(QRegularExpression(QStringLiteral("FROM tb_ErpOrder WHERE")),
                              QStringLiteral("表坏了"));
         },
         "读老库订单失败: 表坏了"},
        {"Tavik shoot records unreadable",
         [this](SyncOptions&) { sql("RENAME TABLE biz_order_line_shoot_record TO gone;"); },
         "读生产库拍摄记录失败: "},
        // Last: the shoot records stay renamed, but the product rows are compared first.
        {"Tavik product rows unreadable",
         [this](SyncOptions&) { sql("RENAME TABLE biz_order_line_product TO gone_too;"); },
         "读生产库商品行失败: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        standin().clearFaults();
        SyncOptions o = options();
        c.breakIt(o);
        log.clear();
        auto got = ScanOrderGapsFor(o, logger());
        ASSERT_FALSE(got);
        EXPECT_TRUE(got.error().text().startsWith(QString::fromUtf8(c.want)))
            << got.error().text().toStdString();
        EXPECT_TRUE(log.isEmpty()) << log.join(u'\n').toStdString();
    }
}

TEST_F(OrderScan, ShootRecordsOfEveryStatusCountPerOrder) {
    load();
    auto got = countShootRows(*pool, kTenant);
    ASSERT_TRUE(got) << got.error().text().toStdString();
    EXPECT_EQ(*got, (QHash<qint64, qint64>{{1, 1}, {2, 2}, {5, 2}}));
}

}  // namespace
}  // namespace velmora::erpsync
