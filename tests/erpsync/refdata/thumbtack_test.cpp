/*
 * Tests the thumbtack stage, from its text and time helpers up to a full sync run. firstLine,
 * msToDate, msToDatetime and buildThumbtackRow are checked directly with no database. The
 * ThumbtackSync fixture loads legacy pins and the store's existing pins, runs SyncThumbtacks and
 * reads back only the rows the run added. The sync cases check the counts in ThumbtackResult, the
 * logged lines, and that a failure or an empty plan leaves every table as it was.
 */
#include "erpsync/refdata/thumbtack.h"

#include "support/legacy_store.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <optional>

namespace velmora::erpsync {
namespace {

using testing::LegacyStoreTest;
using testing::StatementLog;

// Expected texts hold Chinese characters, so literals are decoded from UTF-8 rather than Latin-1.
QString u8(const char* text) {
    return QString::fromUtf8(text);
}

// Builds epoch milliseconds from UTC fields so the expectations do not depend on the machine's
// zone; utcMs(2024, 2, 29, 17, 0) is 01:00 on March 1 in UTC+8.
qint64 utcMs(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc()).toMSecsSinceEpoch();
}

// ---- texts and times, no database ----

TEST(ThumbtackFirstLine, FirstLineTrimmedThenCut) {
    // With a blank at index 99, a cut to 100 keeps that blank, which shows trimming happens before
    // the cut and not after it.
    const QString x99 = QString(99, u'x');
    // One code point but two UTF-16 units: 100 of them pass whole and 101 become 100, so the limit
    // counts code points; counting units would leave only 50.
    const QString emoji = QStringLiteral("😀");
    const struct {
        const char* name;
        QString in;
        QString want;
    } cases[] = {
        {"CR LF ends the line", QStringLiteral("A\r\nB"), QStringLiteral("A")},
        {"a lone CR does not", QStringLiteral("A\rB"), QStringLiteral("A\rB")},
        {"LF ends the line", QStringLiteral("  A \nB"), QStringLiteral("A")},
        {"CR before CR LF is trimmed", QStringLiteral("A\r\r\nB"), QStringLiteral("A")},
        {"leading empty line", QStringLiteral("\nB"), QString()},
        {"leading blank line", QStringLiteral(" \u3000\r\nB"), QString()},
        {"blanks only", QStringLiteral(" \t\u3000\u00a0 "), QString()},
        {"empty", QString(), QString()},
        {"150 characters", QString(150, u'字'), QString(100, u'字')},
        {"a cut ending in a blank keeps it", x99 + QStringLiteral(" yz"), x99 + u' '},
        {"trimmed before the cut", QStringLiteral("   ") + QString(100, u'y') + QStringLiteral("z"),
         QString(100, u'y')},
        {"exactly the limit", emoji.repeated(100), emoji.repeated(100)},
        {"one above the limit", emoji.repeated(101), emoji.repeated(100)},
    };
    // Only LF ends a line, a CR right before it is trimmed, U+3000 and U+00A0 count as blanks, and
    // an empty first line gives an empty result even when later lines hold text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(firstLine(c.in, 100), c.want);
    }
}

