#include "db/mysql_orders.h"

#include "core/text.h"
#include "core/timetext.h"
#include "db/inlist.h"
#include "db/tenant.h"

namespace velmora::db {

Result<OrderLineProductRow> ProductRowAt(const QVariantList& row, int col) {
    OrderLineProductRow p;
    VTRY_ASSIGN(p.ID, int64At(row, col));
    VTRY_ASSIGN(p.OrderLineID, int64At(row, col + 1));
    VTRY_ASSIGN(p.UID, textAt(row, col + 2));
    VTRY_ASSIGN(p.Name, textAt(row, col + 3));
    VTRY_ASSIGN(p.PageCount, optInt64At(row, col + 4));
    return p;
}

Result<FoundOrder> FindOrderByNo(Pool& pool, qint64 tenantID, const QString& orderNo) {
    VTRY(requireTenant(tenantID));
    VTRY_ASSIGN(
        QVariantList row,
        pool.queryRow(QStringLiteral("SELECT o.id AS order_id, l.id AS line_id, o.tenant_id "
                                     "FROM biz_order o JOIN biz_order_line l ON l.order_id = o.id "
                                     "WHERE o.tenant_id = ? AND o.order_no = ? "
                                     "ORDER BY l.sort, l.id LIMIT 1"),
                      {qlonglong{tenantID}, orderNo}));
    FoundOrder f;
    VTRY_ASSIGN(f.OrderID, int64At(row, 0));
    VTRY_ASSIGN(f.OrderLineID, int64At(row, 1));
    VTRY_ASSIGN(f.TID, int64At(row, 2));
    return f;
}

Result<QSet<QString>> ListExistingOrderNos(Pool& pool, qint64 tenantID,
                                           const QStringList& orderNos) {
    VTRY(requireTenant(tenantID));
    QSet<QString> found;
    VTRY(queryInChunks(
        pool, QStringLiteral("SELECT order_no FROM biz_order WHERE tenant_id = ? AND order_no IN "),
        {qlonglong{tenantID}}, orderNos, [&](const QVariantList& row) -> Status {
            VTRY_ASSIGN(QString no, textAt(row, 0));
            found.insert(no);
            return {};
        }));
    return found;
}

Result<qint64> CountOrderPhotos(Pool& pool, qint64 orderID) {
    VTRY_ASSIGN(
        QVariantList row,
        pool.queryRow(QStringLiteral("SELECT COUNT(*) FROM biz_order_photo WHERE order_id = ?"),
                      {qlonglong{orderID}}));
    return int64At(row, 0);
}

Result<std::vector<LineProduct>> ListLineProducts(Pool& pool, qint64 orderLineID) {
    VTRY_ASSIGN(
        ResultSet rs,
        pool.query(QStringLiteral("SELECT order_line_product_uid, COALESCE(product_name, '') "
                                  "FROM biz_order_line_product WHERE order_line_id = ? "
                                  "ORDER BY sort, id"),
                   {qlonglong{orderLineID}}));
    std::vector<LineProduct> out;
    for (const QVariantList& row : rs.rows) {
        LineProduct p;
        VTRY_ASSIGN(p.UID, textAt(row, 0));
        VTRY_ASSIGN(p.ProductName, textAt(row, 1));
        out.push_back(std::move(p));
    }
    return out;
}

Status UpdateLineCounts(Pool& pool, qint64 lineID, int albumCount, int negativeCount) {
    QStringList sets;
    Params params;
    if (albumCount > 0) {
        sets << QStringLiteral("album_count = ?");
        params << albumCount;
    }
    if (negativeCount > 0) {
        sets << QStringLiteral("negative_count = ?");
        params << negativeCount;
    }
    if (sets.isEmpty()) return {};
    params << core::nowStr() << qlonglong{lineID};
    VTRY(pool.exec(QStringLiteral("UPDATE biz_order_line SET ") + sets.join(QStringLiteral(", ")) +
                       QStringLiteral(", update_time = ? WHERE id = ?"),
                   params));
    return {};
}

Result<QHash<qint64, std::vector<OrderLineProductRow>>> ListProductRowsByOrder(Pool& pool,
                                                                               qint64 tenantID) {
    VTRY_ASSIGN(
        ResultSet rs,
        pool.query(QStringLiteral("SELECT order_id, id, order_line_id, "
                                  "COALESCE(order_line_product_uid,''), COALESCE(product_name,''), "
                                  "page_count FROM biz_order_line_product WHERE tenant_id=? "
                                  "AND (remark IS NULL OR remark<>'后期加购') "
                                  "ORDER BY order_id, sort, id"),
                   {qlonglong{tenantID}}));
    QHash<qint64, std::vector<OrderLineProductRow>> out;
    for (const QVariantList& row : rs.rows) {
        VTRY_ASSIGN(qint64 orderID, int64At(row, 0));
        VTRY_ASSIGN(OrderLineProductRow p, ProductRowAt(row, 1));
        out[orderID].push_back(std::move(p));
    }
    return out;
}

Result<QHash<QString, qint64>> ListOrderIDByNo(Pool& pool, qint64 tenantID) {
    VTRY_ASSIGN(ResultSet rs, pool.query(QStringLiteral("SELECT order_no, id FROM biz_order "
                                                        "WHERE tenant_id=?"),
                                         {qlonglong{tenantID}}));
    QHash<QString, qint64> out;
    for (const QVariantList& row : rs.rows) {
        const QString no = core::trimSpace(nullTextAt(row, 0));
        VTRY_ASSIGN(qint64 id, int64At(row, 1));
        if (!no.isEmpty()) out.insert(no, id);
    }
    return out;
}

}  // namespace velmora::db
