#include "erpsync/common/statements.h"

#include "core/text.h"

#include <algorithm>

namespace velmora::erpsync {

core::Status execRows(db::Tx& tx, const QString& sql, const ArgRows& rows) {
    for (const ArgRow& row : rows) {
        // Only the text travels on: the caller wraps it with its own context.
        if (auto r = tx.exec(sql, row); !r) return core::fail(r.error().text());
    }
    return {};
}

QString fmtCountMap(const CountMap& counts) {
    QStringList keys;
    for (const auto& entry : counts) keys.append(entry.first);
    std::sort(keys.begin(), keys.end(), core::lessByBytes);
    QStringList parts;
    for (const QString& key : keys) {
        const QString shown = key.isEmpty() ? QStringLiteral("（空）") : key;
        parts.append(shown + u'×' + QString::number(counts.at(key)));
    }
    return parts.join(u'、');
}

}  // namespace velmora::erpsync
