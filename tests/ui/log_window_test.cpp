// The window's log: the box untimed, the file timed, from any thread.
#include "window_fixture.h"

#include <thread>

using namespace velmora;
using velmora::testing::waitUntil;
using velmora::testing::WindowTest;

namespace {

class LogWindowTest : public WindowTest {};

TEST_F(LogWindowTest, ALineBreakMakesTwoFileLinesAndTwoUntimedBoxLines) {
    open();
    win->logf("%s\n%d 单", QStringLiteral("第一行"), 3);
    ASSERT_TRUE(waitUntil([&] { return !logBox().isEmpty(); }));
    EXPECT_EQ(logBox(), QStringLiteral("第一行\n3 单"));
    EXPECT_EQ(logFile(), QStringLiteral("2025-03-07 09:05:03 第一行\n3 单\n"));
}

TEST_F(LogWindowTest, WithoutAWritableFolderTheBoxStillFills) {
    velmora::testing::writeFile(dir.path() / "plain", "x");
    env.logFolder = dir.path() / "plain";
    open();
    std::thread([cb = win->logCallback()] { cb(QStringLiteral("来自工作线程")); }).join();
    win->logLine(QStringLiteral("来自界面"));
    ASSERT_TRUE(waitUntil([&] { return logBox().count(QLatin1Char('\n')) == 1; }));
    EXPECT_EQ(logBox(), QStringLiteral("来自工作线程\n来自界面"));
}

}  // namespace
