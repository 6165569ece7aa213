#include "db/mysql_orders.h"

#include "core/text.h"
#include "core/timetext.h"
#include "db/inlist.h"
#include "db/tenant.h"

namespace velmora::db {

namespace {

// Columns from `col` on: id, order_line_id, uid, name, page_count.
Result<OrderLineProductRow> productRowAt(const QVariantList& row, int col) {
    OrderLineProductRow p;
    VTRY_ASSIGN(p.ID, int64At(row, col));
    VTRY_ASSIGN(p.OrderLineID, int64At(row, col + 1));
    VTRY_ASSIGN(p.UID, textAt(row, col + 2));
    VTRY_ASSIGN(p.Name, textAt(row, col + 3));
    VTRY_ASSIGN(p.PageCount, optInt64At(row, col + 4));
    return p;
}

}  // namespace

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

Result<ExistingOrder> LoadExistingOrder(Pool& pool, qint64 tenantID, const QString& orderNo) {
    VTRY(requireTenant(tenantID));
    VTRY_ASSIGN(QVariantList head,
                pool.queryRow(QStringLiteral("SELECT id, COALESCE(order_status,'') FROM biz_order "
                                             "WHERE tenant_id=? AND order_no=? LIMIT 1"),
                              {qlonglong{tenantID}, orderNo}));
    ExistingOrder o;
    VTRY_ASSIGN(o.OrderID, int64At(head, 0));
    VTRY_ASSIGN(o.Status, textAt(head, 1));
    VTRY_ASSIGN(ResultSet rs,
                pool.query(QStringLiteral("SELECT id, sort, COALESCE(order_status,'') "
                                          "FROM biz_order_line WHERE order_id=? "
                                          "ORDER BY sort, id"),
                           {qlonglong{o.OrderID}}));
    for (const QVariantList& row : rs.rows) {
        OrderLineRow line;
        VTRY_ASSIGN(line.ID, int64At(row, 0));
        VTRY_ASSIGN(line.Sort, int64At(row, 1));
        VTRY_ASSIGN(line.Status, textAt(row, 2));
        o.Lines.push_back(std::move(line));
    }
    return o;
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

Result<std::vector<OrderLineProductRow>> ListPickupProducts(Pool& pool, qint64 tenantID,
                                                            qint64 orderID) {
    VTRY_ASSIGN(ResultSet rs,
                pool.query(QStringLiteral(
                               "SELECT id, order_line_id, COALESCE(order_line_product_uid,''), "
                               "COALESCE(product_name,''), page_count FROM biz_order_line_product "
                               "WHERE tenant_id=? AND order_id=? "
                               "AND (remark IS NULL OR remark<>'后期加购') ORDER BY sort, id"),
                           {qlonglong{tenantID}, qlonglong{orderID}}));
    std::vector<OrderLineProductRow> out;
    for (const QVariantList& row : rs.rows) {
        VTRY_ASSIGN(OrderLineProductRow p, productRowAt(row, 0));
        out.push_back(std::move(p));
    }
    return out;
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
        VTRY_ASSIGN(OrderLineProductRow p, productRowAt(row, 1));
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

Result<QSet<QString>> ListPickupProductUIDs(Pool& pool, qint64 tenantID, qint64 orderID) {
    VTRY_ASSIGN(ResultSet rs,
                pool.query(QStringLiteral("SELECT COALESCE(order_line_product_uid,'') "
                                          "FROM biz_order_pickup_item "
                                          "WHERE tenant_id=? AND order_id=?"),
                           {qlonglong{tenantID}, qlonglong{orderID}}));
    QSet<QString> out;
    for (const QVariantList& row : rs.rows) {
        VTRY_ASSIGN(QString uid, textAt(row, 0));
        if (!uid.isEmpty()) out.insert(uid);
    }
    return out;
}

}  // namespace velmora::db
