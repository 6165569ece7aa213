#pragma once
// The order staff backfill: who photographed and who did the make-up, copied
// from the legacy photography rows onto the store's order lines and onto each
// line's first active shoot record. Only columns that are still NULL are
// filled (COALESCE in the statement itself), so it can run again at any time;
// a run after a complete one writes nothing.
//
// Legacy staff are matched to store users by staff number, so the staff
// migration must have run first.
//
// The store's orders are taken in slices of order numbers (UTF-8 byte order),
// each with its own lines and records and the legacy rows of just those
// orders, found by their order number as the order import finds them; so the
// memory of a run does not grow with the store's history.
//
// Where the legacy data leaves an order open, the choice is fixed so a re-run
// plans the same rows: orders are visited by order number in UTF-8 byte
// order (so `Unmapped` keeps the first 30 in that order), and lines of equal
// sort value by id.

#include "db/pool.h"
#include "erpsync/common/options.h"
#include "erpsync/orders/plan.h"

#include <QStringList>
#include <QVariant>

#include <array>
#include <optional>
#include <vector>

namespace velmora::erpsync {

struct StaffBackfillResult {
    int Orders = 0;        // distinct order numbers among the store's order lines
    int Legacy = 0;        // of those, orders with at least one legacy photography row
    int Rounds = 0;        // legacy photography rows of those orders
    int LineUpd = 0;       // order lines with an update row
    int RecUpd = 0;        // shoot records with an update row
    int NoUser = 0;        // non-empty staff-number cells naming no user of the store
    int Orphan = 0;        // photography rows that fell back to the order's first line
    QStringList Unmapped;  // orders with such rows; at most 30
};

// One of the store's order lines with the staff ids of its first active shoot
// record (the one with the lowest id).
struct tenantLine {
    qint64 id = 0;
    QString orderNo;  // as stored
    qint64 sortNo = 0;
    std::optional<qint64> phID, paID, mkID, maID;
    qint64 recId = 0;  // 0: the line has no active shoot record
    std::optional<qint64> recPHID, recMKID, recPAID, recMAID;
    // Roles a photography row of this run has set on the line: once one is,
    // later rows of the order leave the line alone.
    bool phSet = false, paSet = false, mkSet = false, maSet = false;

    // The values are user ids or NULL. True when one of them would fill a
    // line column that is still NULL.
    bool needsStaff(const QVariant& photographer, const QVariant& assistant, const QVariant& makeup,
                    const QVariant& makeupAssistant) const;
    // The same test against the record's columns (note the argument order).
    bool recNeedsStaff(const QVariant& photographer, const QVariant& makeup,
                       const QVariant& assistant, const QVariant& makeupAssistant) const;
    // Marks the roles whose value is not NULL as set.
    void filled(const QVariant& photographer, const QVariant& assistant, const QVariant& makeup,
                const QVariant& makeupAssistant);
};

// The values written for a staff reference (nullptr: the number is unknown):
// the user id, NULL for 0; the real name, NULL when empty.
QVariant staffID(const staffRef* ref);
QVariant staffName(const staffRef* ref);

// The store's order numbers that have lines, each once (as stored), in UTF-8
// byte order; the query or scan error unchanged.
core::Result<QStringList> listTenantOrderNos(db::Pool& pool, qint64 tenantID);

// The store's order lines of `orderNos` (as stored), by id, each with its
// first active shoot record, read in one statement per 500 order numbers; the
// first query or scan error unchanged.
core::Result<std::vector<tenantLine>> listTenantOrderLines(db::Pool& pool, qint64 tenantID,
                                                           const QStringList& orderNos);

// One planned update of a line (or shoot record): its id and the staff of the
// four roles (photographer, photography assistant, makeup artist, makeup
// assistant; nullptr where nothing is written). The references point into the
// staff map of the run (or into the status refresh's plan).
struct staffRow {
    qint64 id = 0;
    std::array<const staffRef*, 4> refs{};
};

// Nine values per row: photographer id and name, photography assistant id and
// name, makeup artist id and name, makeup assistant id and name, then the line
// (or record) id. All rows in one transaction: all are written or none.
core::Status execStaffBackfill(db::Pool& pool, const std::vector<staffRow>& lineRows,
                               const std::vector<staffRow>& recRows);
// The same rows inside the caller's transaction (the status refresh's too);
// the first failing row's error is the driver's text alone.
core::Status fillStaffRows(db::Tx& tx, const std::vector<staffRow>& lineRows,
                           const std::vector<staffRow>& recRows);

// Uses the Tavik connection, the tenant id and the legacy connection of
// `opts`; a tenant id of 0 or less is refused before anything is opened.
core::Result<StaffBackfillResult> BackfillOrderStaff(const SyncOptions& opts, Logf logf);

}  // namespace velmora::erpsync
