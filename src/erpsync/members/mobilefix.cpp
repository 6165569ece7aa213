#include "erpsync/members/mobilefix.h"

#include "core/gofmt.h"
#include "db/tenant.h"
#include "erpsync/common/connect.h"

namespace velmora::erpsync {

using core::errorf;

namespace {

const QString kCustomerMobilesSql = QStringLiteral(
    "SELECT c0.id, c1.mobile FROM biz_order_customer c0 "
    "JOIN biz_order_customer c1 ON c1.order_id=c0.order_id AND c1.tenant_id=c0.tenant_id "
    "AND c1.sort=1 "
    "WHERE c0.tenant_id=? AND c0.sort=0 AND (c0.mobile IS NULL OR c0.mobile='') "
    "AND COALESCE(c1.mobile,'')<>'' ORDER BY c0.id, c1.id");

// With several rows of one sort the greatest mobile is taken.
const QString kAppointmentMobilesSql = QStringLiteral(
    "SELECT a.id, COALESCE(NULLIF(MAX(c0.mobile),''), NULLIF(MAX(c1.mobile),'')) AS mobile "
    "FROM biz_schedule_appointment a "
    "LEFT JOIN biz_order_customer c0 ON c0.order_id=a.order_id AND c0.tenant_id=a.tenant_id "
    "AND c0.sort=0 "
    "LEFT JOIN biz_order_customer c1 ON c1.order_id=a.order_id AND c1.tenant_id=a.tenant_id "
    "AND c1.sort=1 "
    "WHERE a.tenant_id=? AND (a.mobile IS NULL OR a.mobile='') "
    "GROUP BY a.id HAVING mobile IS NOT NULL ORDER BY a.id");

const QString kWhereMobileEmpty =
    QStringLiteral(" WHERE tenant_id=? AND (mobile IS NULL OR mobile='') AND id IN (");

core::Result<std::vector<StaffIDFix>> collectMobiles(db::Pool& pool, qint64 tenantID,
                                                     const QString& sql, const QString& kind,
                                                     const char* failure) {
    VTRY(db::requireTenant(tenantID));
    auto rs = pool.query(sql, {qlonglong(tenantID)});
    if (!rs) return core::fail(errorf(failure, rs.error()));
    std::vector<StaffIDFix> fixes;
    fixes.reserve(rs->rows.size());
    for (const QVariantList& row : rs->rows) {
        StaffIDFix f{kind, 0, {}, {}};
        VTRY_ASSIGN(f.RowID, db::int64At(row, 0));
        VTRY_ASSIGN(f.Value, db::textAt(row, 1));
        fixes.push_back(std::move(f));
    }
    return fixes;
}

}  // namespace

core::Result<std::vector<StaffIDFix>> CollectCustomerMobileFixes(db::Pool& pool, qint64 tenantID) {
    return collectMobiles(pool, tenantID, kCustomerMobilesSql, QStringLiteral("customer_mobile"),
                          "读主客户手机号失败: %w");
}

core::Result<std::vector<StaffIDFix>> CollectAppointmentMobileFixes(db::Pool& pool,
                                                                    qint64 tenantID) {
    return collectMobiles(pool, tenantID, kAppointmentMobilesSql,
                          QStringLiteral("appointment_mobile"), "读档期手机号失败: %w");
}

core::Result<int> BackfillMobiles(db::Pool& pool, qint64 tenantID, Logf logf) {
    logf = core::orNoop(std::move(logf));
    const QString end = QStringLiteral(" END");
    VTRY_ASSIGN(const auto customers, CollectCustomerMobileFixes(pool, tenantID));
    VTRY(execCaseUpdates(pool, QStringLiteral("UPDATE biz_order_customer SET mobile=CASE id"), end,
                         kWhereMobileEmpty, tenantID, customers));
    VTRY_ASSIGN(const auto appointments, CollectAppointmentMobileFixes(pool, tenantID));
    VTRY(execCaseUpdates(pool, QStringLiteral("UPDATE biz_schedule_appointment SET mobile=CASE id"),
                         end, kWhereMobileEmpty, tenantID, appointments));
    logf(core::gofmt("已回填：主客户行 %d 条、档期 %d 条", customers.size(), appointments.size()));
    return int(customers.size() + appointments.size());
}

core::Result<int> BackfillMobilesFor(const SyncOptions& opts, Logf logf) {
    if (opts.TenantID <= 0)
        return core::fail(QStringLiteral("未确定目标门店（tenant_id=0），拒绝写入"));
    VTRY_ASSIGN(const PoolPtr tavik, openTavik(opts.tavikEndpoint()));
    return BackfillMobiles(*tavik, opts.TenantID, std::move(logf));
}

}  // namespace velmora::erpsync