// Run again under UTC and New York (tests/erpsync/refdata/CMakeLists.txt).
TEST(ThumbtackTime, ShownInUtcPlus8WhateverTheMachineZone) {
    // Epoch 0 shows as 08:00, 16:00 UTC is the first instant of the next UTC+8 day, and
    // milliseconds are dropped rather than rounded (15:59:59.999 stays 23:59:59); the last case
    // shows the fixed offset ignores New York's clock change.
    const struct {
        qint64 ms;
        const char* date;
        const char* datetime;
    } cases[] = {
        {0, "1970-01-01", "1970-01-01 08:00:00"},
        {utcMs(2024, 2, 29, 17, 0), "2024-03-01", "2024-03-01 01:00:00"},
        {utcMs(2024, 3, 1, 15, 59, 59, 999), "2024-03-01", "2024-03-01 23:59:59"},
        {utcMs(2024, 3, 1, 16, 0), "2024-03-02", "2024-03-02 00:00:00"},
        // The night New York moves its clocks.
        {utcMs(2024, 3, 10, 7, 30), "2024-03-10", "2024-03-10 15:30:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(msToDate(c.ms), u8(c.date));
        EXPECT_EQ(msToDatetime(c.ms), u8(c.datetime));
    }
}

// Info " 拍满月照 \r\n带两套衣服 " gives the title "拍满月照" while Content keeps Info untouched, Type 1 maps
// to red, and every millisecond field is shown in UTC+8: 17:00 UTC on Feb 29 becomes 2024-03-01.
TEST(ThumbtackRow, FieldsOfALegacyPin) {
    db::Thumbtack t;
    t.ID = 42;
    t.DateMS = utcMs(2024, 2, 29, 17, 0);
    t.Type = 1;
    t.KindTitle = QStringLiteral("生日");
    t.Info = QStringLiteral(" 拍满月照 \r\n带两套衣服 ");
    t.CreateMS = utcMs(2024, 2, 20, 1, 0);
    t.UpdateMS = utcMs(2024, 2, 25, 6, 15);
    // The second argument becomes TenantID and the third becomes the row ID.
    const db::SchedulePinRow row = buildThumbtackRow(t, 7, 9001);
    EXPECT_EQ(row.ID, 9001);
    EXPECT_EQ(row.TenantID, 7);
    EXPECT_EQ(row.CalendarType, u"store");
    EXPECT_EQ(row.ScheduleDate, u"2024-03-01");
    EXPECT_EQ(row.Title, u"拍满月照");
    EXPECT_EQ(row.Content, t.Info);
    EXPECT_EQ(row.ColorType, u"red");
    EXPECT_EQ(row.CreateTime, u"2024-02-20 09:00:00");
    EXPECT_EQ(row.UpdateTime, u"2024-02-25 14:15:00");
}

// The title falls back to KindTitle, cut to 100 as well, only when Info's first line is empty, and
// is empty when both are; only Type 1 is red; an UpdateMS that is absent, 0 or negative (-5) makes
// UpdateTime repeat the create time.
TEST(ThumbtackRow, TitleColourAndUpdateTime) {
    const qint64 created = utcMs(2024, 2, 20, 1, 0);
    const struct {
        const char* name;
        QString info;
        QString kindTitle;
        int type;
        std::optional<qint64> updateMS;
        QString title;
        const char* colour;
        const char* updateTime;
    } cases[] = {
        {"content starting with an empty line", QStringLiteral("\n第二行"), QStringLiteral("生日"),
         0, std::nullopt, QStringLiteral("生日"), "yellow", "2024-02-20 09:00:00"},
        {"kind title cut too", QStringLiteral(" \r\nX"), QString(120, u'题'), 2, qint64{0},
         QString(100, u'题'), "yellow", "2024-02-20 09:00:00"},
        {"no title anywhere", QStringLiteral("\nX"), QString(), 1, qint64{-5}, QString(), "red",
         "2024-02-20 09:00:00"},
        {"content first", QStringLiteral("A\rB"), QStringLiteral("生日"), 3,
         utcMs(2024, 2, 25, 6, 15), QStringLiteral("A\rB"), "yellow", "2024-02-25 14:15:00"},
        {"type -1", QStringLiteral("X"), QString(), -1, std::nullopt, QStringLiteral("X"), "yellow",
         "2024-02-20 09:00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        db::Thumbtack t;
        t.Info = c.info;
        t.KindTitle = c.kindTitle;
        t.Type = c.type;
        t.CreateMS = created;
        t.UpdateMS = c.updateMS;
        const db::SchedulePinRow row = buildThumbtackRow(t, 7, 1);
        EXPECT_EQ(row.Title, c.title);
        EXPECT_EQ(row.Content, c.info);
        EXPECT_EQ(row.ColorType, u8(c.colour));
        EXPECT_EQ(row.UpdateTime, u8(c.updateTime));
    }
}

// ---- the stage, legacy stand-in to MariaDB ----

// Eleven legacy pins on three days (UTC+8): two blank, one whose content
// lines end in CR LF and one with a lone CR, two equal ones, and five that
// meet the store's own pins below. Pins 5, 6 and 9 to 11 fall on the day
// before in UTC, so the store's pins are looked up on the UTC+8 days.
const char* const kLegacyPins = R"sql(
INSERT INTO tb_ThumbtackRecord (ID, ThumbtackMark, DateTimeMark, ThumbtackType, ThumbtackTitle,
        ThumbtackInfo, ShopID, CreateDateTime, CreatePeople, UpdateDateTime, UpdatePeople) VALUES
    (1, 'm', 1709258400000, 0, '提醒', ' 　' || char(9) || ' ', 'S', 1708390800000, 'u', NULL, NULL),
    (2, 'm', 1709258400000, 0, '提醒', NULL, 'S', 1708390800000, 'u', NULL, NULL),
    (3, 'm', 1709258400000, 1, '生日', 'A' || char(13) || char(10) || 'B', 'S', 1708390800000,
        'u', 1708841700000, 'v'),
    (4, 'm', 1709258400000, 0, NULL, 'A' || char(13) || 'B', 'S', 1708390800000, 'u', 0, NULL),
    (5, 'm', 1709310600000, 2, NULL, '同一条', 'S', 1708390800000, 'u', NULL, NULL),
    (6, 'm', 1709310600000, 2, NULL, '同一条', 'S', 1708390800000, 'u', NULL, NULL),
    (7, 'm', 1709341200000, 0, NULL, '已有的', 'S', 1708390800000, 'u', NULL, NULL),
    (8, 'm', 1709341200000, 0, NULL, char(10) || '空标题', 'S', 1708390800000, 'u', NULL, NULL),
    (9, 'm', 1709400600000, 0, NULL, '尾空格', 'S', 1708390800000, 'u', NULL, NULL),
    (10, 'm', 1709400600000, 0, NULL, '员工日历', 'S', 1708390800000, 'u', NULL, NULL),
    (11, 'm', 1709400600000, 1, NULL, '别店', 'S', 1708390800000, 'u', NULL, NULL);
)sql";

// What the store holds: pins 7 and 8 (the second under a NULL title), pin 9
// with a blank after its title, pin 10 in the staff calendar, pin 11 in
// another store.
const char* const kStorePins = R"sql(
INSERT INTO biz_schedule_pin (id, tenant_id, calendar_type, schedule_date, title, content) VALUES
    (901, 7, 'store', '2024-03-02', '已有的', '已有的'),
    (902, 7, 'store', '2024-03-02', NULL, '\n空标题'),
    (903, 7, 'store', '2024-03-03', '尾空格 ', '尾空格'),
    (904, 7, 'staff', '2024-03-03', '员工日历', '员工日历'),
    (905, 8, 'store', '2024-03-03', '别店', '别店');
)sql";

