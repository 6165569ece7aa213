#pragma once
// Legacy rows of many orders, read whole, grouped by order in memory.

#include "core/text.h"
#include "erpsync/common/mapping.h"

#include <map>

namespace velmora::erpsync {

// Trimmed order number (UTF-8 byte order) → its rows in query order.
using RowsByOrder = std::map<QString, Rows, core::byteOrder>;

// Rows whose `column` is blank belong to no order and are dropped.
RowsByOrder groupByOrderNo(const Rows& rows, const QString& column);

}  // namespace velmora::erpsync
