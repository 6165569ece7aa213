#pragma once
// Writing a plan: one order's rows in one transaction, and the statement
// helpers the other write steps of the sync reuse.

#include "erpsync/plan.h"

namespace velmora::erpsync {

// Writes the whole plan in one transaction; any error rolls everything back.
core::Status execPlan(db::Pool& pool, const syncPlan& plan);

// Runs `sql` once per row inside `tx`, in order. The first failing row ends it
// with an error carrying that row's error text. No rows, nothing runs.
core::Status execRows(db::Tx& tx, const QString& sql, const ArgRows& rows);

// The pick-up item insert (18 placeholders), shared with the pick-up backfill
// of converted orders.
const QString& pickupInsertSQL();

// "key×count" joined by "、", keys in byte order, the empty key as "（空）".
QString fmtCountMap(const CountMap& counts);

}  // namespace velmora::erpsync
