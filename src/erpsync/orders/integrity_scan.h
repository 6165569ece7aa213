#pragma once
// The integrity scan: a read-only comparison of the legacy database with the
// store in Tavik that reports what the migration has not (yet) brought over:
// legacy orders the store lacks, orders with fewer product rows in Tavik than
// in the legacy database, and orders with fewer shoot records than legacy shot
// rounds. It writes nothing.
//
// Return orders are never imported (the sync keeps them out of both order
// batches), so a return order the store lacks is not a gap: it would show up
// on every run. Such orders are left out of the missing-order comparison,
// counted in ReturnsSkipped and named in the closing line
// ("…，差异 %d 条（退货单 %d 个不计）", the tail only when there are any).
// A return order the store does hold is compared like any other.
//
// Gaps stand in three blocks: "missing_order" by legacy order number as the
// legacy server sorts them, then "product_rows", then "shoot_rows", each of the
// last two by order number in UTF-8 byte order.

#include "db/pool.h"
#include "erpsync/common/options.h"

#include <QHash>
#include <QString>

#include <optional>
#include <vector>

namespace velmora::erpsync {

struct OrderGap {
    QString OrderNo;  // the trimmed legacy number
    QString Kind;     // "missing_order", "product_rows" or "shoot_rows"
    int Old = 0;      // the legacy count (0 for "missing_order")
    int New = 0;      // the Tavik count (0 for "missing_order")
};

struct OrderScanResult {
    int OldOrders = 0;  // legacy orders with a non-blank number, return orders included
    int NewOrders = 0;  // distinct non-blank order numbers of the store
    std::vector<OrderGap> Gaps;
    int Checked = 0;         // legacy orders whose number the store has
    int ReturnsSkipped = 0;  // return orders the store lacks, not reported as missing
    // Why the product-row or the shoot-row comparison could not run (its
    // legacy read failed: "读老库商品明细失败: …"); absent when it ran. A
    // comparison that did not run found nothing, which is not "0 missing".
    std::optional<core::Error> ProductRowsNotChecked;
    std::optional<core::Error> ShootRowsNotChecked;
};

// Tavik order id → number of its shoot records, of every status.
core::Result<QHash<qint64, qint64>> countShootRows(db::Pool& pool, qint64 tenantID);

// A failure to read the legacy orders, the store's order numbers, product rows
// or shoot records ends the scan with no result; an unreadable legacy product
// or photography table only skips that comparison, with a warning line, and
// the result says which comparison did not run and why.
core::Result<OrderScanResult> ScanOrderGaps(db::Pool& tavik, db::Pool& mssql, qint64 tenantID,
                                            Logf logf);

// Opens both databases of `opts`, scans the store of opts.TenantID and closes
// them again.
core::Result<OrderScanResult> ScanOrderGapsFor(const SyncOptions& opts, Logf logf);

}  // namespace velmora::erpsync
