#include "erpsync/orders/summary.h"

#include "core/gofmt.h"
#include "erpsync/common/connect.h"

#include <algorithm>

namespace velmora::erpsync {

using core::errorf;

namespace {

const QString kSummarySql = QStringLiteral(
    "SELECT COUNT(*), "
    "COALESCE(SUM(order_status='completed'), 0), "
    "COALESCE(SUM(order_status='refunded'), 0), "
    "COALESCE(SUM(order_status IN ('registered','shooting','unfinished_shoot','reshoot',"
    "'pending_dress','dress_finished')), 0), "
    "COALESCE(SUM(order_status IN ('shot_unselected','pending_select','unfinished_select')), 0), "
    "COALESCE(SUM(order_status IN ('selected','pending_pickup','unfinished_pickup')), 0) "
    "FROM biz_order WHERE tenant_id = ?");

core::Result<OrderSummary> countOrders(db::Pool& pool, qint64 tenantID) {
    VTRY_ASSIGN(const QVariantList row, pool.queryRow(kSummarySql, {qlonglong(tenantID)}));
    OrderSummary s;
    qint64* const fields[] = {&s.Total,   &s.Completed, &s.Refunded,
                              &s.ToShoot, &s.ToSelect,  &s.ToPickup};
    for (int i = 0; i < 6; ++i) {
        VTRY_ASSIGN(*fields[i], db::int64At(row, i));
    }
    s.Other = std::max<qint64>(
        0, s.Total - s.Completed - s.Refunded - s.ToShoot - s.ToSelect - s.ToPickup);
    return s;
}

}  // namespace

QString OrderSummary::String() const {
    QString line = core::gofmt("共 %d 单：已完成 %d、未完成 %d（待拍摄 %d、待选片 %d、待取件 %d",
                               Total, Completed, Unfinished(), ToShoot, ToSelect, ToPickup);
    if (Other > 0) line += core::gofmt("、其它 %d", Other);
    line += QStringLiteral("）");
    if (Refunded > 0) line += core::gofmt("，退货 %d", Refunded);
    return line;
}

core::Result<OrderSummary> SummarizeOrders(const SyncOptions& opts) {
    VTRY_ASSIGN(const PoolPtr pool, openTavik(opts.tavikEndpoint()));
    auto summary = countOrders(*pool, opts.TenantID);
    if (!summary) return core::fail(errorf("统计门店订单进度失败: %w", summary.error()));
    return summary;
}

}  // namespace velmora::erpsync
