#include "erpsync/common/statements.h"

#include "core/text.h"

#include <algorithm>

namespace velmora::erpsync {

core::Status execRows(db::Tx& tx, const QString& sql, const ArgRows& rows) {
    return db::execEach(
        tx, sql, rows, [](const ArgRow& row) -> const ArgRow& { return row; },
        // Only the text travels on: the caller wraps it with its own context.
        [](const ArgRow&, const core::Error& e) { return core::Error(e.text()); });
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
