#include "erpsync/common/mapping.h"

#include "db/pool.h"

#include <gtest/gtest.h>

#include <limits>

// Suites named MappingDate* run twice: under TZ=Asia/Shanghai and TZ=UTC.

namespace velmora::erpsync {
namespace {

QString fmt(const QDateTime& t) {
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

TEST(Mapping, CnInt) {
    const struct {
        const char* text;
        std::optional<int> want;
    } cases[] = {
        {"十", 10},
        {"十二", 12},
        {"二十", 20},
        {"两十五", 25},
        {"九十九", 99},
        {"二十三四", 23},
        {"三", 3},
        {"零", 0},
        {"两", 2},
        {"12", 12},
        {"-3", -3},
        {"+4", 4},
        {"", std::nullopt},
        {"百", std::nullopt},
        {"三四", std::nullopt},
        {"十百", std::nullopt},
        {"百十", std::nullopt},
        {"a十", std::nullopt},
        {"1二", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(cnInt(QString::fromUtf8(c.text)), c.want);
    }
}

TEST(Mapping, ClockIn) {
    const struct {
        const char* text;
        int hour;  // -1: no clock time
        int minute;
    } cases[] = {
        {"下午3:30", 3, 30},  // a period word before hh:mm is not applied
        {"14：05", 14, 5},
        {"约23:59到", 23, 59},
        {"24:00", -1, 0},
        {"123:45", -1, 0},
        {"晚上 8.75", 20, 75},  // no range check in the period forms
        {"上午 9．05", 9, 5},
        {"凌晨12点", 0, 0},
        {"上午12点", 0, 0},
        {"十点", 10, 0},
        {"3点半", 3, 0},  // 半 is not read
        {"中午1点", 12, 0},
        {"中午12点", 12, 0},
        {"下午3点15分", 15, 15},
        {"晚上7点.30", 19, 30},
        {"傍晚六时", 18, 0},
        {"夜间 11 時 5", 23, 5},
        {"下午3点 10:30", 10, 30},  // hh:mm anywhere wins over the earlier 3点
        {"下午两点 晚上 8.10", 20, 10},
        {"没有时间", -1, 0},
        {"", -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = clockIn(QString::fromUtf8(c.text));
        if (c.hour < 0) {
            EXPECT_FALSE(got.has_value());
            continue;
        }
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->hour, c.hour);
        EXPECT_EQ(got->minute, c.minute);
    }
}

TEST(Mapping, ApplyPeriod) {
    const struct {
        const char* period;
        int hour;
        int want;
    } cases[] = {
        {"上午", 12, 0},  {"凌晨", 12, 0},  {"早上", 7, 7},  {"下午", 3, 15},  {"晚上", 12, 12},
        {"傍晚", 11, 23}, {"夜间", 13, 13}, {"中午", 1, 12}, {"中午", 13, 13}, {"", 5, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.period);
        EXPECT_EQ(applyPeriod(QString::fromUtf8(c.period), c.hour), c.want);
    }
}

TEST(MappingDates, ParseDateTime) {
    const struct {
        const char* text;
        const char* want;  // nullptr: errTimeParse
    } cases[] = {
        {"2023-05-29 10:00:01", "2023-05-29 10:00:01"},
        {"2023-05-29 10:00", "2023-05-29 10:00:00"},
        {"2023-05-29T10:00:01", "2023-05-29 10:00:01"},
        {"2023-05-29T10:00", "2023-05-29 10:00:00"},
        {"2023-05-29", "2023-05-29 00:00:00"},
        {" 2023-05-29 08:30:00\u3000", "2023-05-29 08:30:00"},
        {"2023/05/29", nullptr},
        {"2023-5-29", nullptr},
        {"2023-05-29 9:00", nullptr},
        {"2023-05-29 25:00", nullptr},
        {"2023-02-30", nullptr},
        {"2023-05-29 10:00:00.123", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = parseDateTime(QString::fromUtf8(c.text));
        if (!c.want) {
            ASSERT_FALSE(got.has_value());
            EXPECT_TRUE(core::isError(got.error(), errTimeParse));
            EXPECT_EQ(got.error().text(), QStringLiteral("时间解析失败"));
            continue;
        }
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(fmt(*got), QString::fromUtf8(c.want));
        EXPECT_EQ(got->timeSpec(), Qt::LocalTime);  // the machine's zone, not UTC
    }
}

// The numeric layouts are read without Qt's parser; every text must come out
// as Qt's strict reading of the first layout that gives it back, also around
// the zone's old daylight-saving changes (the tests run in Asia/Shanghai, which
// moved its clocks in 1986 to 1991) and for years Qt writes otherwise.
TEST(MappingDates, ParseDateTimeReadsAsQtDoes) {
    const auto qtReading = [](const QString& text) -> std::optional<QDateTime> {
        for (const QString& layout : dateLayouts()) {
            const QDateTime t = QDateTime::fromString(text, layout);
            if (t.isValid() && t.toString(layout) == text) return t;
        }
        return std::nullopt;
    };
    const char* texts[] = {
        "2023-05-29 10:00:01", "2024-02-29 23:59:59", "2023-05-29T10:00", "2023-05-29",
        "1988-04-17 02:30:00", "1988-04-17 01:59:59", "1988-04-17 02:00", "1988-09-11 01:30:00",
        "1988-09-11 00:30:00", "1991-09-15 01:59:59", "0999-01-01",       "1000-01-01 00:00",
        "-0001-01-01",         "10000-01-01",         "2023-13-01",       "2023-05-29 24:00:00",
        "2023-05-29 23:60",    "2023-05-29x10:00",    "2023-05-2910:00",  "2023-05-29 10:00:0",
        "+2023-05-29",         "２０２３-05-29",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const QString t = QString::fromUtf8(text);
        const std::optional<QDateTime> want = qtReading(t);
        const auto got = parseDateTime(t);
        ASSERT_EQ(got.has_value(), want.has_value());
        if (!want) continue;
        EXPECT_EQ(got->date(), want->date());
        EXPECT_EQ(got->time(), want->time());
        EXPECT_EQ(got->toMSecsSinceEpoch(), want->toMSecsSinceEpoch());
        EXPECT_EQ(got->timeSpec(), want->timeSpec());
    }
}

TEST(MappingDates, ParseDateOnly) {
    const auto day = parseDateOnly(QStringLiteral(" 2023-05-29 10:11:12"));
    ASSERT_TRUE(day.has_value());
    EXPECT_EQ(fmt(*day), QStringLiteral("2023-05-29 00:00:00"));
    EXPECT_EQ(day->timeSpec(), Qt::LocalTime);

    const auto shortText = parseDateOnly(QStringLiteral("2023-05-2"));
    ASSERT_FALSE(shortText.has_value());
    EXPECT_TRUE(core::isError(shortText.error(), errTimeParse));

    // A ten-byte head that is no date fails with the parser's own error.
    const auto bad = parseDateOnly(QStringLiteral("2023-13-01 10:00"));
    ASSERT_FALSE(bad.has_value());
    EXPECT_FALSE(core::isError(bad.error(), errTimeParse));
    EXPECT_TRUE(bad.error().text().contains(QStringLiteral("2023-13-01")));
}

TEST(MappingDates, AgeSegment) {
    const struct {
        const char* birth;
        const char* order;
        const char* want;
    } cases[] = {
        {"2023-01-31", "2023-03-15 10:00:00", "full_month"},  // one whole month
        {"2023-03-15", "2023-03-15 10:00:00", "newborn"},
        {"2023-01-15", "2023-02-14", "newborn"},
        {"2023-01-15", "2023-02-15", "full_month"},
        {"2023-01-01", "2023-03-01", "hundred_day"},
        {"2023-01-01", "2023-06-30", "hundred_day"},
        {"2023-01-01", "2023-07-01", "half_year"},
        {"2022-01-02", "2023-01-01", "half_year"},
        {"2022-01-01", "2023-01-01", ""},
        {"2023-06-01", "2023-05-01", "pregnancy"},
        {"abc", "2023-05-01", ""},
        {"2023-01-01", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.birth) + " / " + c.order);
        EXPECT_EQ(ageSegment(QString::fromUtf8(c.birth), QString::fromUtf8(c.order)),
                  QString::fromUtf8(c.want));
    }
}

TEST(MappingDates, SnapDateTime) {
    const struct {
        const char* text;
        const char* want;  // nullptr: the zero time
        bool clock;
    } cases[] = {
        {"2023年5月29日下午3点", "2023-05-29 15:00:00", true},
        {"2023-05-29", "2023-05-29 00:00:00", false},
        {"2023-05-29 10:00", "2023-05-29 10:00:00", true},
        {"2023-13-01 10:00", nullptr, false},
        {"2023-05-32 10:00", nullptr, false},
        {"2023/6/31 上午9点", "2023-07-01 09:00:00", true},  // day carries into next month
        {"2023.02.30", "2023-03-02 00:00:00", false},
        {"2023-05-29 晚上 23.75", "2023-05-30 00:15:00", true},  // minutes carry into the day
        {"2023-05-31 夜间11点70分", "2023-06-01 00:10:00", true},
        {"2023-12-31 下午99点", "2024-01-04 03:00:00", true},
        {"日期 2023-05-29 下午3点 10:30", "2023-05-29 10:30:00", true},
        {"2023-05-29 随时", "2023-05-29 00:00:00", false},
        {"备注：无", nullptr, false},
        {"  ", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const SnapTime got = snapDateTime(QString::fromUtf8(c.text));
        EXPECT_EQ(got.hasClock, c.clock);
        if (!c.want) {
            EXPECT_TRUE(got.time.isNull());
            continue;
        }
        ASSERT_TRUE(got.time.isValid());
        EXPECT_EQ(fmt(got.time), QString::fromUtf8(c.want));
        EXPECT_EQ(got.time.timeSpec(), Qt::LocalTime);
    }
}

TEST(MappingDates, TimeText) {
    const QDate day(2023, 5, 29);
    EXPECT_EQ(timeText(QDateTime(day, QTime(6, 59), Qt::LocalTime)), std::nullopt);
    EXPECT_EQ(timeText(QDateTime(day, QTime(7, 0), Qt::LocalTime)), QStringLiteral("07:00"));
    EXPECT_EQ(timeText(QDateTime(day, QTime(0, 0), Qt::LocalTime)), std::nullopt);
    EXPECT_EQ(timeText(QDateTime(day, QTime(23, 59), Qt::LocalTime)), QStringLiteral("23:59"));
    EXPECT_EQ(timeText(QDateTime()), std::nullopt);
    // The hour is read in the time's own zone: 02:00 UTC is 10:00 in CST.
    const QDateTime utc(day, QTime(2, 0), Qt::UTC);
    EXPECT_EQ(timeText(utc), std::nullopt);
    EXPECT_EQ(timeText(utc.toTimeZone(cst())), QStringLiteral("10:00"));
}

TEST(MappingDates, CstIsFixedUtcPlus8) {
    ASSERT_TRUE(cst().isValid());
    EXPECT_EQ(cst().abbreviation(QDateTime::currentDateTimeUtc()), QStringLiteral("CST"));
    // 2023-05-29 02:00:00 UTC, written in CST whatever the machine's zone.
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(1685325600000LL, cst());
    EXPECT_EQ(fmt(t), QStringLiteral("2023-05-29 10:00:00"));
    const QDateTime winter = QDateTime::fromMSecsSinceEpoch(1704067200000LL, cst());  // 2024-01-01Z
    EXPECT_EQ(fmt(winter), QStringLiteral("2024-01-01 08:00:00"));
}

TEST(MappingDates, PhotoSlot) {
    const struct {
        const char* data;
        const char* want;  // nullptr: the zero time
    } cases[] = {
        {"拍摄时间：2023-06-01 09:30 摄影师：李", "2023-06-01 09:30:00"},
        {"拍摄时间：2023-06-01 09:30\n修改为日期2023-06-03 下午2点", "2023-06-03 14:00:00"},
        {"拍摄时间：2023年6月1日", "2023-06-01 00:00:00"},
        {"拍摄时间：待定", nullptr},
        {"修改为日期待定\n拍摄时间：2023-06-01 09:30", nullptr},  // the note decides
        {"无安排", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        const QDateTime got = parsePhotoSlot(QString::fromUtf8(c.data));
        if (!c.want) {
            EXPECT_TRUE(got.isNull());
            continue;
        }
        EXPECT_EQ(fmt(got), QString::fromUtf8(c.want));
    }
}

TEST(Mapping, SelectSlot) {
    const struct {
        const char* data;
        const char* time;
        const char* staff;
    } cases[] = {
        {"选片时间：2023-06-01 14:00 选片师：王", "2023-06-01 14:00", "王"},
        {"选片师：张三\t选片时间：明天", "明天", "张三"},
        {"选片时间：2023-06-01\n选片师：", "2023-06-01", ""},
        {"无", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        const SelectSlot got = parseSelectSlot(QString::fromUtf8(c.data));
        EXPECT_EQ(got.time, QString::fromUtf8(c.time));
        EXPECT_EQ(got.staff, QString::fromUtf8(c.staff));
    }
}

TEST(Mapping, PayMethod) {
    const struct {
        const char* label;
        const char* code;
        bool known;
    } cases[] = {
        {" 微信 ", "wechat", true},
        {"\u3000现金\u00a0", "cash", true},
        {"支付宝", "alipay", true},
        {"POS机刷卡", "bank_card", true},
        {"银行卡", "bank_card", true},
        {"Varnel卡扣", "member_card", true},
        {"储值卡扣款", "member_card", true},
        {"美团收款", "scan_pay", true},
        {"", "scan_pay", true},
        {"pos刷卡", "scan_pay", false},  // exact comparison, case and all
        {"云闪付", "scan_pay", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const PayMethod got = mapPayMethod(QString::fromUtf8(c.label));
        EXPECT_EQ(got.code, QString::fromUtf8(c.code));
        EXPECT_EQ(got.known, c.known);
    }
}

TEST(Mapping, ErpSex) {
    const struct {
        const char* text;
        const char* want;
    } cases[] = {
        {"TRUE", "女"}, {" True ", "女"}, {"false", "男"}, {"False", "男"},
        {"1", ""},      {"0", ""},        {"", ""},        {"未知", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(erpSex(QString::fromUtf8(c.text)), QString::fromUtf8(c.want));
    }
}

TEST(Mapping, IntAndStatusValues) {
    const struct {
        const char* text;  // nullptr: column absent
        qint64 intVal;
        qint64 statusVal;
    } cases[] = {
        {"12", 12, 12},
        {" 12.000 ", 12, 12},
        {"12.", 12, 12},
        {"-3", -3, -3},
        {"-0", 0, 0},
        {"12.5", 0, 0},
        {"12.0.0", 0, 0},
        {"1,000", 0, 0},
        {"abc", 0, 0},
        {"", 0, 0},
        {nullptr, 0, 0},
        {"9223372036854775807", std::numeric_limits<qint64>::max(),
         std::numeric_limits<qint64>::max()},
        {"9223372036854775808", 0, 0},  // beyond 64 bits
        {"99999999999999999999", 0, 0},
        {"yes", 0, 1},
        {" ok ", 0, 1},
        {"Y", 0, 1},
        {"True", 0, 1},
        {"是", 0, 1},
        {"否", 0, 0},
        {"2", 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(absent)");
        Row row;
        if (c.text) row.insert(QStringLiteral("v"), QString::fromUtf8(c.text));
        EXPECT_EQ(intVal(row, QStringLiteral("v")), c.intVal);
        EXPECT_EQ(statusVal(row, QStringLiteral("v")), c.statusVal);
    }
}

TEST(Mapping, OrderStatusOfLines) {
    const struct {
        QStringList lines;
        const char* want;
    } cases[] = {
        {{"completed", "completed"}, "completed"},
        {{"completed"}, "completed"},
        {{}, ""},
        // A finished line ranks just below completed, never lower than the
        // unfinished lines beside it.
        {{"completed", "registered"}, "unfinished_pickup"},
        {{"pending_pickup", "registered"}, "pending_pickup"},
        {{"registered", "completed"}, "unfinished_pickup"},
        {{"completed", "shooting"}, "unfinished_pickup"},
        {{"shot_unselected", "registered"}, "shot_unselected"},
        {{"registered", "registered"}, "registered"},
        {{"completed", "refunded"}, "refunded"},
        {{"refunded", "registered"}, "refunded"},
        {{"no_such_status", "registered"}, "registered"},
        {{"no_such_status"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.join(u',').toStdString());
        EXPECT_EQ(orderStatusOfLines(c.lines), QString::fromUtf8(c.want));
    }
}

TEST(Mapping, RowHelpers) {
    const Row row{{QStringLiteral("name"), QStringLiteral("  王 小明\u3000")},
                  {QStringLiteral("blank"), QStringLiteral("   ")},
                  {QStringLiteral("at"), QStringLiteral(" 2023-05-29 10:00:00")},
                  {QStringLiteral("short"), QStringLiteral("2023-5-9")}};
    EXPECT_EQ(str(row, QStringLiteral("name")), QStringLiteral("王 小明"));
    EXPECT_EQ(str(row, QStringLiteral("missing")), QString());
    EXPECT_EQ(strDef(row, QStringLiteral("blank"), QStringLiteral("默认")), QStringLiteral("默认"));
    EXPECT_EQ(strDef(row, QStringLiteral("name"), QStringLiteral("默认")),
              QStringLiteral("王 小明"));
    EXPECT_EQ(dateOnly(row, QStringLiteral("at")), QStringLiteral("2023-05-29"));
    EXPECT_EQ(dateOnly(row, QStringLiteral("short")), QString());
    EXPECT_EQ(dateOnly(row, QStringLiteral("missing")), QString());

    EXPECT_TRUE(nullStr(QString()).isNull());
    EXPECT_EQ(nullStr(QStringLiteral("x")), QVariant(QStringLiteral("x")));
    EXPECT_TRUE(db::idOrNull(0).isNull());
    EXPECT_TRUE(db::idOrNull(-5).isNull());
    const QVariant id = db::idOrNull(576460752303423489LL);  // ~2^59: must stay exact
    EXPECT_EQ(id.typeId(), QMetaType::LongLong);
    EXPECT_EQ(id.toLongLong(), 576460752303423489LL);

    EXPECT_EQ(firstNonEmpty({QString(), QString(), QStringLiteral("b"), QStringLiteral("c")}),
              QStringLiteral("b"));
    EXPECT_EQ(firstNonEmpty({QString(), QString()}), QString());
}

TEST(Mapping, Truncate) {
    const struct {
        QString text;
        qsizetype n;
        QString want;
    } cases[] = {
        {QStringLiteral("照相馆名字"), 3, QStringLiteral("照相馆")},
        {QStringLiteral("照相馆"), 3, QStringLiteral("照相馆")},  // exactly at the limit
        {QStringLiteral("a😀b"), 2, QStringLiteral("a😀")},  // a surrogate pair is one character
        {QStringLiteral("😀😀😀"), 3, QStringLiteral("😀😀😀")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(truncate(c.text, c.n), c.want);
    }
}

TEST(Mapping, ViceNumberAndNamePatterns) {
    const auto seq = reViceSeq().match(QStringLiteral("A_1_23"));
    ASSERT_TRUE(seq.hasMatch());
    EXPECT_EQ(seq.captured(1), QStringLiteral("A_1"));
    EXPECT_EQ(seq.captured(2), QStringLiteral("23"));
    // The end of the text, not the end of a line.
    EXPECT_FALSE(reViceSeq().match(QStringLiteral("A001_2\n")).hasMatch());
    EXPECT_FALSE(reViceSuffix().match(QStringLiteral("A001_2\n")).hasMatch());
    EXPECT_FALSE(reViceSuffix().match(QStringLiteral("A001_٢")).hasMatch());  // ASCII digits only
    EXPECT_EQ(reViceSuffix().match(QStringLiteral("A001_07")).captured(1), QStringLiteral("07"));
    EXPECT_EQ(QStringLiteral("张三，李四、王五;赵六,钱七；孙八").split(reCustSplit()).size(), 6);
}

}  // namespace
}  // namespace velmora::erpsync