class ThumbtackSync : public LegacyStoreTest {
protected:
    // Legacy rows go to the legacy side and the store rows to MariaDB; ASSERT_NO_FATAL_FAILURE
    // stops the test if either insert fails.
    void load() {
        ASSERT_NO_FATAL_FAILURE(legacySql(u8(kLegacyPins)));
        ASSERT_NO_FATAL_FAILURE(sql(u8(kStorePins)));
    }
    // Clears the captured log first so each run's lines are compared on their own.
    core::Result<ThumbtackResult> run(const SyncOptions& o) {
        log.clear();
        return SyncThumbtacks(o, logger());
    }
    // Leaves out ids 901 to 905, the rows kStorePins inserts, so only rows written by the run come
    // back; DATE_FORMAT turns the date into a plain string for comparison.
    Rows written() {
        return rows(
            "SELECT tenant_id, calendar_type, DATE_FORMAT(schedule_date, '%Y-%m-%d'), title, "
            "content, color_type, enabled, create_time, update_time, create_by, update_by "
            "FROM biz_schedule_pin WHERE id NOT BETWEEN 901 AND 905 ORDER BY id");
    }
};

// Total counts every legacy row, split into Ok (written), Skipped (already held) and SkippedEmpty
// (blank); 11 = 7 + 2 + 2 on the first run.
void expectResult(const ThumbtackResult& r, int total, int ok, int skipped, int empty) {
    EXPECT_EQ(r.Total, total);
    EXPECT_EQ(r.Ok, ok);
    EXPECT_EQ(r.Skipped, skipped);
    EXPECT_EQ(r.SkippedEmpty, empty);
}

