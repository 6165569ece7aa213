#include "erpsync/orders/appointment_fix.h"

#include "core/gofmt.h"
#include "erpsync/common/mapping.h"

#include <QRegularExpression>

#include <optional>

namespace velmora::erpsync {
namespace {

const QString kBooked = QStringLiteral("booked");
const QString kFinished = QStringLiteral("finished");
const QString kShoot = QStringLiteral("shoot");
const QString kSelect = QStringLiteral("select");

const QString kScanSql = QStringLiteral(
    "SELECT a.id, COALESCE(a.reservation_type,''), COALESCE(a.appointment_status,''), "
    "COALESCE(a.result_order_status,''), COALESCE(a.appointment_time_text,''), "
    "COALESCE(DATE_FORMAT(a.appointment_date,'%Y-%m-%d'),''), COALESCE(a.order_line_id,0), "
    "COALESCE(l.order_status,''), COALESCE(o.order_status,''), "
    "COALESCE(a.shoot_progress_status,'') "
    "FROM biz_schedule_appointment a "
    "LEFT JOIN biz_order_line l ON l.id = a.order_line_id "
    "LEFT JOIN biz_order o ON o.id = a.order_id "
    "WHERE a.tenant_id=? AND a.order_id=? AND a.calendar_type='store'");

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

struct storedAppt {
    qint64 id = 0;
    QString type;
    QString status;
    QString result;
    QString timeText;
    QString date;
    qint64 lineID = 0;
    QString lineStatus;
    QString orderStatus;
    QString progress;
};

core::Result<storedAppt> apptAt(const QVariantList& row) {
    storedAppt a;
    VTRY_ASSIGN(a.id, db::int64At(row, 0));
    VTRY_ASSIGN(a.type, db::textAt(row, 1));
    VTRY_ASSIGN(a.status, db::textAt(row, 2));
    VTRY_ASSIGN(a.result, db::textAt(row, 3));
    VTRY_ASSIGN(a.timeText, db::textAt(row, 4));
    VTRY_ASSIGN(a.date, db::textAt(row, 5));
    VTRY_ASSIGN(a.lineID, db::int64At(row, 6));
    VTRY_ASSIGN(a.lineStatus, db::textAt(row, 7));
    VTRY_ASSIGN(a.orderStatus, db::textAt(row, 8));
    VTRY_ASSIGN(a.progress, db::textAt(row, 9));
    return a;
}

QString raised(const QString& current, const QString& derived) {
    return statusRank(derived) > statusRank(current) ? derived : current;
}

void judgeSelect(apptFix& f, const storedAppt& a, const QString& line, const QString& order,
                 const QDateTime& now) {
    const bool booked = a.status == kBooked;
    if (booked && (order == kRegistered || order == kShooting) && isFutureDate(a.date, now)) {
        f.selectHide << a.id;
    } else if (booked && shouldArchiveStaleAppt(kSelect, a.date, order, now)) {
        // selectDone leaves the appointment booked: once it carries what
        // selectDone writes, correcting it again would change nothing.
        if (a.result != kSelected || a.progress != kFinished) f.selectDone << a.id;
    } else if (a.status == kFinished && a.result.isEmpty()) {
        if (line.isEmpty() || statusRank(line) >= statusRank(kSelected)) {
            f.selectDone << a.id;
        } else {
            f.selectReopen << a.id;
        }
    }
}

void judgeShoot(apptFix& f, const storedAppt& a, const QString& line, const QString& order,
                const QDateTime& now) {
    if (a.status != kBooked) return;
    if (shouldArchiveStaleAppt(kShoot, a.date, order, now)) {
        f.finish.push_back({finishTime(a.date, a.timeText), a.id});
    } else if (a.result.isEmpty()) {
        return;
    } else if (shootPassedStatus().contains(line)) {
        f.finish.push_back({finishTime(a.date, a.timeText), a.id});
    } else {
        f.clearResult << a.id;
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

core::Result<apptFix> scanApptFix(db::Pool& conn, qint64 tenant, qint64 orderID,
                                  const QHash<qint64, QString>& newLine, const QString& newOrder,
                                  const core::Clock& clock) {
    VTRY_ASSIGN(const db::ResultSet rs,
                conn.query(kScanSql, {qlonglong(tenant), qlonglong(orderID)}));
    // One moment for the whole scan, so the day cannot change half-way.
    const QDateTime now = clock();
    apptFix f;
    for (const QVariantList& row : rs.rows) {
        VTRY_ASSIGN(const storedAppt a, apptAt(row));
        if (beforeSeven(a.timeText)) f.clearTime << a.id;
        if (isFutureDate(a.date, now) && a.status == kFinished) {
            f.reopenFuture << a.id;
            continue;
        }
        const QString line = raised(a.lineStatus, newLine.value(a.lineID));
        const QString order = raised(a.orderStatus, newOrder);
        if (a.type == kSelect) {
            judgeSelect(f, a, line, order, now);
        } else if (a.type == kShoot) {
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

}  // namespace velmora::erpsync
