#include "erpsync/members/case_batches.h"

#include "core/gofmt.h"
#include "db/tenant.h"

namespace velmora::erpsync {

caseStatement buildCaseStatement(const caseUpdate& u, qint64 tenantID,
                                 std::span<const caseRow> rows) {
    caseStatement st;
    const qsizetype n = qsizetype(rows.size());
    st.sql.reserve(u.head.size() + u.tail.size() + u.where.size() + n * 16 + 1);
    st.sql += u.head;
    for (qsizetype i = 0; i < n; ++i) st.sql += QStringLiteral(" WHEN ? THEN ?");
    st.sql += u.tail;
    st.sql += u.where;
    for (qsizetype i = 0; i < n; ++i) st.sql += i == 0 ? QStringLiteral("?") : QStringLiteral(",?");
    st.sql += u')';

    st.args.reserve(3 * n + 1);
    for (const caseRow& r : rows) st.args << qlonglong(r.id) << r.value;
    st.args << qlonglong(tenantID);
    for (const caseRow& r : rows) st.args << qlonglong(r.id);
    return st;
}

core::Status execCaseBatches(db::Pool& pool, const caseUpdate& u, qint64 tenantID,
                             const std::vector<caseRow>& rows, const core::Logf& logf) {
    VTRY(db::requireTenant(tenantID));
    const qsizetype total = qsizetype(rows.size());
    for (qsizetype from = 0; from < total; from += kCaseBatchRows) {
        const qsizetype n = std::min(kCaseBatchRows, total - from);
        const caseStatement st =
            buildCaseStatement(u, tenantID, std::span(rows).subspan(size_t(from), size_t(n)));
        if (auto done = pool.exec(st.sql, st.args); !done) {
            return core::fail(core::errorf(u.failure, from + 1, done.error()));
        }
        if (!u.progress.isEmpty() && logf) logf(core::gofmt(u.progress, from + n, total));
    }
    return {};
}

}  // namespace velmora::erpsync
