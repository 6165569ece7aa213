#include "erpsync/orders/pickups.h"

#include "core/text.h"

#include <algorithm>

namespace velmora::erpsync {

namespace {

void fillOnce(QString& field, const QString& value) {
    if (field.isEmpty()) field = value;
}

struct handlerRef {
    std::optional<qint64> id;
    std::optional<QString> name;
};

handlerRef resolveHandler(const QString& text, const QHash<QString, staffRef>& byStaffNo,
                          const QHash<QString, staffRef>& byRealName,
                          const QHash<QString, QString>& erpNames) {
    if (text.isEmpty()) return {};
    if (const auto it = byStaffNo.constFind(text); it != byStaffNo.cend() && it->id != 0) {
        return {it->id, it->name};
    }
    const QString legacyName = erpNames.value(text);
    if (legacyName.isEmpty()) return {std::nullopt, text};
    if (const auto it = byRealName.constFind(legacyName); it != byRealName.cend() && it->id != 0) {
        return {it->id, it->name};
    }
    return {std::nullopt, legacyName};
}

}  // namespace

std::map<QString, pickupInfo> aggregatePickups(const Rows& ops) {
    std::map<QString, pickupInfo> picks;
    for (const Row& op : ops) {
        const QString uid = str(op, QStringLiteral("OPlist_UniquelyIdentity"));
        if (uid.isEmpty()) continue;
        const QString time = str(op, QStringLiteral("OPlist_PickupTime"));
        const QString sendTime = str(op, QStringLiteral("OPlist_SendTime"));
        const QString sendNo = str(op, QStringLiteral("OPlist_SendNumber"));
        const bool picked = statusVal(op, QStringLiteral("OPlist_PickupStatus")) > 0;
        const bool mail = statusVal(op, QStringLiteral("OPlist_SendStatus")) > 0 ||
                          !sendTime.isEmpty() || !sendNo.isEmpty();
        if (!picked && !mail && time.isEmpty()) continue;

        pickupInfo& info = picks[uid];
        info.UID = uid;
        info.Picked = true;
        info.Mail = info.Mail || mail;
        // A row without a time says nothing about when: it must not erase the
        // earliest time another row gave.
        if (!time.isEmpty() && (info.Time.isEmpty() || core::lessByBytes(time, info.Time))) {
            info.Time = time;
        }
        info.Quantity =
            std::max(info.Quantity, intVal(op, QStringLiteral("OPlist_PickupQuantity")));
        fillOnce(info.StaffNo, str(op, QStringLiteral("OPlist_PickupName")));
        fillOnce(info.Remark, str(op, QStringLiteral("OPlist_PickupRemark")));
        fillOnce(info.SendTime, sendTime);
        fillOnce(info.SendName, str(op, QStringLiteral("OPlist_SendName")));
        fillOnce(info.Vendor, str(op, QStringLiteral("OPlist_SendVendor")));
        fillOnce(info.TrackNo, sendNo);
    }
    return picks;
}

QHash<QString, QString> erpStaffNames(const Rows& users) {
    QHash<QString, QString> names;
    for (const Row& u : users) {
        const QString name = str(u, QStringLiteral("User_Name"));
        if (name.isEmpty()) continue;
        if (const QString no = str(u, QStringLiteral("User_EmployeeID")); !no.isEmpty()) {
            names.insert(no, name);
        }
        if (const QString account = str(u, QStringLiteral("User_Account"));
            !account.isEmpty() && !names.contains(account)) {
            names.insert(account, name);
        }
    }
    return names;
}

std::vector<pickupRow> buildPickupRows(qint64 tenant, qint64 orderID,
                                       const std::vector<productRef>& refs,
                                       const std::map<QString, pickupInfo>& picks,
                                       const QHash<QString, staffRef>& byStaffNo,
                                       const QHash<QString, staffRef>& byRealName,
                                       const QHash<QString, QString>& erpNames,
                                       snowflake::Snowflake& sf) {
    std::vector<pickupRow> rows;
    for (const productRef& ref : refs) {
        const auto it = picks.find(ref.ErpUID);
        if (it == picks.end() || !it->second.Picked) continue;
        const pickupInfo& info = it->second;
        QString method = QStringLiteral("store");
        QString result = QStringLiteral("picked");
        QString time = info.Time;
        QString handler = info.StaffNo;
        if (info.Mail) {
            method = QStringLiteral("mail");
            result = QStringLiteral("express_sent");
            if (!info.SendTime.isEmpty()) time = info.SendTime;
            if (!info.SendName.isEmpty()) handler = info.SendName;
        }
        const handlerRef h = resolveHandler(handler, byStaffNo, byRealName, erpNames);
        rows.push_back(pickupRow{sf.Next(), tenant, orderID, ref.LineID, ref.ProductID, ref.UID,
                                 info.Quantity > 0 ? info.Quantity : 1, info.Remark, time, method,
                                 result, h.id, h.name, info.Vendor, info.TrackNo});
    }
    return rows;
}

}  // namespace velmora::erpsync
