// The busy state and the worker pattern every long action shares.
#include "window_fixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>

#include <atomic>
#include <stdexcept>

using namespace velmora;
using velmora::testing::settle;
using velmora::testing::waitUntil;
using velmora::testing::WindowTest;

namespace {

class BusyTest : public WindowTest {
protected:
    std::vector<QPushButton*> actionButtons() {
        return {win->scanBtn,     win->importBtn,      win->saveBtn,
                win->cleanupBtn,  win->oneClickBtn,    win->batchScanBtn,
                win->loadScanBtn, win->batchImportBtn, win->autoImportBtn};
    }
    std::vector<QWidget*> untouched() {
        return {win->reloginBtn,      win->testMSSQLBtn,    win->attachMDFBtn, win->pickMDFBtn,
                win->pickOriginalBtn, win->pickSelectedBtn, win->orderNoEdit,  win->mssqlHostEdit,
                win->photosJSONEdit,  win->mdfPathEdit,     win->productCombo};
    }
    void expectBusy(bool busy) {
        for (QPushButton* b : actionButtons()) {
            EXPECT_EQ(b->isEnabled(), !busy) << b->objectName().toStdString();
        }
        EXPECT_EQ(win->stopBtn->isEnabled(), busy);
        EXPECT_EQ(win->erpStopBtn->isEnabled(), busy);
        for (QWidget* w : untouched()) EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
        EXPECT_EQ(win->progress->maximum() == 0, busy) << "marquee";
        // Neither idle nor in marquee does the bar read as a task at "0%".
        EXPECT_EQ(win->progress->text(), QString()) << "progress text";
    }
};

TEST_F(BusyTest, OnTheGuiThreadBusyAppliesAtOnceBothWays) {
    open();
    expectBusy(false);
    win->setBusy(true, QStringLiteral("一键同步中…"));
    // No event processed: a click landing now must already find it busy.
    expectBusy(true);
    EXPECT_EQ(statusText(), QStringLiteral("一键同步中…"));
    win->setBusy(false, QString());
    expectBusy(false);
    // Not busy leaves the text to the result handler.
    EXPECT_EQ(statusText(), QStringLiteral("一键同步中…"));
}

TEST_F(BusyTest, AnActionIsBusyUntilItsWorkerEndsAndBusyIsOffBeforeItsResult) {
    open();
    std::atomic<bool> release{false};
    std::atomic<bool> working{false};
    bool busyAtResult = true;
    bool resultShown = false;
    win->runAction(QStringLiteral("扫描中…"), QStringLiteral("扫描失败："), [&] {
        working = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return std::function<void()>([&] {
            busyAtResult = win->stopBtn->isEnabled() || !win->scanBtn->isEnabled();
            win->status->setText(QStringLiteral("✅ 扫描完成"));
            resultShown = true;
        });
    });
    expectBusy(true);
    EXPECT_EQ(statusText(), QStringLiteral("扫描中…"));
    ASSERT_TRUE(waitUntil([&] { return working.load(); }));
    settle(100);
    expectBusy(true);
    release = true;
    ASSERT_TRUE(waitUntil([&] { return resultShown; }));
    EXPECT_FALSE(busyAtResult);
    expectBusy(false);
    EXPECT_EQ(statusText(), QStringLiteral("✅ 扫描完成"));
}

TEST_F(BusyTest, AFaultInTheWorkerIsTheActionsErrorAndClearsBusy) {
    open();
    win->runAction(QStringLiteral("导入中…"), QStringLiteral("导入失败："),
                   []() -> std::function<void()> { throw std::runtime_error("坏块"); });
    ASSERT_TRUE(waitUntil([&] { return statusText().startsWith(QStringLiteral("导入失败：")); }));
    expectBusy(false);
    EXPECT_TRUE(statusText().contains(QStringLiteral("坏块")));
    ASSERT_TRUE(waitUntil([&] { return logBox().contains(QStringLiteral("坏块")); }));
}

TEST_F(BusyTest, ReloginWhileATaskRunsIsRefused) {
    open();
    win->setBusy(true, QStringLiteral("一键同步中…"));
    win->reloginBtn->click();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].title, QStringLiteral("重新登录"));
    EXPECT_EQ(dialogs.boxes[0].text,
              QStringLiteral("有任务正在进行，请等当前任务结束后再切换门店。"));
    EXPECT_EQ(dialogs.boxes[0].icon, ui::Icon::Information);
    EXPECT_EQ(dialogs.boxes[0].owner, win->mw);
    EXPECT_FALSE(win->backBtn->isVisible());
}

}  // namespace
