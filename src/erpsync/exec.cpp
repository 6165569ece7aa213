#include "erpsync/exec.h"

#include "core/text.h"

#include <algorithm>

namespace velmora::erpsync {

namespace {

const QString kPickupSql = QStringLiteral(
    "INSERT INTO biz_order_pickup_item (id, tenant_id, order_id, order_line_id, "
    "order_line_product_id, product_row_type, selection_product_id, order_line_product_uid, "
    "pickup_quantity, remark, create_time, create_by, pickup_method, pickup_result, pickup_time, "
    "handler_id, handler_name, next_pickup_date, courier_company, tracking_no, update_time, "
    "update_by) VALUES (?, ?, ?, ?, ?, 'order_product', NULL, ?, ?, ?, COALESCE(?, NOW()), ?, ?, "
    "?, ?, ?, ?, NULL, ?, ?, NOW(), ?)");

}  // namespace

core::Status execRows(db::Tx& tx, const QString& sql, const ArgRows& rows) {
    for (const ArgRow& row : rows) {
        // Only the text travels on: the caller wraps it with its own context.
        if (auto r = tx.exec(sql, row); !r) return core::fail(r.error().text());
    }
    return {};
}

const QString& pickupInsertSQL() {
    return kPickupSql;
}

QString fmtCountMap(const CountMap& counts) {
    QStringList keys;
    for (const auto& entry : counts) keys.append(entry.first);
    std::sort(keys.begin(), keys.end(), core::lessByBytes);
    QStringList parts;
    for (const QString& key : keys) {
        const QString shown = key.isEmpty() ? QStringLiteral("（空）") : key;
        parts.append(shown + u'×' + QString::number(counts.at(key)));
    }
    return parts.join(u'、');
}

}  // namespace velmora::erpsync
