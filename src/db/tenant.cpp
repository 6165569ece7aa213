#include "db/tenant.h"

namespace velmora::db {

const Error ErrTenantRequired = Error::sentinel(
    QStringLiteral("查订单必须指定门店（tenant_id），拒绝在不限定门店的情况下按订单号查"));

Status requireTenant(qint64 tenantID) {
    if (tenantID <= 0) return core::fail(ErrTenantRequired);
    return {};
}

}  // namespace velmora::db
