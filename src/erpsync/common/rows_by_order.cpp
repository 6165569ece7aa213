#include "erpsync/common/rows_by_order.h"

namespace velmora::erpsync {

RowsByOrder groupByOrderNo(const Rows& rows, const QString& column) {
    RowsByOrder out;
    for (const Row& r : rows) {
        const QString no = str(r, column);
        if (!no.isEmpty()) out[no].append(r);
    }
    return out;
}

}  // namespace velmora::erpsync
