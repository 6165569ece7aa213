#pragma once
// Statement helpers every write step of the sync uses.

#include "db/pool.h"
#include "erpsync/common/options.h"

#include <QString>

#include <vector>

namespace velmora::erpsync {

// The values of one statement's placeholders, in order (qlonglong, QString or
// db::Null).
using ArgRow = db::Params;
using ArgRows = std::vector<ArgRow>;

// Runs `sql` once per row inside `tx`, in order. The first failing row ends it
// with an error carrying that row's error text. No rows, nothing runs.
core::Status execRows(db::Tx& tx, const QString& sql, const ArgRows& rows);

// "key×count" joined by "、", keys in byte order, the empty key as "（空）".
QString fmtCountMap(const CountMap& counts);

}  // namespace velmora::erpsync
