#pragma once
// Correction of a converted order's store appointments: the first import wrote
// them from the legacy rows, and the order has moved on since. The scan judges
// each appointment against the newly derived line and order statuses and writes
// nothing; the corrections run inside the status refresh's transaction.
//
// Dates are "yyyy-MM-dd" texts compared as text; "today" is the local date of
// the clock's moment.

#include "core/timetext.h"
#include "db/mysql_converted.h"
#include "db/pool.h"
#include "erpsync/orders/plan.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>

#include <vector>

namespace velmora::erpsync {

// Line and order statuses at or after the shooting.
const QSet<QString>& shootPassedStatus();

struct finishEntry {
    QVariant at = db::Null;  // finish time text, or NULL without a date
    qint64 id = 0;
};

// The corrections of one order, in the order execApptFix applies them.
struct apptFix {
    std::vector<finishEntry> finish;  // close as done
    QList<qint64> clearResult;        // clear the result
    QList<qint64> clearTime;          // clear a placeholder time text before 07:00
    QList<qint64> selectDone;         // mark the selection as done
    QList<qint64> selectReopen;       // back to booked
    QList<qint64> selectHide;         // cancel: the order is not shot yet
    QList<qint64> reopenFuture;       // finished in the future: back to booked

    int total() const;
    QString summary() const;
};

// Non-empty and later than the local date of `now`.
bool isFutureDate(const QString& dateStr, const QDateTime& now = QDateTime::currentDateTime());
// Non-empty and at most the local date 30 calendar days before `now`.
bool isStaleDateAt(const QString& dateStr, const QDateTime& now);
// Whether a booked appointment long past counts as done by its order's status.
bool shouldArchiveStaleAppt(const QString& rtype, const QString& dateStr,
                            const QString& orderStatus, const QDateTime& now);
// Exactly "H:MM" or "HH:MM" (hours 0-23) with the hour below 7.
bool beforeSeven(const QString& txt);

// Sorts out which of the order's store appointments (db::ReadConvertedRows)
// to correct; `newLine` maps line id to the newly derived status.
apptFix judgeApptFix(const std::vector<db::StoredAppointment>& appts,
                     const QHash<qint64, QString>& newLine, const QString& newOrder,
                     const core::Clock& clock = core::systemClock());
// Applies the lists in order; the first failure ends it, unchanged.
core::Status execApptFix(db::Tx& tx, const apptFix& f);

// A planned appointment as the corrections read it once written, with the
// statuses of its line and order.
db::StoredAppointment asStored(const appointmentRow& a, const QString& lineStatus,
                               const QString& orderStatus);

// A new order's planned appointments as the corrections would leave them:
// the same judgement, against the statuses its lines and order are written
// with, and the same changes in execApptFix's order. The import writes them
// so, and the status refresh of the next sync finds nothing to correct in an
// order whose legacy rows stayed as they were. Run after keepPlannedStatus. A
// refunded order keeps its plan: the refresh never corrects it.
void settleAppointments(syncPlan& p, const core::Clock& clock);

}  // namespace velmora::erpsync
