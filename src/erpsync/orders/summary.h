#pragma once
// A one-line picture of the store's order progress in Tavik.

#include "core/error.h"
#include "erpsync/common/options.h"

#include <QString>

namespace velmora::erpsync {

struct OrderSummary {
    qint64 Total = 0;
    qint64 Completed = 0;
    qint64 Refunded = 0;
    qint64 ToShoot = 0;
    qint64 ToSelect = 0;
    qint64 ToPickup = 0;
    qint64 Other = 0;  // empty or unlisted statuses; never below 0

    qint64 Unfinished() const { return Total - Completed - Refunded; }
    // "共 120 单：已完成 80、未完成 35（待拍摄 20、待选片 10、待取件 3、其它 2），退货 5"
    QString String() const;
};

// Counts the orders of opts.TenantID; uses only the Tavik fields of opts.
core::Result<OrderSummary> SummarizeOrders(const SyncOptions& opts);

}  // namespace velmora::erpsync
