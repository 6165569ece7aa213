#pragma once
// The store guard of every Tavik reader that selects by store: without a
// store such a lookup would read every store's rows, so it is refused before
// any statement runs.

#include "db/pool.h"

namespace velmora::db {

extern const Error ErrTenantRequired;
// ErrTenantRequired for a tenant id of 0 or less.
Status requireTenant(qint64 tenantID);

}  // namespace velmora::db
