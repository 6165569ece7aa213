#pragma once
// The status refresh of an order the store already holds: the legacy system
// went on recording shootings, selections and pick-ups after the import. Per
// order up to three separate writes happen, each bounded on its own so that a
// failure leaves the earlier ones in place and a re-run goes on from there:
//   1. the missing pick-up items, in a transaction of their own;
//   2. the customers' missing card numbers, one guarded statement each;
//   3. the raised line and order statuses, the shoot records of rounds shot
//      since, the staff the import would have written, and the appointment
//      corrections, in one transaction.
// A status is only ever raised (orderRank), never lowered; lines, products,
// payments and appointments are never added or removed.
//
// Shoot records: a round (a vice number on its line, as the import builds
// them) gets one record; the store's records are matched to the rounds by
// matchShootRecords, and only a round none stands for gets one added. A stored
// record keeps its day and staff when the legacy round's chosen row changed.
//
// Staff: an order imported while the staff stage had failed was written
// without any. The refresh fills, with the store's accounts of today, what the
// import would have written: the lines' staff of its LineUpd rows, each
// planned shoot record's staff on the stored record that stands for it when
// that one is active and of the planned day, the appointments (paired by kind,
// line and day, in order), the preassigned selector, each payment's payee and
// creator (the user of its stored payee name), each pick-up's handler,
// creator and last editor (the import's handler of its product, where the
// stored handler name is that user's) and the later bill's creator (the first
// later payee, else the store's first user). Only columns still NULL take a
// value, a role whose id is set is left whole, and a name stored without an id
// takes only the id of the user it names, so what was written since is never
// overwritten; the order staff backfill then fills what is still open, in the
// same order as after an import with the staff.

#include "core/timetext.h"
#include "db/mysql_converted.h"
#include "db/mysql_orders.h"
#include "erpsync/common/legacy_reader.h"
#include "erpsync/common/options.h"
#include "erpsync/orders/appointment_fix.h"
#include "erpsync/orders/plan.h"
#include "erpsync/orders/staff_backfill.h"

#include <functional>
#include <optional>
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
// order's row, `rows` holds its store rows (db::ReadConvertedRows),
// `legacyRows` gives its legacy rows when they are needed (a refunded order
// or one without lines never asks) and `staffOf` the store's staff when the
// legacy rows name any (a batch reads them once). Nothing to write, no
// statement of its own.
using legacyRowsFn = std::function<core::Result<erpOrderData>()>;
using staffFn = std::function<core::Result<const storeStaff*>()>;
core::Result<SyncResult> refreshConverted(db::Pool& conn, const legacyRowsFn& legacyRows,
                                          const staffFn& staffOf, const SyncOptions& opts,
                                          const db::OrderHead& head, const db::ConvertedRows& rows,
                                          Logf logf,
                                          const core::Clock& clock = core::systemClock());

// An appointment's staff and make-up staff to fill; none for a role that
// takes nothing.
struct apptStaffRow {
    qint64 id = 0;
    std::optional<staffRef> staff, makeup;
};

// A row's user id to fill: a payment's payee, a pick-up's handler, a bill's
// creator.
struct userFill {
    qint64 rowID = 0;
    qint64 userID = 0;
};

// The staff of an order to fill: lines and shoot records (staffRow,
// staff_backfill.h, pointing into the refresh's plan), appointments, the
// preassigned selector, payments, pick-ups and the later bill.
struct staffFill {
    std::vector<staffRow> lines, records;
    std::vector<apptStaffRow> appts;
    std::optional<staffRef> selector;
    std::vector<userFill> payments, pickups, bills;
    int total() const;
};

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
// NULL time keeps the stored one), the missing shoot records, the staff, the
// order when `orderUpd`, and the appointment corrections in one transaction.
core::Status execStatusOnly(db::Pool& conn, const ArgRows& lineUpd,
                            const std::vector<shootRecordRow>& shootAdd, const staffFill& staff,
                            bool orderUpd, const QString& newOrder, const QVariant& completedAt,
                            qint64 orderID, const apptFix& appt);

// Adds the pick-up items the order's products lack; returns how many.
core::Result<int> backfillPickups(db::Pool& conn, qint64 orderID, qint64 tenant,
                                  const db::ConvertedRows& rows, const erpOrderData& d,
                                  const SyncOptions& opts, const Logf& logf);

}  // namespace velmora::erpsync
