#pragma once
// Page counts of the store's order-line products from the legacy product list
// (`OPlist_OriginalP`), where `page_count` is still NULL. The legacy rows of an
// order are paired with its Tavik product rows by name, and only for orders
// whose number of product rows agrees on both sides; one reconciliation line
// says how many orders were left out and why. A page count is never
// overwritten (`page_count IS NULL` in the statement itself).
//
// Orders are visited in byte order of their number, so the plan, its warnings
// and the first row a failed batch names are the same on every run.

#include "db/mysql_orders.h"
#include "db/pool.h"
#include "erpsync/common/options.h"
#include "erpsync/common/rows_by_order.h"

#include <QHash>

#include <vector>

namespace velmora::erpsync {

struct PageCountUpdate {
    qint64 RowID = 0;  // biz_order_line_product.id
    qint64 Pages = 0;  // above 0
};

struct pageCountPlan {
    int Orders = 0;                        // orders with at least one update
    std::vector<PageCountUpdate> Updates;  // orders in byte order, rows in Tavik order
};

struct PageCountResult {
    int Orders = 0;
    int Rows = 0;
};

struct pageMatch {
    QHash<qint64, qint64> Pages;  // Tavik row id → page count
    int Unmatched = 0;            // legacy rows with pages whose name no row had left
};

// Every row of the legacy orders that have at least one page count, by
// trimmed order number, in ID order within an order.
core::Result<RowsByOrder> readAllErpOpPages(db::Pool& mssql);

// Same-named rows pair up in order: the n-th legacy row of a name with the
// n-th Tavik row of that name. A legacy name counts trimmed and cut to its
// first 100 characters (the Tavik column's length).
pageMatch matchPagesByName(const std::vector<db::OrderLineProductRow>& tavikRows,
                           const Rows& legacyRows);

// The planning on rows already read: order number → id, Tavik product rows by
// order id, legacy rows by order number. Logs the row-count warnings and the
// reconciliation line.
pageCountPlan collectPageCountUpdates(
    const QHash<QString, qint64>& orderIDs,
    const QHash<qint64, std::vector<db::OrderLineProductRow>>& products, const RowsByOrder& legacy,
    const Logf& logf);

// Reads both databases and plans; writes nothing.
core::Result<pageCountPlan> CollectPageCountUpdates(db::Pool& tavik, db::Pool& mssql,
                                                    qint64 tenantID, Logf logf);

// Batches of 500 with a progress line after each; "补 P 数失败（第 %d 行起，可重跑）: %w"
// for a failed batch.
core::Status execPageCountCaseUpdates(db::Pool& tavik, qint64 tenantID,
                                      const std::vector<PageCountUpdate>& updates, Logf logf);

core::Result<PageCountResult> BackfillAllPageCounts(db::Pool& tavik, db::Pool& mssql,
                                                    qint64 tenantID, Logf logf);

// Opens Tavik, then the legacy database, from `opts`; a tenant id of 0 or less
// is refused before either.
core::Result<PageCountResult> BackfillAllPageCountsFor(const SyncOptions& opts, Logf logf);

}  // namespace velmora::erpsync
