#pragma once
// Mobiles of migrated orders: a main customer row (sort 0) without a mobile
// takes the second row's (sort 1), then every store-calendar appointment
// without one takes its order's main-row mobile, else the second row's. Values
// are copied as Tavik holds them; only empty mobiles are filled, through the
// batched CASE update.
//
// Appointments are read only after the customer rows are written, so an
// order's appointment sees a main-row mobile filled in the same run.

#include "db/pool.h"
#include "erpsync/common/options.h"
#include "erpsync/members/identbackfill.h"

#include <vector>

namespace velmora::erpsync {

// Kind "customer_mobile": RowID a biz_order_customer row.
core::Result<std::vector<StaffIDFix>> CollectCustomerMobileFixes(db::Pool& pool, qint64 tenantID);
// Kind "appointment_mobile": RowID a biz_schedule_appointment row.
core::Result<std::vector<StaffIDFix>> CollectAppointmentMobileFixes(db::Pool& pool,
                                                                    qint64 tenantID);

// The number of rows planned and sent, customer rows and appointments.
core::Result<int> BackfillMobiles(db::Pool& pool, qint64 tenantID, Logf logf);

// Opens Tavik from `opts`; a tenant id of 0 or less is refused before that.
core::Result<int> BackfillMobilesFor(const SyncOptions& opts, Logf logf);

}  // namespace velmora::erpsync
