#include "db/inlist.h"

namespace velmora::db {

Status queryInChunks(Pool& pool, const QString& head, const Params& lead, const QStringList& keys,
                     const std::function<Status(const QVariantList& row)>& onRow,
                     const QString& tail) {
    for (qsizetype start = 0; start < keys.size(); start += inListChunk) {
        const qsizetype n = std::min(inListChunk, keys.size() - start);
        QStringList marks(n, QStringLiteral("?"));
        Params params = lead;
        for (qsizetype i = start; i < start + n; ++i) params << keys.at(i);
        VTRY_ASSIGN(ResultSet rs, pool.query(head + u'(' + marks.join(u',') + u')' + tail, params));
        for (const QVariantList& row : rs.rows) VTRY(onRow(row));
    }
    return {};
}

}  // namespace velmora::db