// Pins 1 and 2 are blank even though they carry a kind title, and pins 7 and 8 match 901 and 902
// on the UTC+8 date; pin 8's empty title matches 902's NULL title. Pin 9 is still written against
// "尾空格 ", pin 10 against a staff-calendar pin and pin 11 against another tenant. The equal pins 5
// and 6 are both written because they are checked against the store as it was before the run.
TEST_F(ThumbtackSync, WritesTheNewPinsAndSkipsBlankAndHeldOnes) {
    ASSERT_NO_FATAL_FAILURE(load());
    auto r = run(options());
    ASSERT_TRUE(r) << r.error().text().toStdString();
    expectResult(*r, 11, 7, 2, 2);
    EXPECT_EQ(log, (QStringList{u8("老库共 11 条图钉：待同步 7 条、已存在 2 条、空壳跳过 2 条"),
                                u8("图钉同步完成 ✓ 新增 7 条、跳过 2 条（已存在）")}));

    // Every legacy CreateDateTime is 1708390800000, which is 01:00 UTC and 09:00 in UTC+8.
    const std::string created = "2024-02-20 09:00:00";
    auto pin = [&](const char* date, const char* title, const char* content, const char* colour,
                   const std::string& updated) {
        // Each new row is enabled ("1") and has NULL create_by and update_by.
        return std::vector<std::string>{"7", "store", date,    title,  content, colour,
                                        "1", created, updated, "NULL", "NULL"};
    };
    // In the order read, which is the order of their new ids.
    EXPECT_EQ(written(), (Rows{pin("2024-03-01", "A", "A\r\nB", "red", "2024-02-25 14:15:00"),
                               pin("2024-03-01", "A\rB", "A\rB", "yellow", created),
                               pin("2024-03-02", "同一条", "同一条", "yellow", created),
                               pin("2024-03-02", "同一条", "同一条", "yellow", created),
                               pin("2024-03-03", "尾空格", "尾空格", "yellow", created),
                               pin("2024-03-03", "员工日历", "员工日历", "yellow", created),
                               pin("2024-03-03", "别店", "别店", "red", created)}));
    // 12 = the 5 store pins plus the 7 new ones.
    EXPECT_EQ(count("biz_schedule_pin"), 12);
}

// After the first run all 7 written pins count as held, so 2 + 7 = 9 are skipped, and with nothing
// to write no transaction is opened.
TEST_F(ThumbtackSync, ASecondRunWritesNothing) {
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_TRUE(run(options()));
    const std::map<QString, qint64> before = tableCounts();

    StatementLog statements;
    auto again = run(options());
    ASSERT_TRUE(again) << again.error().text().toStdString();
    // Both equal pins of the first run count as held now.
    expectResult(*again, 11, 0, 9, 2);
    EXPECT_EQ(log, (QStringList{u8("老库共 11 条图钉：待同步 0 条、已存在 9 条、空壳跳过 2 条"),
                                u8("没有需要写入的图钉（已存在 9 条、空壳 2 条）")}));
    // A BEGIN count of zero shows the run decides there is nothing to write before it opens a
    // transaction.
    EXPECT_EQ(statements.startingWith(QStringLiteral("BEGIN")), 0);
    EXPECT_EQ(statements.startingWith(QStringLiteral("INSERT")), 0);
    EXPECT_EQ(tableCounts(), before);

    // A missing log callback is no fault.
    auto silent = SyncThumbtacks(options(), {});
    ASSERT_TRUE(silent) << silent.error().text().toStdString();
    // The counts match the logged run, so the log callback does not change the result.
    expectResult(*silent, 11, 0, 9, 2);
}

// The failure is set on pin 11's content, the last pin in the write order, so six inserts have
// already gone through inside the transaction when it fails.
TEST_F(ThumbtackSync, AFailedPinUndoesTheRun) {
    ASSERT_NO_FATAL_FAILURE(load());
    failInsertsInto(QStringLiteral("biz_schedule_pin"), QStringLiteral("NEW.content = '别店'"));
    auto r = run(options());
    ASSERT_FALSE(r);
    const core::Error* cause = r.error().cause();
    ASSERT_NE(cause, nullptr);
    // The outer error is the rollback prefix followed by the cause's own text; the cause names the
    // pin write and ends with the injected message.
    EXPECT_EQ(r.error().text(), u8("写库失败（已回滚）: ") + cause->text());
    EXPECT_TRUE(cause->text().startsWith(u8("写入图钉 "))) << cause->text().toStdString();
    EXPECT_TRUE(cause->text().endsWith(u8("boom"))) << cause->text().toStdString();
    // Only the plan line is logged; the completion line never appears on failure.
    EXPECT_EQ(log, QStringList{u8("老库共 11 条图钉：待同步 7 条、已存在 2 条、空壳跳过 2 条")});
    EXPECT_TRUE(written().empty());
    // Only the 5 store pins remain, so the six earlier inserts were undone.
    EXPECT_EQ(count("biz_schedule_pin"), 5);
}

