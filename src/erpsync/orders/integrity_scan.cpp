#include "erpsync/orders/integrity_scan.h"

#include "core/gofmt.h"
#include "core/text.h"
#include "db/mssql_readers.h"
#include "db/mysql_orders.h"
#include "erpsync/common/connect.h"
#include "erpsync/common/legacy_reader.h"
#include "erpsync/common/rows_by_order.h"
#include "erpsync/orders/plan.h"

#include <functional>
#include <map>
#include <set>

namespace velmora::erpsync {

using core::errorf;

namespace {

const QString kShootCountSql = QStringLiteral(
    "SELECT order_id, COUNT(*) FROM biz_order_line_shoot_record WHERE tenant_id=? "
    "GROUP BY order_id");

// The product rows as the store's product-row reader gives them (add-ons
// left out), counted on the server: the scan needs no more of them.
const QString kProductCountSql = QStringLiteral(
    "SELECT order_id, COUNT(*) FROM biz_order_line_product WHERE tenant_id=? "
    "AND (remark IS NULL OR remark<>'后期加购') GROUP BY order_id");

// Both legacy reads give counts per order (rows left after the dedup,
// distinct vice numbers), which no order of the rows changes: the server is
// not asked to sort the whole table.
const QString kLegacyOpsSql = QStringLiteral(
    "SELECT OPlist_OrderNumber, OPlist_UniquelyIdentity FROM tb_ErpOrderProductList");

const QString kLegacyRoundsSql = QStringLiteral(
    "SELECT Ordpg_Number, Ordpg_ViceNumber FROM tb_ErpOrdersPhotography "
    "WHERE Ordpg_PhotographyTime IS NOT NULL OR ISNULL(Ordpg_Photographer,'')<>''");

// Trimmed legacy order number → the legacy count, in byte order.
using orderCounts = std::map<QString, qint64, core::byteOrder>;

// A gap of `kind` for every legacy order the store has whose store count
// (`storeCount` of its Tavik id) is below the legacy count.
void addShortfalls(OrderScanResult& res, const char* kind, const orderCounts& legacy,
                   const QHash<QString, qint64>& orderIDs,
                   const std::function<qint64(qint64)>& storeCount) {
    for (const auto& [orderNo, old] : legacy) {
        const auto id = orderIDs.constFind(orderNo);
        if (id == orderIDs.constEnd()) continue;
        const qint64 now = storeCount(*id);
        if (now < old) {
            res.Gaps.push_back(OrderGap{orderNo, QString::fromLatin1(kind), int(old), int(now)});
        }
    }
}

// Tavik order id → the count of a "SELECT order_id, COUNT(*) … GROUP BY
// order_id" for the store.
core::Result<QHash<qint64, qint64>> countByOrder(db::Pool& pool, const QString& sql,
                                                 qint64 tenantID) {
    VTRY_ASSIGN(const db::ResultSet rs, pool.query(sql, {qlonglong(tenantID)}));
    QHash<qint64, qint64> out;
    for (const QVariantList& row : rs.rows) {
        VTRY_ASSIGN(const qint64 orderID, db::int64At(row, 0));
        VTRY_ASSIGN(const qint64 n, db::int64At(row, 1));
        out.insert(orderID, n);
    }
    return out;
}

core::Status compareProductRows(db::Pool& tavik, db::Pool& mssql, qint64 tenantID,
                                const QHash<QString, qint64>& orderIDs, OrderScanResult& res,
                                const Logf& logf) {
    auto ops = queryStringMap(mssql, kLegacyOpsSql);
    if (!ops) {
        logf(core::gofmt("⚠️ 读老库商品明细失败，跳过商品行比对：%v",
                         ops.error()));
        res.ProductRowsNotChecked = errorf("读老库商品明细失败: %w", ops.error());
        return {};
    }
    orderCounts legacy;
    for (const auto& [orderNo, rows] : groupByOrderNo(*ops, QStringLiteral("OPlist_OrderNumber"))) {
        legacy[orderNo] = dedupOps(rows).size();
    }
    auto store = countByOrder(tavik, kProductCountSql, tenantID);
    if (!store) return core::fail(errorf("读生产库商品行失败: %w", store.error()));
    addShortfalls(res, "product_rows", legacy, orderIDs,
                  [&](qint64 id) { return store->value(id); });
    return {};
}

core::Status compareShootRows(db::Pool& tavik, db::Pool& mssql, qint64 tenantID,
                              const QHash<QString, qint64>& orderIDs, OrderScanResult& res,
                              const Logf& logf) {
    auto photos = queryStringMap(mssql, kLegacyRoundsSql);
    if (!photos) {
        logf(core::gofmt("⚠️ 读老库拍摄记录失败，跳过拍摄行比对：%v",
                         photos.error()));
        res.ShootRowsNotChecked = errorf("读老库拍摄记录失败: %w", photos.error());
        return {};
    }
    // A round is a distinct trimmed vice number; the blank one is one of them.
    orderCounts legacy;
    for (const auto& [orderNo, rows] : groupByOrderNo(*photos, QStringLiteral("Ordpg_Number"))) {
        std::set<QString> vices;
        for (const Row& r : rows) vices.insert(str(r, QStringLiteral("Ordpg_ViceNumber")));
        legacy[orderNo] = qint64(vices.size());
    }
    auto records = countShootRows(tavik, tenantID);
    if (!records) return core::fail(errorf("读生产库拍摄记录失败: %w", records.error()));
    addShortfalls(res, "shoot_rows", legacy, orderIDs,
                  [&](qint64 id) { return records->value(id); });
    return {};
}

}  // namespace

core::Result<QHash<qint64, qint64>> countShootRows(db::Pool& pool, qint64 tenantID) {
    return countByOrder(pool, kShootCountSql, tenantID);
}

core::Result<OrderScanResult> ScanOrderGaps(db::Pool& tavik, db::Pool& mssql, qint64 tenantID,
                                            Logf logf) {
    logf = core::orNoop(std::move(logf));
    OrderScanResult res;

    auto orders = db::ListAllOrders(mssql);
    if (!orders) return core::fail(errorf("读老库订单失败: %w", orders.error()));
    res.OldOrders = int(orders->size());

    auto orderIDs = db::ListOrderIDByNo(tavik, tenantID);
    if (!orderIDs) return core::fail(errorf("读生产库订单号失败: %w", orderIDs.error()));
    res.NewOrders = int(orderIDs->size());

    for (const db::LegacyOrder& o : *orders) {
        if (orderIDs->contains(o.OrderNo)) {
            ++res.Checked;
        } else if (o.IsReturn) {
            ++res.ReturnsSkipped;  // never imported: not a gap
        } else {
            res.Gaps.push_back(OrderGap{o.OrderNo, QStringLiteral("missing_order"), 0, 0});
        }
    }

    VTRY(compareProductRows(tavik, mssql, tenantID, *orderIDs, res, logf));
    VTRY(compareShootRows(tavik, mssql, tenantID, *orderIDs, res, logf));

    QString closing = core::gofmt("扫描完成：老库 %d 单 / 本门店 %d 单，比对 %d 单，差异 %d 条",
                                  res.OldOrders, res.NewOrders, res.Checked, res.Gaps.size());
    if (res.ReturnsSkipped > 0) closing += core::gofmt("（退货单 %d 个不计）", res.ReturnsSkipped);
    logf(closing);
    return res;
}

core::Result<OrderScanResult> ScanOrderGapsFor(const SyncOptions& opts, Logf logf) {
    VTRY_ASSIGN(const PoolPtr tavik, openTavik(opts.tavikEndpoint()));
    VTRY_ASSIGN(const PoolPtr mssql, openLegacy(opts.legacyEndpoint(), logf));
    return ScanOrderGaps(*tavik, *mssql, opts.TenantID, std::move(logf));
}

}  // namespace velmora::erpsync
