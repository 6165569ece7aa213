/*
 * Checks that SummarizeOrders counts one store's orders by progress group and reports its
 * failures, and that OrderSummary::String renders a summary line. The fixture writes biz_order
 * rows straight through the admin connection, and each test then calls SummarizeOrders with
 * options scoped to kTenant. Rows for kTenant + 1 are seeded so that any leak across tenants would
 * show up in the totals.
 */
#include "erpsync/orders/summary.h"

#include "support/legacy_store.h"

#include <gtest/gtest.h>

namespace velmora::erpsync {
namespace {

using testing::TavikTest;

constexpr qint64 kTenant = 7;

class SummaryTest : public TavikTest {
protected:
    // Every summary call in this fixture is scoped to kTenant, so rows written for other tenants
    // must not be counted.
    SyncOptions options() { return testing::tavikOptions(tavik(), kTenant); }

    // A nullopt status binds SQL NULL, while a present but empty QString binds an empty string, so
    // the tests can cover both. The ASSERT_TRUE inside only leaves this helper, which is why
    // callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void addOrders(qint64 tenant, const QList<std::optional<QString>>& statuses) {
        for (const auto& status : statuses) {
            auto n = admin().exec(
                QStringLiteral("INSERT INTO biz_order (id, tenant_id, order_no, order_status) "
                               "VALUES (?, ?, ?, ?)"),
                {qlonglong(++nextId_), qlonglong(tenant), QStringLiteral("N%1").arg(nextId_),
                 status ? QVariant(*status) : db::Null});
            ASSERT_TRUE(n) << n.error().text().toStdString();
        }
    }

private:
    // The id is pre-incremented, so the first row gets this value plus one, and its order_no
    // "N<id>" is unique as well.
    qint64 nextId_ = 576460752303423488LL;  // ids of the generator's size
};

// Traced: 10 rows give completed 2, refunded 1, registered plus dress_finished 2 to shoot, select
// 1, pickup 1, and NULL, empty and archived 3 other. Unfinished is 2+1+1+3 = 7, which also equals
// 10 − 2 − 1. The other tenant's two rows stay out of Total.
TEST_F(SummaryTest, CountsByGroupWithNullAndUnknownInOther) {
    ASSERT_NO_FATAL_FAILURE(addOrders(
        kTenant,
        {QStringLiteral("completed"), QStringLiteral("completed"), QStringLiteral("refunded"),
         QStringLiteral("registered"), QStringLiteral("dress_finished"),
         QStringLiteral("unfinished_select"), QStringLiteral("unfinished_pickup"), std::nullopt,
         QString(), QStringLiteral("archived")}));
    // Another store's orders are not counted.
    ASSERT_NO_FATAL_FAILURE(addOrders(kTenant + 1, {QStringLiteral("completed"), std::nullopt}));

    auto got = SummarizeOrders(options());
    ASSERT_TRUE(got) << got.error().text().toStdString();
    EXPECT_EQ(got->Total, 10);
    EXPECT_EQ(got->Completed, 2);
    EXPECT_EQ(got->Refunded, 1);
    EXPECT_EQ(got->ToShoot, 2);
    EXPECT_EQ(got->ToSelect, 1);
    EXPECT_EQ(got->ToPickup, 1);
    EXPECT_EQ(got->Other, 3);  // NULL, empty and unknown statuses
    EXPECT_EQ(got->Unfinished(), 7);
    EXPECT_EQ(got->String(),
              QStringLiteral(
                  "共 10 单：已完成 2、未完成 7（待拍摄 2、待选片 1、待取件 1、其它 3），退货 1"));
}

// With no own orders, the expected line drops both the 其它 segment and the refund clause, because
// their counts are zero.
TEST_F(SummaryTest, StoreWithoutOrders) {
    ASSERT_NO_FATAL_FAILURE(addOrders(kTenant + 1, {QStringLiteral("completed")}));
    auto got = SummarizeOrders(options());
    ASSERT_TRUE(got) << got.error().text().toStdString();
    EXPECT_EQ(got->Total, 0);
    EXPECT_EQ(got->Other, 0);
    EXPECT_EQ(got->String(),
              QStringLiteral("共 0 单：已完成 0、未完成 0（待拍摄 0、待选片 0、待取件 0）"));
}

// A wrong password must fail with the connection prefix and must not echo the password. A dropped
// table must fail with the counting prefix and carry a cause that names biz_order.
TEST_F(SummaryTest, Failures) {
    SyncOptions bad = options();
    bad.DBPassword += QStringLiteral("-wrong");
    auto refused = SummarizeOrders(bad);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().text().startsWith(QStringLiteral("连接生产库失败: ")))
        << refused.error().text().toStdString();
    EXPECT_FALSE(refused.error().text().contains(bad.DBPassword));

    sql(QStringLiteral("DROP TABLE biz_order"));
    auto broken = SummarizeOrders(options());
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().text().startsWith(QStringLiteral("统计门店订单进度失败: ")))
        << broken.error().text().toStdString();
    ASSERT_NE(broken.error().cause(), nullptr);
    EXPECT_TRUE(broken.error().cause()->text().contains(QStringLiteral("biz_order")));
}

// The aggregate fields are in the order Total, Completed, Refunded, ToShoot, ToSelect, ToPickup,
// Other. For the first case, unfinished is 20+10+3+2 = 35, and the 其它 segment and 退货 clause appear
// only when they are nonzero.
TEST(Summary, Line) {
    const struct {
        OrderSummary s;
        const char* want;
    } cases[] = {
        {{120, 80, 5, 20, 10, 3, 2},
         "共 120 单：已完成 80、未完成 35（待拍摄 20、待选片 10、待取件 3、其它 2），退货 5"},
        {{33, 30, 0, 1, 1, 1, 0}, "共 33 单：已完成 30、未完成 3（待拍摄 1、待选片 1、待取件 1）"},
        {{4, 0, 4, 0, 0, 0, 0},
         "共 4 单：已完成 0、未完成 0（待拍摄 0、待选片 0、待取件 0），退货 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(c.s.String(), QString::fromUtf8(c.want));
    }
}

}  // namespace
}  // namespace velmora::erpsync
