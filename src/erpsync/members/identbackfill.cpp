#include "erpsync/members/identbackfill.h"

#include "core/gofmt.h"
#include "core/text.h"
#include "db/tenant.h"
#include "erpsync/common/connect.h"
#include "erpsync/common/mapping.h"
#include "erpsync/members/case_batches.h"

namespace velmora::erpsync {

using core::errorf;

namespace {

const QString kOrderReceptionist = QStringLiteral("order_receptionist");
const QString kScheduleOwner = QStringLiteral("schedule_owner");

const QString kStoreUsersSql = QStringLiteral(
    "SELECT DISTINCT u.id, COALESCE(u.real_name,'') FROM sys_user u "
    "JOIN sys_user_tenant_role r ON r.user_id=u.id "
    "WHERE r.tenant_id=? AND COALESCE(u.real_name,'')<>''");

const QString kReceptionistsSql = QStringLiteral(
    "SELECT id, COALESCE(receptionist_name,'') FROM biz_order "
    "WHERE tenant_id=? AND COALESCE(receptionist_name,'')<>'' "
    "AND (receptionist_ids IS NULL OR receptionist_ids='') ORDER BY id");

const QString kOwnersSql = QStringLiteral(
    "SELECT id, COALESCE(owner_staff_name,'') FROM biz_order_schedule "
    "WHERE tenant_id=? AND step_code='register' AND owner_staff_id IS NULL "
    "AND COALESCE(owner_staff_name,'')<>'' ORDER BY id");

struct namedRow {
    qint64 id = 0;
    QString names;
};

core::Result<std::vector<namedRow>> readNamedRows(db::Pool& pool, const QString& sql,
                                                  qint64 tenantID, const char* failure) {
    auto rs = pool.query(sql, {qlonglong(tenantID)});
    if (!rs) return core::fail(errorf(failure, rs.error()));
    std::vector<namedRow> out;
    out.reserve(rs->rows.size());
    for (const QVariantList& row : rs->rows) {
        namedRow r;
        VTRY_ASSIGN(r.id, db::int64At(row, 0));
        VTRY_ASSIGN(r.names, db::textAt(row, 1));
        out.push_back(std::move(r));
    }
    return out;
}

QString idList(const QList<qint64>& ids) {
    QStringList parts;
    for (qint64 id : ids) parts << QString::number(id);
    return u'[' + parts.join(u',') + u']';
}

}  // namespace

core::Result<nameIndex> loadNameIndex(db::Pool& pool, qint64 tenantID) {
    VTRY(db::requireTenant(tenantID));
    auto rs = pool.query(kStoreUsersSql, {qlonglong(tenantID)});
    if (!rs) return core::fail(errorf("读本门店员工失败: %w", rs.error()));
    nameIndex index;
    for (const QVariantList& row : rs->rows) {
        VTRY_ASSIGN(const qint64 id, db::int64At(row, 0));
        VTRY_ASSIGN(const QString name, db::textAt(row, 1));
        const auto known = index.constFind(name);
        if (known == index.constEnd()) {
            index.insert(name, id);
        } else if (*known != id) {
            index[name] = 0;
        }
    }
    return index;
}

resolvedNames resolveNames(const QString& text, const nameIndex& index) {
    resolvedNames r;
    for (const QString& part : text.split(reCustSplit())) {
        const QString name = core::trimSpace(part);
        if (name.isEmpty()) continue;
        const auto found = index.constFind(name);
        if (found == index.constEnd()) {
            ++r.NotFound;
        } else if (*found == 0) {
            ++r.Ambiguous;
        } else if (!r.IDs.contains(*found)) {
            r.IDs << *found;
        }
    }
    return r;
}

core::Result<staffIDPlan> CollectStaffIDFixes(db::Pool& pool, qint64 tenantID, Logf logf) {
    logf = core::orNoop(std::move(logf));
    VTRY_ASSIGN(const nameIndex index, loadNameIndex(pool, tenantID));
    staffIDPlan plan;
    auto resolve = [&](const namedRow& row) {
        resolvedNames r = resolveNames(row.names, index);
        plan.Ambiguous += r.Ambiguous;
        plan.NotFound += r.NotFound;
        return r.IDs;
    };

    VTRY_ASSIGN(const auto orders,
                readNamedRows(pool, kReceptionistsSql, tenantID, "读订单接待人失败: %w"));
    for (const namedRow& row : orders) {
        const QList<qint64> ids = resolve(row);
        if (!ids.isEmpty())
            plan.Fixes.push_back({kOrderReceptionist, row.id, idList(ids), row.names});
    }
    VTRY_ASSIGN(const auto owners,
                readNamedRows(pool, kOwnersSql, tenantID, "读排控接待责任人失败: %w"));
    for (const namedRow& row : owners) {
        const QList<qint64> ids = resolve(row);
        if (!ids.isEmpty()) {
            plan.Fixes.push_back({kScheduleOwner, row.id, QString::number(ids.first()), row.names});
        }
    }

    if (plan.Ambiguous > 0) {
        logf(core::gofmt("⚠️ 有 %d 处姓名在本门店命中多个同名账号，未回填",
                         plan.Ambiguous));
    }
    if (plan.NotFound > 0) {
        logf(core::gofmt("⚠️ 有 %d 处姓名在本门店找不到对应账号，未回填",
                         plan.NotFound));
    }
    return plan;
}

core::Status execCaseUpdates(db::Pool& pool, const QString& head, const QString& tail,
                             const QString& where, qint64 tenantID,
                             const std::vector<StaffIDFix>& fixes) {
    std::vector<caseRow> rows;
    rows.reserve(fixes.size());
    for (const StaffIDFix& f : fixes) rows.push_back({f.RowID, f.Value});
    const caseUpdate u{head, tail, where, QStringLiteral("回填失败（第 %d 条起，可重跑）: %w"), {}};
    return execCaseBatches(pool, u, tenantID, rows);
}

core::Result<int> BackfillStaffIDs(db::Pool& pool, qint64 tenantID, Logf logf) {
    logf = core::orNoop(std::move(logf));
    VTRY_ASSIGN(const staffIDPlan plan, CollectStaffIDFixes(pool, tenantID, logf));
    if (plan.Fixes.empty()) {
        logf(QStringLiteral("人员 id 已齐，无需回填"));
        return 0;
    }
    std::vector<StaffIDFix> owners, others;
    for (const StaffIDFix& f : plan.Fixes)
        (f.Kind == kScheduleOwner ? owners : others).push_back(f);

    const QString end = QStringLiteral(" END");
    VTRY(execCaseUpdates(pool, QStringLiteral("UPDATE biz_order SET receptionist_ids=CASE id"), end,
                         QStringLiteral(" WHERE tenant_id=? AND (receptionist_ids IS NULL OR "
                                        "receptionist_ids='') AND id IN ("),
                         tenantID, others));
    VTRY(execCaseUpdates(
        pool, QStringLiteral("UPDATE biz_order_schedule SET owner_staff_id=CASE id"), end,
        QStringLiteral(" WHERE tenant_id=? AND owner_staff_id IS NULL AND id IN ("), tenantID,
        owners));
    logf(core::gofmt("已回填 %d 条", plan.Fixes.size()));
    return int(plan.Fixes.size());
}

core::Result<int> BackfillStaffIDsFor(const SyncOptions& opts, Logf logf) {
    // Below 1 there is no store: the statements would touch rows of none.
    if (opts.TenantID <= 0)
        return core::fail(QStringLiteral("未确定目标门店（tenant_id=0），拒绝写入"));
    VTRY_ASSIGN(const PoolPtr tavik, openTavik(opts.tavikEndpoint()));
    return BackfillStaffIDs(*tavik, opts.TenantID, std::move(logf));
}

}  // namespace velmora::erpsync
