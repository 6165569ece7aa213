// The time-out guard. A scan stuck in a read of the file system is in
// guard_linux_test.cpp (a FIFO) and guard_win_test.cpp (a named pipe): what
// blocks a read differs between the systems.
#include "photo/scanner/scanner.h"

#include "waituntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace velmora::photo::scanner {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;

TEST(ScanTimeoutTest, ResultWhenInTime) {
    auto res = withScanTimeout(5s, [] {
        ScanResult r;
        r.OrderNo = "ET1";
        return core::Result<ScanResult>(r);
    });
    ASSERT_TRUE(res);
    EXPECT_EQ(res->OrderNo, "ET1");
    auto err = withScanTimeout(5s, [] { return core::Result<ScanResult>(core::fail("读不到")); });
    ASSERT_FALSE(err);
    EXPECT_EQ(err.error().text(), "读不到");
}

TEST(ScanTimeoutTest, AbandonedWorkerFinishesAlone) {
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> heldByWorker = held;
    auto res = withScanTimeout(50ms, [release, held]() -> core::Result<ScanResult> {
        while (!*release) std::this_thread::sleep_for(1ms);
        ScanResult r;
        r.OrderNo = "late";
        return r;
    });
    held.reset();
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().text(), "扫描超时（50ms 无响应，网络盘/目录可能卡死）");
    EXPECT_EQ(runningScanWorkers(), 1);

    *release = true;  // the waiter is gone; the worker still has its slot
    EXPECT_TRUE(waitUntil([] { return runningScanWorkers() == 0; }));
    EXPECT_TRUE(heldByWorker.expired());
}

}  // namespace
}  // namespace velmora::photo::scanner
