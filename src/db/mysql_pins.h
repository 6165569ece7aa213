#pragma once
// The store calendar's pins: which the store holds on given days, and the
// writer of new ones.

#include "db/pool.h"

#include <QSet>

#include <vector>

namespace velmora::db {

struct SchedulePinRow {
    qint64 ID = 0;
    qint64 TenantID = 0;
    QString CalendarType;
    QString ScheduleDate;  // yyyy-MM-dd
    QString Title;
    QString Content;
    QString ColorType;
    QString CreateTime;
    QString UpdateTime;
};

// The duplicate key of a pin: date, U+001F, title, U+001F, content, each as
// given (nothing trimmed).
QString ThumbtackKey(const QString& date, const QString& title, const QString& content);

// Keys of the store pins (calendar type 'store') on the given days; a NULL
// title or content keys as "".
Result<QSet<QString>> ListExistingThumbtackKeys(Pool& pool, qint64 tenantID,
                                                const QStringList& dates);

// All pins or none, in one transaction; an empty list opens none.
Result<int> InsertSchedulePinsTx(Pool& pool, const std::vector<SchedulePinRow>& pins);

}  // namespace velmora::db
