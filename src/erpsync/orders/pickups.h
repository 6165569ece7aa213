#pragma once
// Pick-up items: the legacy product rows record pick-ups and courier sends;
// Tavik keeps one pick-up item per order-line product.

#include "erpsync/orders/plan.h"

#include <map>

namespace velmora::erpsync {

// The merged pick-up data of one legacy product.
struct pickupInfo {
    QString UID;
    bool Picked = false;
    bool Mail = false;
    qint64 Quantity = 0;
    QString Time;
    QString StaffNo;
    QString Remark;
    QString SendTime;
    QString SendName;
    QString Vendor;
    QString TrackNo;
};

std::map<QString, pickupInfo> aggregatePickups(const Rows& ops);
QHash<QString, QString> erpStaffNames(const Rows& users);
std::vector<pickupRow> buildPickupRows(qint64 tenant, qint64 orderID,
                                       const std::vector<productRef>& refs,
                                       const std::map<QString, pickupInfo>& picks,
                                       const QHash<QString, staffRef>& byStaffNo,
                                       const QHash<QString, staffRef>& byRealName,
                                       const QHash<QString, QString>& erpNames,
                                       snowflake::Snowflake& sf);

}  // namespace velmora::erpsync
