// A store PC whose clock is before 2020 (a dead clock battery boots it into
// 2000 or 2019): every action that writes rows or the photo index refuses at
// once, before its boxes and its worker, so no id is drawn and nothing is
// written; the same actions start on a clock of 2020 or later (the other
// window tests, at 2025).
#include "window_fixture.h"

#include <QPushButton>
#include <QTimeZone>

#include <atomic>

using namespace velmora;
using velmora::testing::batchOrder;
using velmora::testing::settle;
using velmora::testing::showBox;
using velmora::testing::WindowTest;

namespace {

class ClockTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // The first engine each action would call.
        env.engines.sync.syncBaseData = [this](const erpsync::SyncOptions&, erpsync::Logf) {
            ++engineCalls;
            return core::Result<erpsync::BaseDataResult>(core::fail(QStringLiteral("ran")));
        };
        env.engines.execute = [this](photo::importer::Options, photo::importer::Preview,
                                     const core::Logf&, model::ImportResult&) -> core::Status {
            ++engineCalls;
            return core::fail(QStringLiteral("ran"));
        };
        env.engines.executeOrders = [this](photo::importer::Options, const QStringList&,
                                           const core::Logf&) {
            ++engineCalls;
            return photo::importer::BatchImportResult{};
        };
        env.engines.scanAndImportOrders =
            [this](photo::importer::Options,
                   const core::Logf&) -> core::Result<photo::importer::AutoImportResult> {
            ++engineCalls;
            return core::fail(QStringLiteral("ran"));
        };
    }
    std::atomic<int> engineCalls{0};
};

TEST_F(ClockTest, EveryActionThatWritesRefusesAClockBeforeTheIdsEpoch) {
    struct Clock {
        QDateTime now;
        const char* shown;
    };
    // At UTC+8, the store's zone, whatever zone the test runs in.
    const QTimeZone utc8(8 * 3600);
    const Clock clocks[] = {
        {QDateTime(QDate(1970, 1, 1), QTime(8, 0), utc8), "1970-01-01 08:00:00"},
        {QDateTime(QDate(2019, 12, 31), QTime(23, 59, 59), utc8), "2019-12-31 23:59:59"},
    };
    struct Action {
        const char* name;
        QPushButton* ui::ImportWindow::*button;
    };
    const Action actions[] = {
        {"one-click sync", &ui::ImportWindow::oneClickBtn},
        {"single import", &ui::ImportWindow::importBtn},
        {"batch import", &ui::ImportWindow::batchImportBtn},
        {"automatic import", &ui::ImportWindow::autoImportBtn},
    };
    bool shot = false;
    for (const Clock& c : clocks) {
        env.clock = [now = c.now] { return now; };
        open();
        logIn();
        // What each import needs before it would start.
        win->lastScan = photo::importer::Preview{};
        win->fillBatchTable({batchOrder("ET230529013", true, 60, 0)});
        const QString text = QStringLiteral("系统时间早于 2020-01-01（电脑现在的时间是 ") +
                             QString::fromUtf8(c.shown) +
                             QStringLiteral("），请校准电脑时间后重试；校准前不能同步或导入");
        for (const Action& a : actions) {
            SCOPED_TRACE(std::string(c.shown) + ", " + a.name);
            dialogs.boxes.clear();
            QPushButton* button = win.get()->*a.button;
            button->click();
            settle(30);
            ASSERT_EQ(dialogs.boxes.size(), 1u) << "no start box, no reminder";
            EXPECT_EQ(dialogs.boxes[0].icon, ui::Icon::Error);
            EXPECT_EQ(dialogs.boxes[0].title, QStringLiteral("系统时间"));
            EXPECT_EQ(dialogs.boxes[0].text, text);
            EXPECT_EQ(statusText(), text);
            EXPECT_TRUE(logBox().endsWith(QStringLiteral("❌ ") + text));
            EXPECT_TRUE(button->isEnabled()) << "never busy";
            EXPECT_FALSE(win->stopBtn->isEnabled());
            EXPECT_FALSE(win->erpStopBtn->isEnabled());
            if (!shot) {
                shot = true;
                showBox(dialogs.boxes[0], QStringLiteral("box-clock-before-2020"));
            }
        }
    }
    EXPECT_EQ(engineCalls, 0);
}

}  // namespace
