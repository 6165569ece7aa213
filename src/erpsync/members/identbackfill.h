#pragma once
// Staff ids from the names migrated orders and schedule steps carry as text:
// `receptionist_ids` of biz_order from `receptionist_name`, `owner_staff_id`
// of the register step of biz_order_schedule from `owner_staff_name`. Names
// are looked up among the users bound to the store; a name two users of the
// store share is never used. Only empty ids are filled, through the batched
// CASE update, so the step can run again at any time.
//
// Rows are planned in id order, so a failed batch names the same first row on
// every run.

#include "db/pool.h"
#include "erpsync/common/options.h"

#include <QHash>
#include <QList>
#include <QString>

#include <vector>

namespace velmora::erpsync {

// One planned value for one row; the mobile backfill plans these too.
struct StaffIDFix {
    // "order_receptionist", "schedule_owner", "customer_mobile" or
    // "appointment_mobile".
    QString Kind;
    qint64 RowID = 0;
    QString Value;  // "[id,id]" for receptionists, one id for an owner, or a mobile
    QString Names;  // the name text it was resolved from, as read; never written
};

// Real name exactly as stored → user id; 0 for a name two or more users of
// the store share (ambiguous).
using nameIndex = QHash<QString, qint64>;

struct resolvedNames {
    QList<qint64> IDs;  // distinct, in order of first mention
    int Ambiguous = 0;
    int NotFound = 0;
};

struct staffIDPlan {
    std::vector<StaffIDFix> Fixes;  // order fixes, then schedule fixes
    int Ambiguous = 0;              // name occurrences, not rows
    int NotFound = 0;
};

// Users bound to the store with a non-empty real name; one bound through
// several roles counts once.
core::Result<nameIndex> loadNameIndex(db::Pool& pool, qint64 tenantID);

// Splits at the separators of a list of names, trims the parts and skips the
// empty ones.
resolvedNames resolveNames(const QString& text, const nameIndex& index);

// Reads only; warns once per kind about ambiguous and unknown names.
core::Result<staffIDPlan> CollectStaffIDFixes(db::Pool& pool, qint64 tenantID, Logf logf);

// The batched CASE update of `fixes` (their RowID and Value, as text), with
// "回填失败（第 %d 条起，可重跑）: %w" for a failed batch.
core::Status execCaseUpdates(db::Pool& pool, const QString& head, const QString& tail,
                             const QString& where, qint64 tenantID,
                             const std::vector<StaffIDFix>& fixes);

// The number of fixes planned and sent (not the rows the server changed).
core::Result<int> BackfillStaffIDs(db::Pool& pool, qint64 tenantID, Logf logf);

// Opens Tavik from `opts`; a tenant id of 0 or less is refused before that.
core::Result<int> BackfillStaffIDsFor(const SyncOptions& opts, Logf logf);

}  // namespace velmora::erpsync
