#include "erpsync/common/mapping.h"

#include "core/gofmt.h"
#include "core/money.h"
#include "core/text.h"
#include "db/pool.h"

namespace velmora::erpsync {

using core::trimSpace;

const core::Error errTimeParse = core::Error::sentinel(QStringLiteral("时间解析失败"));

// ---- tables ----

const QHash<QString, int>& orderRank() {
    static const QHash<QString, int> table{
        {QStringLiteral("registered"), 10},        {QStringLiteral("pending_dress"), 12},
        {QStringLiteral("dress_finished"), 18},    {QStringLiteral("shooting"), 20},
        {QStringLiteral("unfinished_shoot"), 30},  {QStringLiteral("reshoot"), 40},
        {QStringLiteral("shot_unselected"), 50},   {QStringLiteral("pending_select"), 60},
        {QStringLiteral("unfinished_select"), 70}, {QStringLiteral("selected"), 80},
        {QStringLiteral("pending_pickup"), 110},   {QStringLiteral("unfinished_pickup"), 120},
        {QStringLiteral("completed"), 130},        {QStringLiteral("refunded"), 900},
    };
    return table;
}

const QHash<QChar, int>& cnDigits() {
    static const QHash<QChar, int> table{
        {QChar(u'零'), 0}, {QChar(u'一'), 1}, {QChar(u'二'), 2}, {QChar(u'两'), 2},
        {QChar(u'三'), 3}, {QChar(u'四'), 4}, {QChar(u'五'), 5}, {QChar(u'六'), 6},
        {QChar(u'七'), 7}, {QChar(u'八'), 8}, {QChar(u'九'), 9},
    };
    return table;
}

int statusRank(const QString& status) {
    return orderRank().value(status, 0);
}

QString orderStatusOfLines(const QStringList& lineStatuses) {
    bool allCompleted = !lineStatuses.isEmpty();
    QString best;
    for (const QString& status : lineStatuses) {
        // A finished line still counts, one rank below completed: finishing a
        // line must never lower its order.
        const QString counted = status == kCompleted ? kUnfinishedPickup : status;
        if (status != kCompleted) allCompleted = false;
        if (orderRank().contains(counted) &&
            (best.isEmpty() || statusRank(counted) > statusRank(best)))
            best = counted;
    }
    return allCompleted ? kCompleted : best;
}

const QList<stepDef>& scheduleSteps() {
    static const QList<stepDef> steps{
        {QStringLiteral("register"), QStringLiteral("登记"), 1},
        {QStringLiteral("dress"), QStringLiteral("选衣"), 2},
        {QStringLiteral("shoot"), QStringLiteral("拍照"), 3},
        {QStringLiteral("select"), QStringLiteral("选片"), 4},
        {QStringLiteral("digital"), QStringLiteral("数码处理"), 5},
        {QStringLiteral("pickup"), QStringLiteral("取件"), 6},
    };
    return steps;
}

const QStringList& upfrontCats() {
    static const QStringList cats{QStringLiteral("全款"), QStringLiteral("预约收款"),
                                  QStringLiteral("预约补款")};
    return cats;
}

const QTimeZone& cst() {
    static const QTimeZone zone(QByteArrayLiteral("CST"), 8 * 3600, QStringLiteral("CST"),
                                QStringLiteral("CST"));
    return zone;
}

// All numeric, of the shapes readNumeric reads.
const QStringList& dateLayouts() {
    static const QStringList layouts{
        QStringLiteral("yyyy-MM-dd HH:mm:ss"),
        QStringLiteral("yyyy-MM-dd HH:mm"),
        QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"),
        QStringLiteral("yyyy-MM-dd'T'HH:mm"),
        QStringLiteral("yyyy-MM-dd"),
    };
    return layouts;
}

// ---- regular expressions ----
// Blanks are the ASCII ones only and digits ASCII only: the legacy screens
// wrote these texts, and a full-width blank or digit there is part of a name,
// not a separator or a number; \A and \z anchor the whole text (PCRE's $ would also match
// before a final line feed).

const QRegularExpression& rePhotoModify() {
    static const QRegularExpression re(
        QStringLiteral(R"re(修改为日期([^ \t\n\f\r]+(?: [^ \t\n\f\r]+)?))re"));
    return re;
}

const QRegularExpression& rePhotoTime() {
    static const QRegularExpression re(
        QStringLiteral(R"re(拍摄时间：([^ \t\n\f\r]+(?: [^ \t\n\f\r]+)?))re"));
    return re;
}

const QRegularExpression& reSelectTime() {
    static const QRegularExpression re(
        QStringLiteral(R"re(选片时间：([^ \t\n\f\r]+(?: [^ \t\n\f\r]+)?))re"));
    return re;
}

const QRegularExpression& reSelectStaff() {
    static const QRegularExpression re(QStringLiteral(R"re(选片师：([^ \t\n\f\r]+))re"));
    return re;
}

const QRegularExpression& reViceSeq() {
    static const QRegularExpression re(QStringLiteral(R"re(\A(.+)_([0-9]+)\z)re"));
    return re;
}

const QRegularExpression& reViceSuffix() {
    static const QRegularExpression re(QStringLiteral(R"re(_([0-9]+)\z)re"));
    return re;
}

const QRegularExpression& reCustSplit() {
    static const QRegularExpression re(QStringLiteral(R"re([,，、;；])re"));
    return re;
}

const QRegularExpression& reSnapDate() {
    static const QRegularExpression re(
        QStringLiteral(R"re(([0-9]{4})[-/年.]([0-9]{1,2})[-/月.]([0-9]{1,2}))re"));
    return re;
}

const QRegularExpression& reClock() {
    static const QRegularExpression re(
        QStringLiteral(R"re((?:\A|[^0-9])([01]?[0-9]|2[0-3])[:：]([0-5][0-9]))re"));
    return re;
}

const QRegularExpression& rePeriodDot() {
    static const QRegularExpression re(QStringLiteral(
        R"re((上午|下午|中午|晚上|凌晨|早上|傍晚|夜间)[ \t\n\f\r]*([0-9]{1,2})[ \t\n\f\r]*[.．][ \t\n\f\r]*([0-9]{1,2}))re"));
    return re;
}

const QRegularExpression& reCNClock() {
    static const QRegularExpression re(QStringLiteral(
        R"re((上午|下午|中午|晚上|凌晨|早上|傍晚|夜间)?[ \t\n\f\r]*([0-9]{1,2}|[零一二两三四五六七八九十]{1,3})[ \t\n\f\r]*[点时時][ \t\n\f\r]*(?:([0-9]{1,2})[ \t\n\f\r]*分?|\.([0-9]{1,2}))?)re"));
    return re;
}

// ---- payment and person values ----

PayMethod mapPayMethod(const QString& label) {
    static const QHash<QString, QString> table{
        {QString(), QStringLiteral("scan_pay")},
        {QStringLiteral("微信"), QStringLiteral("wechat")},
        {QStringLiteral("支付宝"), QStringLiteral("alipay")},
        {QStringLiteral("现金"), QStringLiteral("cash")},
        {QStringLiteral("刷卡"), QStringLiteral("bank_card")},
        {QStringLiteral("POS刷卡"), QStringLiteral("bank_card")},
        {QStringLiteral("POS机刷卡"), QStringLiteral("bank_card")},
        {QStringLiteral("银行卡"), QStringLiteral("bank_card")},
        {QStringLiteral("代金券"), QStringLiteral("member_card")},
        {QStringLiteral("储值卡扣款"), QStringLiteral("member_card")},
        {QStringLiteral("Varnel卡扣"), QStringLiteral("member_card")},
        {QStringLiteral("抖音"), QStringLiteral("scan_pay")},
        {QStringLiteral("链接"), QStringLiteral("scan_pay")},
        {QStringLiteral("付蜜糖"), QStringLiteral("scan_pay")},
        {QStringLiteral("Orlin扫码"), QStringLiteral("scan_pay")},
        {QStringLiteral("美团收款"), QStringLiteral("scan_pay")},
    };
    const auto it = table.constFind(trimSpace(label));
    if (it == table.cend()) return {QStringLiteral("scan_pay"), false};
    return {*it, true};
}

QString erpSex(const QString& text) {
    const QString t = trimSpace(text).toLower();
    if (t == u"true") return QStringLiteral("女");
    if (t == u"false") return QStringLiteral("男");
    return {};
}

QString ageSegment(const QString& birth, const QString& orderTime) {
    const auto b = parseDateOnly(birth);
    const auto o = parseDateOnly(orderTime);
    if (!b || !o) return {};
    if (*b > *o) return QStringLiteral("pregnancy");
    const QDate bd = b->date(), od = o->date();
    int months = (od.year() - bd.year()) * 12 + (od.month() - bd.month());
    if (od.day() < bd.day()) --months;
    if (months <= 0) return QStringLiteral("newborn");
    if (months < 2) return QStringLiteral("full_month");
    if (months < 6) return QStringLiteral("hundred_day");
    if (months < 12) return QStringLiteral("half_year");
    return {};
}

// ---- dates and clock times ----

namespace {

// The number of the n ASCII digits at `at`; -1 when one is not a digit.
int digitsAt(const QString& text, qsizetype at, qsizetype n) {
    int v = 0;
    for (qsizetype i = at; i < at + n; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return -1;
        v = v * 10 + (c - u'0');
    }
    return v;
}

enum class quickRead { time, none, askQt };

// `text` in one of the numeric layouts ("yyyy-MM-dd", then " " or "T",
// "HH:mm" and ":ss"), read without Qt's parser, a large part of an order's
// planning. With a four-digit year, the layout writes exactly its shape: a
// text of another shape is none of its texts, one of its shape is the local
// time of its fields. Qt decides what this cannot: other layouts,
// other years, fields that make no such time.
quickRead readNumeric(const QString& text, const QString& layout, QDateTime* out) {
    if (!dateLayouts().contains(layout)) return quickRead::askQt;
    if (text.size() < 5 || digitsAt(text, 0, 4) < 0 || text[4] != u'-') {
        // The year comes first: a digit, or the sign of a negative one.
        const bool yearLike = !text.isEmpty() && (text[0] == u'-' || digitsAt(text, 0, 1) >= 0);
        return yearLike ? quickRead::askQt : quickRead::none;
    }
    const bool withTime = layout.size() > 10;
    const bool withSeconds = layout.endsWith(u"ss");
    const qsizetype size = withSeconds ? 19 : withTime ? 16 : 10;
    if (text.size() != size || text[7] != u'-') return quickRead::none;
    const int year = digitsAt(text, 0, 4), month = digitsAt(text, 5, 2), day = digitsAt(text, 8, 2);
    int hour = 0, minute = 0, second = 0;
    if (withTime) {
        const QChar sep = layout.contains(u'T') ? u'T' : u' ';
        if (text[10] != sep || text[13] != u':' || (withSeconds && text[16] != u':'))
            return quickRead::none;
        hour = digitsAt(text, 11, 2);
        minute = digitsAt(text, 14, 2);
        second = withSeconds ? digitsAt(text, 17, 2) : 0;
    }
    if (month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) return quickRead::none;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (year < 1000 || !date.isValid() || !time.isValid()) return quickRead::askQt;
    const QDateTime t(date, time);
    if (!t.isValid() || t.date() != date || t.time() != time) return quickRead::askQt;
    *out = t;
    return quickRead::time;
}

// `text` read with one Qt layout, strictly: the layout must give the text
// back exactly (Qt alone would accept single-digit fields).
std::optional<QDateTime> parseLayout(const QString& text, const QString& layout) {
    QDateTime quick;
    switch (readNumeric(text, layout, &quick)) {
        case quickRead::time:
            return quick;
        case quickRead::none:
            return std::nullopt;
        case quickRead::askQt:
            break;
    }
    const QDateTime t = QDateTime::fromString(text, layout);
    if (!t.isValid() || t.toString(layout) != text) return std::nullopt;
    return t;
}

// A local wall-clock time from fields that may run past their range: the
// excess carries into the next hour, day or month.
QDateTime localWallClock(int year, int month, int day, int hour, int minute) {
    const QDate first(year, month, 1);
    if (!first.isValid()) return {};
    // Carry on a zone without daylight saving, then read the fields as local.
    const QDateTime utc = QDateTime(first, QTime(0, 0), Qt::UTC)
                              .addDays(day - 1)
                              .addSecs(qint64(hour) * 3600 + qint64(minute) * 60);
    return QDateTime(utc.date(), utc.time(), Qt::LocalTime);
}

}  // namespace

core::Result<QDateTime> parseDateTime(const QString& text) {
    const QString t = trimSpace(text);
    if (!t.isEmpty()) {
        for (const QString& layout : dateLayouts()) {
            if (auto parsed = parseLayout(t, layout)) return *parsed;
        }
    }
    return core::fail(errTimeParse);
}

core::Result<QDateTime> parseDateOnly(const QString& text) {
    const QByteArray bytes = trimSpace(text).toUtf8();
    if (bytes.size() < 10) return core::fail(errTimeParse);
    const QString head = QString::fromUtf8(bytes.left(10));
    if (auto parsed = parseLayout(head, QStringLiteral("yyyy-MM-dd"))) return *parsed;
    return core::fail(core::errorf("日期 %q 无法解析", head));
}

std::optional<int> cnInt(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    static const QRegularExpression decimal(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    if (decimal.match(text).hasMatch()) {
        bool ok = false;
        const int v = text.toInt(&ok);
        if (ok) return v;
    }
    const QHash<QChar, int>& digits = cnDigits();
    const QChar ten(u'十');
    if (text.size() == 1) {
        if (text[0] == ten) return 10;
        const auto it = digits.constFind(text[0]);
        if (it == digits.cend()) return std::nullopt;
        return *it;
    }
    const qsizetype at = text.indexOf(ten);
    if (at < 0) return std::nullopt;
    int tens = 1;
    if (at > 0) {
        const auto it = digits.constFind(text[at - 1]);
        if (it == digits.cend()) return std::nullopt;
        tens = *it;
    }
    if (at == text.size() - 1) return tens * 10;
    const auto it = digits.constFind(text[at + 1]);
    if (it == digits.cend()) return std::nullopt;
    return tens * 10 + *it;
}

int applyPeriod(const QString& period, int hour) {
    if (period == u"上午" || period == u"凌晨" || period == u"早上") return hour == 12 ? 0 : hour;
    if (period == u"下午" || period == u"晚上" || period == u"傍晚" || period == u"夜间") {
        return hour < 12 ? hour + 12 : hour;
    }
    if (period == u"中午") return hour < 12 ? 12 : hour;
    return hour;
}

std::optional<HourMinute> clockIn(const QString& text) {
    if (const auto m = reClock().match(text); m.hasMatch()) {
        return HourMinute{m.captured(1).toInt(), m.captured(2).toInt()};
    }
    if (const auto m = rePeriodDot().match(text); m.hasMatch()) {
        return HourMinute{applyPeriod(m.captured(1), m.captured(2).toInt()), m.captured(3).toInt()};
    }
    if (const auto m = reCNClock().match(text); m.hasMatch()) {
        const auto hour = cnInt(trimSpace(m.captured(2)));
        if (!hour) return std::nullopt;
        int minute = 0;
        if (!m.captured(3).isEmpty()) {
            minute = m.captured(3).toInt();
        } else if (!m.captured(4).isEmpty()) {
            minute = m.captured(4).toInt();
        }
        return HourMinute{applyPeriod(m.captured(1), *hour), minute};
    }
    return std::nullopt;
}

SnapTime snapDateTime(const QString& text) {
    const QString t = trimSpace(text);
    if (t.isEmpty()) return {};
    if (auto whole = parseDateTime(t)) return {*whole, t.toUtf8().size() > 10};
    const auto m = reSnapDate().match(t);
    if (!m.hasMatch()) return {};
    const int year = m.captured(1).toInt();
    const int month = m.captured(2).toInt();
    const int day = m.captured(3).toInt();
    if (month < 1 || month > 12 || day < 1 || day > 31) return {};
    const auto clock = clockIn(t.mid(m.capturedEnd(0)));
    if (!clock) return {localWallClock(year, month, day, 0, 0), false};
    const QDateTime at = localWallClock(year, month, day, clock->hour, clock->minute);
    return {at, at.isValid()};
}

std::optional<QString> timeText(const QDateTime& t) {
    if (!t.isValid() || t.time().hour() < 7) return std::nullopt;
    return t.toString(QStringLiteral("HH:mm"));
}

QDateTime parsePhotoSlot(const QString& data) {
    auto m = rePhotoModify().match(data);
    if (!m.hasMatch()) m = rePhotoTime().match(data);
    if (!m.hasMatch()) return {};
    return snapDateTime(m.captured(1)).time;
}

SelectSlot parseSelectSlot(const QString& data) {
    return {reSelectTime().match(data).captured(1), reSelectStaff().match(data).captured(1)};
}

// ---- numbers ----

std::optional<qint64> intChecked(const QString& text) {
    QString s = trimSpace(text);
    if (s.isEmpty()) return 0;
    const bool negative = s.startsWith(u'-');
    if (negative) s.remove(0, 1);
    if (const qsizetype dot = s.indexOf(u'.'); dot >= 0) {
        for (qsizetype i = dot + 1; i < s.size(); ++i) {
            if (s[i] != u'0') return std::nullopt;
        }
        s.truncate(dot);
    }
    if (s.isEmpty()) return std::nullopt;  // a sign or a dot alone
    const auto v = core::digitsValue(s);
    if (!v) return std::nullopt;
    return negative ? -*v : *v;
}

qint64 intVal(const Row& row, const QString& col) {
    return intChecked(str(row, col)).value_or(0);
}

qint64 statusVal(const Row& row, const QString& col) {
    static const QStringList yes{QStringLiteral("Y"), QStringLiteral("OK"), QStringLiteral("YES"),
                                 QStringLiteral("是"), QStringLiteral("TRUE")};
    if (yes.contains(str(row, col).toUpper())) return 1;
    return intVal(row, col);
}

// ---- small helpers ----

QString str(const Row& row, const QString& col) {
    return trimSpace(row.value(col));
}

QString strDef(const Row& row, const QString& col, const QString& def) {
    const QString s = str(row, col);
    return s.isEmpty() ? def : s;
}

QString dateOnly(const Row& row, const QString& col) {
    const QByteArray bytes = str(row, col).toUtf8();
    return bytes.size() >= 10 ? QString::fromUtf8(bytes.left(10)) : QString();
}

QVariant nullStr(const QString& text) {
    return text.isEmpty() ? db::Null : QVariant(text);
}

QString firstNonEmpty(std::initializer_list<QString> texts) {
    for (const QString& t : texts) {
        if (!t.isEmpty()) return t;
    }
    return {};
}

QString truncate(const QString& text, qsizetype n) {
    return core::truncateRunes(text, n);
}

}  // namespace velmora::erpsync
