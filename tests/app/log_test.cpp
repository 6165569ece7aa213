#include "app/log.h"

#include "support/files.h"
#include "support/tempdir.h"

#include <QStringList>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

using namespace velmora;
using velmora::testing::readFile;
using velmora::testing::TempDir;

namespace {

core::Clock fixedClock() {
    return [] { return QDateTime(QDate(2025, 3, 7), QTime(9, 5, 3)); };
}

QStringList fileLines(const std::filesystem::path& folder) {
    QString text = QString::fromStdString(readFile(folder / "import-log.txt"));
    EXPECT_TRUE(text.endsWith(QLatin1Char('\n')));
    text.chop(1);
    return text.split(QLatin1Char('\n'));
}

}  // namespace

TEST(LogFileTest, LineBreakSpansTwoFileLinesOnlyTheFirstTimed) {
    TempDir dir;
    app::appendLogFile(dir.path(), fixedClock(), QStringLiteral("第一行\n第二行"));
    app::appendLogFile(dir.path(), fixedClock(), QStringLiteral("✅ 完成"));
    EXPECT_EQ(fileLines(dir.path()),
              (QStringList{QStringLiteral("2025-03-07 09:05:03 第一行"), QStringLiteral("第二行"),
                           QStringLiteral("2025-03-07 09:05:03 ✅ 完成")}));
}

TEST(LogFileTest, AnUnwritableOrUnknownFolderLosesTheLineQuietly) {
    TempDir dir;
    // A folder below a plain file cannot exist, whoever runs the test.
    velmora::testing::writeFile(dir.path() / "plain", "x");
    app::appendLogFile(dir.path() / "plain", fixedClock(), QStringLiteral("lost"));
    app::appendLogFile(std::nullopt, fixedClock(), QStringLiteral("lost"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "plain" / "import-log.txt"));
    EXPECT_EQ(readFile(dir.path() / "plain"), "x");
}

TEST(LogFileTest, EightThreadsWriteWholeLines) {
    TempDir dir;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&dir, t] {
            for (int i = 0; i < 200; ++i) {
                app::appendLogFile(
                    dir.path(), fixedClock(),
                    QStringLiteral("线程%1 第%2行 ").arg(t).arg(i) + QString(40, QLatin1Char('x')));
            }
        });
    }
    for (auto& th : threads) th.join();
    const QStringList lines = fileLines(dir.path());
    ASSERT_EQ(lines.size(), 1600);
    std::set<QString> seen;
    for (const QString& l : lines) {
        EXPECT_TRUE(l.startsWith(QStringLiteral("2025-03-07 09:05:03 线程"))) << l.toStdString();
        EXPECT_TRUE(l.endsWith(QString(40, QLatin1Char('x')))) << l.toStdString();
        seen.insert(l);
    }
    EXPECT_EQ(seen.size(), 1600u);
}