// Both 0 and -1 are refused with the same text, before any connection, statement or log line on
// either side.
TEST_F(ThumbtackSync, NoStoreMeansNoStatementOnEitherSide) {
    ASSERT_NO_FATAL_FAILURE(load());
    for (const qint64 tenant : {qint64{0}, qint64{-1}}) {
        SCOPED_TRACE(tenant);
        // Resets the legacy side's statement record so the check below sees only this run.
        standin().clearLog();
        SyncOptions o = options();
        o.TenantID = tenant;
        StatementLog statements;
        auto r = run(o);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), u8("未确定目标门店（tenant_id=0），拒绝写入"));
        EXPECT_TRUE(statements.seen.isEmpty()) << statements.seen.join(u'\n').toStdString();
        EXPECT_TRUE(standin().statements().isEmpty());
        EXPECT_TRUE(log.isEmpty());
    }
}

// The cases fail at successively later steps: legacy connect, legacy read, MariaDB connect, store
// read, then an empty legacy table.
TEST_F(ThumbtackSync, WhatEndsTheRunBeforeAnyWrite) {
    ASSERT_NO_FATAL_FAILURE(load());
    // Each case breaks one thing; the last two break the rest for good.
    const struct {
        const char* name;
        std::function<void(SyncOptions&)> breakIt;
        const char* want;  // the whole text, or its start when a cause follows
        bool withCause;
    } cases[] = {
        {"legacy refuses",
         [this](SyncOptions&) { standin().failConnect(QStringLiteral("login refused")); },
         "连接老库失败: login refused", true},
        {"legacy pins unreadable",
         [this](SyncOptions&) {
             // Matches the query that reads the legacy pins, so connecting succeeds and only the
             // read fails.
             standin().failOn(QRegularExpression(QStringLiteral("FROM tb_ThumbtackRecord")),
                              QStringLiteral("表坏了"));
         },
         "读取老库图钉失败: 表坏了", true},
        {"Tavik refuses", [](SyncOptions& o) { o.DBPassword += QStringLiteral("-wrong"); },
         "连接生产库失败: ", true},
        {"store pins unreadable",
         [this](SyncOptions&) {
             // Renaming content makes the store lookup fail. The rename persists into the next
             // case, and that case still gets the empty-legacy error, so the empty check runs
             // before the store pins are read.
             sql(QStringLiteral("ALTER TABLE biz_schedule_pin RENAME COLUMN content TO body;"));
         },
         "核对生产库图钉失败: ", true},
        {"no legacy pins",
         [this](SyncOptions&) { legacySql(QStringLiteral("DELETE FROM tb_ThumbtackRecord;")); },
         "老库没有图钉数据（tb_ThumbtackRecord 为空）", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears faults set on the legacy side by earlier cases; the schema change and the deleted
        // rows are not undone.
        standin().clearFaults();
        SyncOptions o = options();
        c.breakIt(o);
        const std::map<QString, qint64> before = tableCounts();
        StatementLog statements;
        auto r = run(o);
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().text().startsWith(u8(c.want))) << r.error().text().toStdString();
        // When a cause exists the text must end with the cause's text; otherwise it must equal the
        // expected text exactly.
        if (c.withCause) {
            ASSERT_NE(r.error().cause(), nullptr);
            EXPECT_TRUE(r.error().text().endsWith(r.error().cause()->text()));
        } else {
            EXPECT_EQ(r.error().text(), u8(c.want));
        }
        // No log line, no transaction and no insert means each failure ends the run before
        // planning or writing.
        EXPECT_TRUE(log.isEmpty()) << log.join(u'\n').toStdString();
        EXPECT_EQ(statements.startingWith(QStringLiteral("BEGIN")), 0);
        EXPECT_EQ(statements.startingWith(QStringLiteral("INSERT")), 0);
        EXPECT_EQ(tableCounts(), before);
    }
}

}  // namespace
}  // namespace velmora::erpsync
