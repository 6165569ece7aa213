#pragma once
// The order stage of the one-click sync: the list of legacy orders with the
// ones the store already holds marked, and the batch that migrates a list of
// order numbers one by one.
//
// A batch opens both databases once, reads the legacy lookups once, and then
// deals with every order on those pools in turn, each order in its own
// transaction:
//   - an order the store does not hold (no order row; lines do not matter) is
//     imported in full;
//   - one it holds is skipped in full mode, or has its statuses, pick-ups,
//     card numbers and appointments refreshed in status-only mode.
// One bad order never ends a batch: it is logged, counted and listed, and the
// batch goes on. A stop request ends the loop between orders; one noticed
// inside a new order after its legacy rows are read fails that order with
// "已中断" before anything is written.

#include "db/pool.h"
#include "erpsync/common/legacy_reader.h"
#include "erpsync/common/options.h"
#include "erpsync/orders/plan.h"

#include <QStringList>

#include <functional>
#include <vector>

namespace velmora::erpsync {

// Every legacy order, in the legacy reader's order, with Exists set for those
// the store of opts.TenantID holds. An empty legacy order table is an error,
// given before Tavik is opened.
core::Result<std::vector<LegacyOrderInfo>> ScanLegacyOrders(SyncOptions opts, Logf logf);

// Migrates `orderNos` in list order. `progress` (may be empty) gets the number
// of orders dealt with after each one. Errors only for what ends the batch
// before its first order (empty list, connections, legacy lookups); a stopped
// batch returns its result without error.
core::Result<BatchResult> SyncOrdersBatch(SyncOptions opts, const QStringList& orderNos, Logf logf,
                                          std::function<void(int)> progress = {});

// The full import of the order opts.OrderNo: legacy rows, stop test, plan,
// selection counts, write. With `lookups` the store's staff and cards are not
// read again, and the order's member cards are added to them once it is
// committed; without, the plan reads them itself.
core::Result<SyncResult> syncOrderOn(db::Pool& tavik, db::Pool& mssql, const erpSmallTables& small,
                                     const SyncOptions& opts, Logf logf,
                                     storeLookups* lookups = nullptr);

}  // namespace velmora::erpsync
