#pragma once
// The status refresh of an order the store already holds: the legacy system
// went on recording shootings, selections and pick-ups after the import. Per
// order up to three separate writes happen, each bounded on its own so that a
// failure leaves the earlier ones in place and a re-run goes on from there:
//   1. the missing pick-up items, in a transaction of their own;
//   2. the customers' missing card numbers, one guarded statement each;
//   3. the raised line and order statuses, the shoot records of rounds shot
//      since, and the appointment corrections, in one transaction.
// A status is only ever raised (orderRank), never lowered; lines, products,
// payments and appointments are never added or removed.

#include "core/timetext.h"
#include "db/mysql_converted.h"
#include "db/mysql_orders.h"
#include "erpsync/common/legacy_reader.h"
#include "erpsync/common/options.h"
#include "erpsync/orders/appointment_fix.h"
#include "erpsync/orders/plan.h"

#include <functional>
#include <vector>

namespace velmora::erpsync {

// Refreshes the order opts.OrderNo of opts.TenantID, reading its store rows
// itself. A refunded order is left alone (no error); an order without lines is
// an error.
core::Result<SyncResult> backfillOrderStatus(db::Pool& conn, db::Pool& mssql,
                                             const erpSmallTables& small, const SyncOptions& opts,
                                             Logf logf,
                                             const core::Clock& clock = core::systemClock());
// The same over rows read beforehand for many orders at once: `head` is the
// order's row, `rows` holds its store rows (db::ReadConvertedRows), and
// `legacyRows` gives its legacy rows when they are needed (a refunded order
// or one without lines never asks). Nothing to write, no statement of its own.
using legacyRowsFn = std::function<core::Result<erpOrderData>()>;
core::Result<SyncResult> refreshConverted(db::Pool& conn, const legacyRowsFn& legacyRows,
                                          const SyncOptions& opts, const db::OrderHead& head,
                                          const db::ConvertedRows& rows, Logf logf,
                                          const core::Clock& clock = core::systemClock());

// Fills the card numbers of the order's customer rows that have none, from the
// legacy customers' active cards the store holds; each card goes to one row
// at most. Returns the rows filled.
core::Result<int> backfillCustomerCards(db::Pool& conn, qint64 orderID, qint64 tenant,
                                        const db::ConvertedRows& rows, const erpOrderData& d);

// The order status the lines give once `newLine` (line id → derived status)
// raised them, by orderStatusOfLines.
QString deriveOrderStatus(const std::vector<db::OrderLineRow>& lines,
                          const QHash<qint64, QString>& newLine);

// Writes the risen lines (status, status time, completion time, line id; a
// NULL time keeps the stored one), the missing shoot records, the order when
// `orderUpd`, and the appointment corrections in one transaction.
core::Status execStatusOnly(db::Pool& conn, const ArgRows& lineUpd,
                            const std::vector<shootRecordRow>& shootAdd, bool orderUpd,
                            const QString& newOrder, const QVariant& completedAt, qint64 orderID,
                            const apptFix& appt);

// Adds the pick-up items the order's products lack; returns how many.
core::Result<int> backfillPickups(db::Pool& conn, qint64 orderID, qint64 tenant,
                                  const db::ConvertedRows& rows, const erpOrderData& d,
                                  const SyncOptions& opts, const Logf& logf);

}  // namespace velmora::erpsync
