#include "erpsync/orders/appointment_fix.h"

#include "core/gofmt.h"
#include "erpsync/common/mapping.h"

#include <QRegularExpression>

#include <optional>

namespace velmora::erpsync {
namespace {

const QString kShoot = QStringLiteral("shoot");
const QString kSelect = QStringLiteral("select");

const QString kFinishSql = QStringLiteral(
    "UPDATE biz_schedule_appointment SET appointment_status='finished', "
    "shoot_progress_status='finished', finished_time=COALESCE(finished_time, ?), "
    "result_order_status=NULL, update_time=NOW() WHERE id=?");
const QString kClearResultSql = QStringLiteral(
    "UPDATE biz_schedule_appointment SET result_order_status=NULL, update_time=NOW() WHERE id=?");
const QString kClearTimeSql = QStringLiteral(
    "UPDATE biz_schedule_appointment SET appointment_time_text=NULL, update_time=NOW() "
    "WHERE id=?");
const QString kSelectDoneSql = QStringLiteral(
    "UPDATE biz_schedule_appointment SET result_order_status='selected', "
    "shoot_progress_status='finished', update_time=NOW() WHERE id=?");
const QString kReopenSql = QStringLiteral(
    "UPDATE biz_schedule_appointment SET appointment_status='booked', finished_time=NULL, "
    "result_order_status=NULL, shoot_progress_status='pending', update_time=NOW() WHERE id=?");
const QString kHideSql = QStringLiteral(
    "UPDATE biz_schedule_appointment SET appointment_status='canceled', update_time=NOW() "
    "WHERE id=?");

QString dateText(const QDate& d) {
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

// A time of day written exactly as hours (one or two digits, 0-23), a colon
// and two-digit minutes.
std::optional<HourMinute> clockText(const QString& txt) {
    static const QRegularExpression re(QStringLiteral("\\A([0-9]{1,2}):([0-5][0-9])\\z"));
    const auto m = re.match(txt);
    if (!m.hasMatch()) return std::nullopt;
    const int hour = m.captured(1).toInt();
    if (hour > 23) return std::nullopt;
    return HourMinute{hour, m.captured(2).toInt()};
}

// Hand-entered time texts such as "上午9点" or "10:30:00" are no clock time:
// the finish time then falls back to the date at midnight, so the appointment
// still closes instead of failing the order's whole transaction on every run.
QVariant finishTime(const QString& date, const QString& timeText) {
    if (date.isEmpty()) return db::Null;
    const auto hm = clockText(timeText);
    if (!hm) return QString(date + QStringLiteral(" 00:00:00"));
    return core::gofmt("%s %02d:%02d:00", date, hm->hour, hm->minute);
}

QString raised(const QString& current, const QString& derived) {
    return statusRank(derived) > statusRank(current) ? derived : current;
}

void judgeSelect(apptFix& f, const db::StoredAppointment& a, const QString& line,
                 const QString& order, const QDateTime& now) {
    const bool booked = a.Status == kApptBooked;
    if (booked && (order == kRegistered || order == kShooting) && isFutureDate(a.Date, now)) {
        f.selectHide << a.ID;
    } else if (booked && shouldArchiveStaleAppt(kSelect, a.Date, order, now)) {
        // selectDone leaves the appointment booked: once it carries what
        // selectDone writes, correcting it again would change nothing.
        if (a.Result != kSelected || a.Progress != kApptFinished) f.selectDone << a.ID;
    } else if (a.Status == kApptFinished && a.Result.isEmpty()) {
        if (line.isEmpty() || statusRank(line) >= statusRank(kSelected)) {
            f.selectDone << a.ID;
        } else {
            f.selectReopen << a.ID;
        }
    }
}

void judgeShoot(apptFix& f, const db::StoredAppointment& a, const QString& line,
                const QString& order, const QDateTime& now) {
    if (a.Status != kApptBooked) return;
    if (shouldArchiveStaleAppt(kShoot, a.Date, order, now)) {
        f.finish.push_back({finishTime(a.Date, a.TimeText), a.ID});
    } else if (a.Result.isEmpty()) {
        return;
    } else if (shootPassedStatus().contains(line)) {
        f.finish.push_back({finishTime(a.Date, a.TimeText), a.ID});
    } else {
        f.clearResult << a.ID;
    }
}

}  // namespace

const QSet<QString>& shootPassedStatus() {
    static const QSet<QString> set{
        QStringLiteral("shot_unselected"),   QStringLiteral("pending_select"),
        QStringLiteral("unfinished_select"), QStringLiteral("selected"),
        QStringLiteral("pending_pickup"),    QStringLiteral("unfinished_pickup"),
        QStringLiteral("completed"),
    };
    return set;
}

int apptFix::total() const {
    return int(finish.size() + clearResult.size() + clearTime.size() + selectDone.size() +
               selectReopen.size() + selectHide.size() + reopenFuture.size());
}

QString apptFix::summary() const {
    return core::gofmt(
        "档期 %d（置完成 %d / 清结果状态 %d / 清 00:00 时刻 %d / 选片补结果 %d / 选片退回待办 "
        "%d / 未拍摄选片隐藏 %d / 未来档期退回待办 %d）",
        total(), finish.size(), clearResult.size(), clearTime.size(), selectDone.size(),
        selectReopen.size(), selectHide.size(), reopenFuture.size());
}

bool isFutureDate(const QString& dateStr, const QDateTime& now) {
    return !dateStr.isEmpty() && dateStr > dateText(now.toLocalTime().date());
}

bool isStaleDateAt(const QString& dateStr, const QDateTime& now) {
    return !dateStr.isEmpty() && dateStr <= dateText(now.toLocalTime().date().addDays(-30));
}

bool shouldArchiveStaleAppt(const QString& rtype, const QString& dateStr,
                            const QString& orderStatus, const QDateTime& now) {
    if (!isStaleDateAt(dateStr, now)) return false;
    if (rtype == kShoot) return shootPassedStatus().contains(orderStatus);
    if (rtype == kSelect) return statusRank(orderStatus) >= statusRank(kSelected);
    return false;
}

bool beforeSeven(const QString& txt) {
    const auto hm = clockText(txt);
    return hm && hm->hour < 7;
}

apptFix judgeApptFix(const std::vector<db::StoredAppointment>& appts,
                     const QHash<qint64, QString>& newLine, const QString& newOrder,
                     const core::Clock& clock) {
    // One moment for the whole judgement, so the day cannot change half-way.
    const QDateTime now = clock();
    apptFix f;
    for (const db::StoredAppointment& a : appts) {
        if (beforeSeven(a.TimeText)) f.clearTime << a.ID;
        if (isFutureDate(a.Date, now) && a.Status == kApptFinished) {
            f.reopenFuture << a.ID;
            continue;
        }
        const QString line = raised(a.LineStatus, newLine.value(a.LineID));
        const QString order = raised(a.OrderStatus, newOrder);
        if (a.Type == kSelect) {
            judgeSelect(f, a, line, order, now);
        } else if (a.Type == kShoot) {
            judgeShoot(f, a, line, order, now);
        }
    }
    return f;
}

core::Status execApptFix(db::Tx& tx, const apptFix& f) {
    // The driver's error passes up unchanged: the caller names the step.
    const auto unchanged = [](const auto&, const core::Error& e) { return e; };
    const auto byID = [&](const QString& sql, const QList<qint64>& ids) {
        return db::execEach(
            tx, sql, ids, [](qint64 id) { return db::Params{db::idArg(id)}; }, unchanged);
    };
    VTRY(db::execEach(
        tx, kFinishSql, f.finish,
        [](const finishEntry& e) {
            return db::Params{e.at, db::idArg(e.id)};
        },
        unchanged));
    VTRY(byID(kClearResultSql, f.clearResult));
    VTRY(byID(kClearTimeSql, f.clearTime));
    VTRY(byID(kSelectDoneSql, f.selectDone));
    VTRY(byID(kReopenSql, f.selectReopen));
    VTRY(byID(kHideSql, f.selectHide));
    VTRY(byID(kReopenSql, f.reopenFuture));
    return {};
}

db::StoredAppointment asStored(const appointmentRow& a, const QString& lineStatus,
                               const QString& orderStatus) {
    db::StoredAppointment s;
    s.ID = a.id;
    s.Type = a.type;
    s.Status = a.status;
    s.Result = a.result;
    s.TimeText = a.timeText.value_or(QString());
    s.Date = a.date;
    s.LineID = a.lineID;
    s.LineStatus = lineStatus;
    s.OrderStatus = orderStatus;
    s.Progress = a.progress;
    return s;
}

void settleAppointments(syncPlan& p, const core::Clock& clock) {
    if (p.OrderStatus == kRefunded) return;
    // The statuses as the order and its lines are written (plan_writer).
    QHash<qint64, QString> lineStatus;
    for (const lineRow& l : p.Lines) lineStatus.insert(l.id, l.status);
    for (const lineUpdateRow& u : p.LineUpd) lineStatus.insert(u.lineID, u.status);
    const QString orderStatus = p.OrderUpd ? p.OrderUpd->status : p.OrderStatus;
    QHash<qint64, appointmentRow*> byID;
    for (appointmentRow& a : p.Appts) byID.insert(a.id, &a);
    const auto reopen = [](appointmentRow& a) {
        a.status = kApptBooked;
        a.finishedTime.clear();
        a.result.clear();
        a.progress = kApptPending;
    };

    // One correction can call for another on the next sync (a finished select
    // dated tomorrow is reopened, then canceled while its order is not shot):
    // judged again until nothing is left, as the syncs after would judge it.
    for (int pass = 0; pass < 4; ++pass) {
        std::vector<db::StoredAppointment> planned;
        for (const appointmentRow& a : p.Appts) {
            planned.push_back(asStored(a, lineStatus.value(a.lineID), orderStatus));
        }
        const apptFix f = judgeApptFix(planned, {}, {}, clock);
        if (f.total() == 0) return;
        // execApptFix's changes, in its order.
        for (const finishEntry& e : f.finish) {
            appointmentRow& a = *byID.value(e.id);
            a.status = kApptFinished;
            a.progress = kApptFinished;
            if (a.finishedTime.isEmpty() && !e.at.isNull()) a.finishedTime = e.at.toString();
            a.result.clear();
        }
        for (const qint64 id : f.clearResult) byID.value(id)->result.clear();
        for (const qint64 id : f.clearTime) byID.value(id)->timeText.reset();
        for (const qint64 id : f.selectDone) {
            byID.value(id)->result = kSelected;
            byID.value(id)->progress = kApptFinished;
        }
        for (const qint64 id : f.selectReopen) reopen(*byID.value(id));
        for (const qint64 id : f.selectHide) byID.value(id)->status = kApptCanceled;
        for (const qint64 id : f.reopenFuture) reopen(*byID.value(id));
    }
}

}  // namespace velmora::erpsync
