#pragma once
// Writing a plan: one order's rows in one transaction.

#include "erpsync/orders/plan.h"

namespace velmora::erpsync {

// Writes the whole plan in one transaction; any error rolls everything back.
core::Status execPlan(db::Pool& pool, const syncPlan& plan);

// The pick-up item insert (18 placeholders), shared with the pick-up backfill
// of converted orders.
const QString& pickupInsertSQL();
// The shoot-record insert (13 placeholders), shared with the status refresh.
const QString& shootRecordInsertSQL();

}  // namespace velmora::erpsync
