#pragma once
// Conversion of legacy column texts into Tavik values, and the read-only tables
// the order, status and appointment code share. Everything here is pure and
// built once (function-local statics), so it is safe from any thread.
//
// Money is qint64 micro-units (core/money.h).
//
// Times carry their zone. The date parsers read texts in the machine's local
// zone. "The zero time" (nothing found) is a null QDateTime.

#include "core/error.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QVariant>

#include <initializer_list>
#include <optional>

namespace velmora::erpsync {

// One legacy row: column name → text as the server gave it. A NULL column is
// absent, and an absent column reads as the empty text.
using Row = QHash<QString, QString>;
using Rows = QList<Row>;

// ---- tables ----

// The progress statuses the sync writes.
inline const QString kRegistered = QStringLiteral("registered");
inline const QString kShooting = QStringLiteral("shooting");
inline const QString kShotUnselected = QStringLiteral("shot_unselected");
inline const QString kPendingSelect = QStringLiteral("pending_select");
inline const QString kSelected = QStringLiteral("selected");
inline const QString kPendingPickup = QStringLiteral("pending_pickup");
inline const QString kUnfinishedPickup = QStringLiteral("unfinished_pickup");
inline const QString kCompleted = QStringLiteral("completed");
inline const QString kRefunded = QStringLiteral("refunded");

// Status code → rank; a status not in the table ranks 0 (use value(s, 0)).
const QHash<QString, int>& orderRank();
// The rank of a line or order status; 0 for an unknown one.
int statusRank(const QString& status);
// An order's status from its lines' statuses: "completed" when there are
// lines and all are completed; otherwise the highest-ranked known status over
// all lines, a completed line counting as "unfinished_pickup" (so a line that
// finishes never lowers its order), empty when none is known.
QString orderStatusOfLines(const QStringList& lineStatuses);
// The Chinese numerals 零 to 九 (两 too) → digit; 十 is handled by cnInt.
const QHash<QChar, int>& cnDigits();

struct stepDef {
    QString code;
    QString name;
    int seq = 0;
};
// The six steps of every order line's schedule, in order.
const QList<stepDef>& scheduleSteps();

// Legacy payment categories whose amounts count as paid up front.
const QStringList& upfrontCats();

// A fixed zone "CST", eight hours east of UTC, whatever the machine's zone.
const QTimeZone& cst();

// The layouts parseDateTime tries, in order (Qt date-time formats).
const QStringList& dateLayouts();

// The one error of the date parsers.
extern const core::Error errTimeParse;

// ---- regular expressions (compiled once) ----

const QRegularExpression& rePhotoModify();  // shoot date after a rescheduling note
const QRegularExpression& rePhotoTime();    // shoot time of an arrangement snapshot
const QRegularExpression& reSelectTime();   // selection time of an arrangement snapshot
const QRegularExpression& reSelectStaff();  // selector's name
const QRegularExpression& reViceSeq();      // vice number → base, round digits
const QRegularExpression& reViceSuffix();   // round digits at the end of a vice number
const QRegularExpression& reCustSplit();    // separators of a list of names
const QRegularExpression& reSnapDate();     // year-month-day with - / . or 年月
const QRegularExpression& reClock();        // hh:mm with a half- or full-width colon
const QRegularExpression& rePeriodDot();    // period word, hours . minutes
const QRegularExpression& reCNClock();      // hours in digits or Chinese with 点/时/時

// ---- payment and person values ----

struct PayMethod {
    QString code;
    bool known = false;
};
// The trimmed label compared exactly; unknown labels map to scan_pay.
PayMethod mapPayMethod(const QString& label);

// "true" → 女, "false" → 男 (any case, trimmed), anything else "".
QString erpSex(const QString& text);

// The child's age segment on the order date, or "".
QString ageSegment(const QString& birth, const QString& orderTime);

// ---- dates and clock times ----

core::Result<QDateTime> parseDateTime(const QString& text);
core::Result<QDateTime> parseDateOnly(const QString& text);

// A small integer in digits or Chinese numerals (十, 十二, 二十, 两十五 …).
std::optional<int> cnInt(const QString& text);

struct HourMinute {
    int hour = 0;
    int minute = 0;
};
// The first clock time anywhere in a free text. Hours and minutes of the
// period and Chinese forms are not range-checked (up to 99 and more).
std::optional<HourMinute> clockIn(const QString& text);
// The hour after a period word such as 下午 or 凌晨.
int applyPeriod(const QString& period, int hour);

struct SnapTime {
    QDateTime time;  // null: no date found
    bool hasClock = false;
};
// A date with an optional clock time in a free text; hours, minutes and days
// beyond their range carry over.
SnapTime snapDateTime(const QString& text);

// "HH:mm" of the time in its own zone from 07:00 on; nullopt (NULL) before.
std::optional<QString> timeText(const QDateTime& t);

// The planned shoot time of an arrangement snapshot, or a null time.
QDateTime parsePhotoSlot(const QString& data);

struct SelectSlot {
    QString time;   // raw, unparsed; empty when the marker is absent
    QString staff;  // empty when the marker is absent
};
SelectSlot parseSelectSlot(const QString& data);

// ---- numbers ----

// The integer of a legacy text ("12", "12.000", "-3"; empty is 0); nullopt
// for anything else, including values too large for 64 bits.
std::optional<qint64> intChecked(const QString& text);
// intChecked of the trimmed column, 0 when it does not parse.
qint64 intVal(const Row& row, const QString& col);
// 1 for the yes texts (Y, OK, YES, 是, TRUE in any case), else intVal.
qint64 statusVal(const Row& row, const QString& col);

// ---- small helpers ----

QString str(const Row& row, const QString& col);  // trimmed, "" when absent
QString strDef(const Row& row, const QString& col, const QString& def);
// The first ten bytes of the trimmed column when it has that many, else "".
QString dateOnly(const Row& row, const QString& col);
QVariant nullStr(const QString& text);  // SQL NULL for ""
QString firstNonEmpty(std::initializer_list<QString> texts);
// At most n code points, no marker.
QString truncate(const QString& text, qsizetype n);

}  // namespace velmora::erpsync
