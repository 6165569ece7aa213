#pragma once
// Order-side questions the migration and the photo import ask of Tavik, and
// the one small writer of an order line's album and negative counts. All run
// on the pool, outside any transaction. Lookups by store refuse a store id of
// 0 or less (db/tenant.h).

#include "db/pool.h"
#include "db/tenant.h"

#include <QHash>
#include <QSet>

#include <optional>
#include <vector>

namespace velmora::db {

struct OrderLineRow {
    qint64 ID = 0;
    qint64 Sort = 0;
    QString Status;  // "" when NULL
};

struct LineProduct {
    QString UID;
    QString ProductName;  // "" when NULL
};

struct OrderLineProductRow {
    qint64 ID = 0;
    qint64 OrderLineID = 0;
    QString UID;   // "" when NULL
    QString Name;  // "" when NULL
    std::optional<qint64> PageCount;
};

// Columns from `col` on: id, order_line_id, uid, name, page_count.
Result<OrderLineProductRow> ProductRowAt(const QVariantList& row, int col);

struct FoundOrder {
    qint64 OrderID = 0;
    qint64 OrderLineID = 0;  // the first line by sort, then id
    qint64 TID = 0;
};

struct ExistingOrder {
    qint64 OrderID = 0;
    QString Status;
    std::vector<OrderLineRow> Lines;  // by sort, then id
};

// An order without lines is ErrNoRows, like a missing one.
Result<FoundOrder> FindOrderByNo(Pool& pool, qint64 tenantID, const QString& orderNo);
// The numbers the store holds, spelled as stored.
Result<QSet<QString>> ListExistingOrderNos(Pool& pool, qint64 tenantID,
                                           const QStringList& orderNos);
Result<qint64> CountOrderPhotos(Pool& pool, qint64 orderID);
Result<std::vector<LineProduct>> ListLineProducts(Pool& pool, qint64 orderLineID);
// Sets the counts that are above 0; with neither, runs nothing.
Status UpdateLineCounts(Pool& pool, qint64 lineID, int albumCount, int negativeCount);

// Product rows leave out those bought after the order (remark '后期加购').
Result<QHash<qint64, std::vector<OrderLineProductRow>>> ListProductRowsByOrder(Pool& pool,
                                                                               qint64 tenantID);
// Trimmed order number to id; empty numbers are skipped.
Result<QHash<QString, qint64>> ListOrderIDByNo(Pool& pool, qint64 tenantID);

}  // namespace velmora::db
