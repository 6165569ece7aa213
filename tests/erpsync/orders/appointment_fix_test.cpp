#include "erpsync/orders/appointment_fix.h"

#include "support/tavik_pool.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace velmora::erpsync {
namespace {

using testing::StatementLog;
using testing::TavikPoolTest;

// Today is 2024-03-15; 30 days before is 2024-02-14.
const QDateTime kNow(QDate(2024, 3, 15), QTime(10, 0));

core::Clock fixedClock() {
    return [] { return kNow; };
}

TEST(ApptFixRules, BeforeSevenOnlyForAnExactEarlyClockTime) {
    const struct {
        const char* text;
        bool cleared;
    } cases[] = {
        {"06:45", true},   {"0:00", true},     {"6:59", true},     {"07:00", false},
        {"7:00", false},   {"6:45:00", false}, {"上午9点", false}, {"", false},
        {" 06:45", false}, {"06:45 ", false},  {"24:00", false},   {"6:60", false},
        {"006:45", false}, {"6:5", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(beforeSeven(QString::fromUtf8(c.text)), c.cleared) << c.text;
    }
}

TEST(ApptFixRules, StaleFromThirtyDaysFutureAfterToday) {
    EXPECT_TRUE(isStaleDateAt(QStringLiteral("2024-02-14"), kNow));
    EXPECT_FALSE(isStaleDateAt(QStringLiteral("2024-02-15"), kNow));
    EXPECT_TRUE(isStaleDateAt(QStringLiteral("2023-12-31"), kNow));
    EXPECT_FALSE(isStaleDateAt(QString(), kNow));
    // Calendar days across a month end and a leap day.
    const QDateTime march1(QDate(2024, 3, 1), QTime(23, 59, 59));
    EXPECT_TRUE(isStaleDateAt(QStringLiteral("2024-01-31"), march1));
    EXPECT_FALSE(isStaleDateAt(QStringLiteral("2024-02-01"), march1));

    EXPECT_TRUE(isFutureDate(QStringLiteral("2024-03-16"), kNow));
    EXPECT_FALSE(isFutureDate(QStringLiteral("2024-03-15"), kNow));
    EXPECT_FALSE(isFutureDate(QString(), kNow));
    // "Today" is the local date, also for a moment given in another zone.
    const QDateTime utcEvening(QDate(2024, 3, 14), QTime(20, 0), QTimeZone::utc());
    EXPECT_EQ(isFutureDate(QStringLiteral("2024-03-15"), utcEvening),
              utcEvening.toLocalTime().date() < QDate(2024, 3, 15));
}

TEST(ApptFixRules, StaleArchiveByTypeAndOrderStatus) {
    const struct {
        const char* type;
        const char* date;
        const char* order;
        bool archived;
    } cases[] = {
        {"shoot", "2024-02-14", "shot_unselected", true},
        {"shoot", "2024-02-14", "unfinished_pickup", true},
        {"shoot", "2024-02-14", "shooting", false},
        {"shoot", "2024-02-14", "refunded", false},
        {"shoot", "2024-02-15", "completed", false},
        {"select", "2024-02-04", "selected", true},
        {"select", "2024-02-04", "refunded", true},
        {"select", "2024-02-04", "unfinished_select", false},
        {"select", "2024-02-04", "whatever", false},
        {"visit", "2024-02-04", "completed", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shouldArchiveStaleAppt(QString::fromUtf8(c.type), QString::fromUtf8(c.date),
                                         QString::fromUtf8(c.order), kNow),
                  c.archived)
            << c.type << " " << c.date << " " << c.order;
    }
}

TEST(ApptFixRules, SummaryCountsEveryList) {
    apptFix f;
    f.finish.push_back({db::Null, 1});
    f.finish.push_back({db::Null, 2});
    f.clearTime << 1;
    f.selectDone << 3 << 4 << 5;
    f.reopenFuture << 6;
    EXPECT_EQ(f.total(), 7);
    EXPECT_EQ(f.summary(), QStringLiteral("档期 7（置完成 2 / 清结果状态 0 / 清 00:00 时刻 1 / "
                                          "选片补结果 3 / 选片退回待办 0 / 未拍摄选片隐藏 0 / "
                                          "未来档期退回待办 1）"));
    EXPECT_EQ(apptFix{}.total(), 0);
}

// One appointment of its own order; nullptr columns are NULL, a nullptr line
// status means the appointment's line no longer exists.
struct apptCase {
    const char* name;
    const char* type = "shoot";
    const char* status = "booked";
    const char* result = nullptr;
    const char* time = nullptr;
    const char* date = nullptr;
    const char* progress = "pending";
    const char* finished = nullptr;
    const char* line = "shooting";
    const char* order = "shooting";
    const char* newLine = "";
    const char* newOrder = "";
    // Expected lists ("+"-joined) and the row afterwards: status, result,
    // progress, finished time, time text.
    const char* lists = "";
    const char* after = "";
    // What it ends as once corrected again, when the next correction changes
    // it once more.
    const char* settled = nullptr;
};

const apptCase kCases[] = {
    {.name = "stale boundary: 30 days is stale",
     .time = "10:30",
     .date = "2024-02-14",
     .line = "selected",
     .order = "selected",
     .lists = "finish",
     .after = "finished|NULL|finished|2024-02-14 10:30:00|10:30"},
    {.name = "stale boundary: 29 days is not",
     .time = "10:30",
     .date = "2024-02-15",
     .line = "selected",
     .order = "selected",
     .after = "booked|NULL|pending|NULL|10:30"},
    {.name = "booked shoot 40 days old at selected: closed, result cleared",
     .result = "shooting",
     .time = "10:30",
     .date = "2024-02-04",
     .line = "selected",
     .order = "selected",
     .lists = "finish",
     .after = "finished|NULL|finished|2024-02-04 10:30:00|10:30"},
    {.name = "booked shoot 20 days old, result set, line shot by the refresh",
     .result = "shooting",
     .time = "9:05",
     .date = "2024-02-24",
     .newLine = "shot_unselected",
     .newOrder = "shot_unselected",
     .lists = "finish",
     .after = "finished|NULL|finished|2024-02-24 09:05:00|9:05"},
    {.name = "booked shoot 20 days old, result set, line not shot",
     .result = "shooting",
     .time = "10:30",
     .date = "2024-02-24",
     .lists = "clearResult",
     .after = "booked|NULL|pending|NULL|10:30"},
    {.name = "booked shoot 20 days old without result",
     .time = "10:30",
     .date = "2024-02-24",
     .line = "selected",
     .order = "selected",
     .after = "booked|NULL|pending|NULL|10:30"},
    {.name = "booked shoot 40 days old, order still shooting",
     .date = "2024-02-04",
     .after = "booked|NULL|pending|NULL|NULL"},
    {.name = "a finished time already there is kept",
     .date = "2024-02-04",
     .finished = "2024-02-04 12:00:00",
     .order = "completed",
     .lists = "finish",
     .after = "finished|NULL|finished|2024-02-04 12:00:00|NULL"},
    {.name = "no date: closed without finish time",
     .result = "shooting",
     .line = "pending_pickup",
     .lists = "finish",
     .after = "finished|NULL|finished|NULL|NULL"},
    {.name = "hand-entered time text closes at midnight",
     .time = "上午9点",
     .date = "2024-02-04",
     .order = "selected",
     .lists = "finish",
     .after = "finished|NULL|finished|2024-02-04 00:00:00|上午9点"},
    {.name = "seconds are no clock time either",
     .time = "6:45:00",
     .date = "2024-02-04",
     .order = "selected",
     .lists = "finish",
     .after = "finished|NULL|finished|2024-02-04 00:00:00|6:45:00"},
    {.name = "06:45 cleared, and closed with it",
     .time = "06:45",
     .date = "2024-02-04",
     .order = "completed",
     .lists = "finish+clearTime",
     .after = "finished|NULL|finished|2024-02-04 06:45:00|NULL"},
    {.name = "0:00 cleared",
     .time = "0:00",
     .date = "2024-03-10",
     .lists = "clearTime",
     .after = "booked|NULL|pending|NULL|NULL"},
    {.name = "07:00 kept",
     .time = "07:00",
     .date = "2024-03-10",
     .after = "booked|NULL|pending|NULL|07:00"},
    {.name = "booked select 40 days old at pending_pickup: done, still booked",
     .type = "select",
     .date = "2024-02-04",
     .line = "pending_pickup",
     .order = "pending_pickup",
     .lists = "selectDone",
     .after = "booked|selected|finished|NULL|NULL"},
    {.name = "that select corrected before is not corrected again",
     .type = "select",
     .result = "selected",
     .date = "2024-02-04",
     .progress = "finished",
     .line = "pending_pickup",
     .order = "pending_pickup",
     .after = "booked|selected|finished|NULL|NULL"},
    {.name = "booked select 40 days old, order at pending_select",
     .type = "select",
     .date = "2024-02-04",
     .order = "pending_select",
     .after = "booked|NULL|pending|NULL|NULL"},
    {.name = "finished select with empty result, line shot_unselected: reopened",
     .type = "select",
     .status = "finished",
     .date = "2024-03-10",
     .finished = "2024-03-10 10:00:00",
     .line = "shot_unselected",
     .order = "shot_unselected",
     .lists = "selectReopen",
     .after = "booked|NULL|pending|NULL|NULL"},
    {.name = "finished select with empty result, line raised to selected",
     .type = "select",
     .status = "finished",
     .date = "2024-03-10",
     .progress = "finished",
     .finished = "2024-03-10 10:00:00",
     .line = "shot_unselected",
     .order = "shot_unselected",
     .newLine = "selected",
     .newOrder = "selected",
     .lists = "selectDone",
     .after = "finished|selected|finished|2024-03-10 10:00:00|NULL"},
    {.name = "a lower derived line status lowers nothing",
     .type = "select",
     .status = "finished",
     .date = "2024-03-10",
     .progress = "finished",
     .line = "completed",
     .order = "completed",
     .newLine = "shooting",
     .newOrder = "shooting",
     .lists = "selectDone",
     .after = "finished|selected|finished|NULL|NULL"},
    {.name = "finished shoot dated tomorrow reopened",
     .status = "finished",
     .result = "selected",
     .date = "2024-03-16",
     .progress = "finished",
     .finished = "2024-03-16 10:00:00",
     .line = "selected",
     .order = "selected",
     .lists = "reopenFuture",
     .after = "booked|NULL|pending|NULL|NULL"},
    {.name = "finished select dated tomorrow reopened, early time cleared too",
     .type = "select",
     .status = "finished",
     .result = "selected",
     .time = "6:30",
     .date = "2024-03-16",
     .progress = "finished",
     .order = "registered",
     .lists = "clearTime+reopenFuture",
     .after = "booked|NULL|pending|NULL|NULL",
     .settled = "canceled|NULL|pending|NULL|NULL"},
    {.name = "booked select dated tomorrow while registered: canceled",
     .type = "select",
     .date = "2024-03-16",
     .line = "registered",
     .order = "registered",
     .newOrder = "registered",
     .lists = "selectHide",
     .after = "canceled|NULL|pending|NULL|NULL"},
    {.name = "the same dated yesterday",
     .type = "select",
     .date = "2024-03-14",
     .line = "registered",
     .order = "registered",
     .after = "booked|NULL|pending|NULL|NULL"},
    {.name = "missing line: finished select with empty result gets selected",
     .type = "select",
     .status = "finished",
     .date = "2024-03-10",
     .progress = "finished",
     .line = nullptr,
     .order = "shot_unselected",
     .lists = "selectDone",
     .after = "finished|selected|finished|NULL|NULL"},
    {.name = "missing line: booked shoot with result, not closed by the order",
     .result = "selected",
     .date = "2024-03-10",
     .line = nullptr,
     .order = "shooting",
     .lists = "clearResult",
     .after = "booked|NULL|pending|NULL|NULL"},
    {.name = "other types are only checked for time and future",
     .type = "visit",
     .status = "finished",
     .date = "2024-02-04",
     .order = "completed",
     .after = "finished|NULL|pending|NULL|NULL"},
};

QVariant orNull(const char* text) {
    return text ? QVariant(QString::fromUtf8(text)) : db::Null;
}

QString orderNoOf(qint64 n) {
    return QStringLiteral("O%1").arg(n);
}

QString listsOf(const apptFix& f, qint64 id) {
    QStringList out;
    for (const finishEntry& e : f.finish)
        if (e.id == id) out << QStringLiteral("finish");
    const std::pair<const char*, const QList<qint64>*> lists[] = {
        {"clearResult", &f.clearResult}, {"clearTime", &f.clearTime},
        {"selectDone", &f.selectDone},   {"selectReopen", &f.selectReopen},
        {"selectHide", &f.selectHide},   {"reopenFuture", &f.reopenFuture},
    };
    for (const auto& [name, ids] : lists)
        if (ids->contains(id)) out << QString::fromUtf8(name);
    return out.join(u'+');
}

class ApptFixTest : public TavikPoolTest {
protected:
    static constexpr qint64 kTenant = 7;

    void insertCase(qint64 n, const apptCase& c) {
        const qint64 order = 1000 + n, line = 2000 + n;
        ASSERT_TRUE(admin().exec(QStringLiteral("INSERT INTO biz_order (id, tenant_id, order_no, "
                                                "order_status) VALUES (?,?,?,?)"),
                                 {qlonglong(order), kTenant, orderNoOf(n), orNull(c.order)}));
        if (c.line) {
            ASSERT_TRUE(admin().exec(QStringLiteral("INSERT INTO biz_order_line (id, tenant_id, "
                                                    "order_id, order_status) VALUES (?,?,?,?)"),
                                     {qlonglong(line), kTenant, qlonglong(order), orNull(c.line)}));
        }
        ASSERT_TRUE(admin().exec(
            QStringLiteral("INSERT INTO biz_schedule_appointment (id, tenant_id, calendar_type, "
                           "reservation_type, appointment_status, finished_time, "
                           "result_order_status, shoot_progress_status, order_id, order_line_id, "
                           "appointment_date, appointment_time_text) "
                           "VALUES (?,?,'store',?,?,?,?,?,?,?,?,?)"),
            {qlonglong(3000 + n), kTenant, orNull(c.type), orNull(c.status), orNull(c.finished),
             orNull(c.result), orNull(c.progress), qlonglong(order), qlonglong(line),
             orNull(c.date), orNull(c.time)}));
    }
};

TEST_F(ApptFixTest, RulesTable) {
    const qint64 n = std::size(kCases);
    for (qint64 i = 0; i < n; ++i) ASSERT_NO_FATAL_FAILURE(insertCase(i, kCases[i]));
    // Neither another store's nor another calendar's appointment is read.
    sql(QStringLiteral(
        "INSERT INTO biz_schedule_appointment (id, tenant_id, calendar_type, reservation_type, "
        "appointment_status, order_id, appointment_date, appointment_time_text) VALUES "
        "(9001, 8, 'store', 'shoot', 'finished', 1000, '2024-03-20', '06:00'), "
        "(9002, 7, 'staff', 'shoot', 'finished', 1000, '2024-03-20', '06:00');"));

    // Every case's order read at once: each gets its own appointments only.
    QStringList orderNos;
    for (qint64 i = 0; i < n; ++i) orderNos << orderNoOf(i);
    const db::ConvertedRows read = db::ReadConvertedRows(*pool, kTenant, orderNos);
    std::vector<apptFix> fixes;
    for (qint64 i = 0; i < n; ++i) {
        const apptCase& c = kCases[i];
        const QHash<qint64, QString> newLine{{2000 + i, QString::fromUtf8(c.newLine)}};
        auto appts = db::rowsOfOrder(read.Appointments, 1000 + i);
        ASSERT_TRUE(appts) << appts.error().text().toStdString();
        const apptFix f =
            judgeApptFix(*appts, newLine, QString::fromUtf8(c.newOrder), fixedClock());
        EXPECT_EQ(listsOf(f, 3000 + i), QString::fromUtf8(c.lists)) << c.name;
        EXPECT_EQ(f.total(), listsOf(f, 3000 + i).split(u'+', Qt::SkipEmptyParts).size()) << c.name;
        fixes.push_back(f);
    }

    auto tx = pool->begin();
    ASSERT_TRUE(tx);
    for (const apptFix& f : fixes) {
        auto s = execApptFix(*tx, f);
        ASSERT_TRUE(s) << s.error().text().toStdString();
    }
    ASSERT_TRUE(tx->commit());

    for (qint64 i = 0; i < n; ++i) {
        const auto got = rows(QStringLiteral("SELECT appointment_status, result_order_status, "
                                             "shoot_progress_status, finished_time, "
                                             "appointment_time_text FROM biz_schedule_appointment "
                                             "WHERE id=?"),
                              {qlonglong(3000 + i)});
        ASSERT_EQ(got.size(), 1u);
        std::string joined;
        for (const std::string& v : got[0]) joined += (joined.empty() ? "" : "|") + v;
        EXPECT_EQ(joined, kCases[i].after) << kCases[i].name;
    }
    EXPECT_EQ(rows(QStringLiteral("SELECT appointment_status, appointment_time_text FROM "
                                  "biz_schedule_appointment WHERE id IN (9001, 9002)")),
              (Rows{{"finished", "06:00"}, {"finished", "06:00"}}));
}

// The import writes a new order's appointments as the corrections leave them:
// every case of the rules table, planned with the statuses its line and order
// end with, comes out as the corrections wrote it (corrected again where that
// changes it once more), and a later judgement finds nothing to correct.
TEST(SettleAppointments, AsTheCorrectionsLeaveThem) {
    const auto raised = [](const char* stored, const char* derived) {
        const QString s = QString::fromUtf8(stored), d = QString::fromUtf8(derived);
        return statusRank(d) > statusRank(s) ? d : s;
    };
    const auto nullText = [](const QString& t) { return t.isEmpty() ? QStringLiteral("NULL") : t; };
    for (const apptCase& c : kCases) {
        SCOPED_TRACE(c.name);
        syncPlan p;
        p.OrderID = 1000;
        p.OrderStatus = kRegistered;
        p.OrderUpd = orderUpdateRow{raised(c.order, c.newOrder), QString(), p.OrderID};
        if (c.line) p.Lines.push_back(lineRow{2000, 7, 1000, raised(c.line, c.newLine), {}, 0});
        appointmentRow a;
        a.id = 3000;
        a.type = QString::fromUtf8(c.type);
        a.status = QString::fromUtf8(c.status);
        a.progress = QString::fromUtf8(c.progress);
        a.result = QString::fromUtf8(c.result);
        a.finishedTime = QString::fromUtf8(c.finished);
        a.date = QString::fromUtf8(c.date);
        if (c.time) a.timeText = QString::fromUtf8(c.time);
        a.orderID = 1000;
        a.lineID = 2000;
        p.Appts.push_back(a);

        settleAppointments(p, fixedClock());
        const appointmentRow& got = p.Appts.front();
        EXPECT_EQ(QStringList({nullText(got.status), nullText(got.result), nullText(got.progress),
                               nullText(got.finishedTime), nullText(got.timeText.value_or(""))})
                      .join(u'|'),
                  QString::fromUtf8(c.settled ? c.settled : c.after));

        const db::StoredAppointment again =
            asStored(got, c.line ? p.Lines.front().status : QString(), p.OrderUpd->status);
        EXPECT_EQ(judgeApptFix({again}, {}, {}, fixedClock()).total(), 0);
    }
}

TEST(SettleAppointments, ARefundedOrderKeepsItsPlan) {
    syncPlan p;
    p.OrderStatus = kRefunded;
    appointmentRow a;
    a.type = QStringLiteral("shoot");
    a.status = QStringLiteral("booked");
    a.progress = QStringLiteral("pending");
    a.date = QStringLiteral("2024-01-04");
    p.Appts.push_back(a);
    settleAppointments(p, fixedClock());
    EXPECT_EQ(p.Appts.front().status, QStringLiteral("booked"));
}

TEST_F(ApptFixTest, FirstFailingStatementEndsTheCorrections) {
    ASSERT_NO_FATAL_FAILURE(insertCase(0, kCases[0]));
    sql(
        QStringLiteral("CREATE TRIGGER appt_boom BEFORE UPDATE ON biz_schedule_appointment "
                       "FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'boom';"));
    apptFix f;
    f.finish.push_back({QStringLiteral("2024-02-14 10:30:00"), 3000});
    f.clearTime << 3000;
    StatementLog log;
    auto tx = pool->begin();
    ASSERT_TRUE(tx);
    auto s = execApptFix(*tx, f);
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().text().contains(QStringLiteral("boom")))
        << s.error().text().toStdString();
    EXPECT_EQ(log.startingWith(QStringLiteral("UPDATE biz_schedule_appointment")), 1);
}

TEST_F(ApptFixTest, ScanFailureIsReturned) {
    sql(QStringLiteral("DROP TABLE biz_schedule_appointment;"));
    const db::ConvertedRows read = db::ReadConvertedRows(*pool, kTenant, {orderNoOf(0)});
    auto f = db::rowsOfOrder(read.Appointments, 1000);
    ASSERT_FALSE(f);
    EXPECT_TRUE(f.error().text().contains(QStringLiteral("biz_schedule_appointment")))
        << f.error().text().toStdString();
    EXPECT_TRUE(read.Lines) << "the other kinds are read all the same";
}

}  // namespace
}  // namespace velmora::erpsync
