#include "app/clock_guard.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// The ids count from 2020-01-01 00:00 at UTC+8, whatever zone the clock reads in.
TEST(ClockGuardTest, NothingWritesOnAClockBeforeTheIdsEpoch) {
    const QTimeZone utc8(8 * 3600);
    struct Case {
        QDateTime now;
        const char* shown;  // empty: the clock is good
    };
    const Case cases[] = {
        {QDateTime(QDate(1970, 1, 1), QTime(8, 0), utc8), "1970-01-01 08:00:00"},
        {QDateTime(QDate(2000, 1, 1), QTime(0, 0), utc8), "2000-01-01 00:00:00"},
        {QDateTime(QDate(2019, 12, 31), QTime(23, 59, 59, 999), utc8), "2019-12-31 23:59:59"},
        // The same instant written in UTC.
        {QDateTime(QDate(2019, 12, 31), QTime(15, 59, 59, 999), QTimeZone::utc()),
         "2019-12-31 15:59:59"},
        {QDateTime(QDate(2020, 1, 1), QTime(0, 0), utc8), ""},
        {QDateTime(QDate(2019, 12, 31), QTime(16, 0), QTimeZone::utc()), ""},
        {QDateTime(QDate(2025, 3, 7), QTime(9, 5, 3), utc8), ""},
    };
    for (const Case& c : cases) {
        const core::Status ok = app::checkIDClock([&] { return c.now; });
        const QString shown = QString::fromUtf8(c.shown);
        if (shown.isEmpty()) {
            EXPECT_TRUE(ok) << c.now.toString(Qt::ISODateWithMs).toStdString();
            continue;
        }
        ASSERT_FALSE(ok) << c.shown;
        EXPECT_EQ(ok.error().text(),
                  QStringLiteral("系统时间早于 2020-01-01（电脑现在的时间是 ") + shown +
                      QStringLiteral("），请校准电脑时间后重试；校准前不能同步或导入"));
    }
}

}  // namespace
