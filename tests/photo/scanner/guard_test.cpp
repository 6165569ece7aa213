#include "photo/scanner/scanner.h"

#include "phototree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <thread>

namespace velmora::photo::scanner {
namespace {

using namespace std::chrono_literals;
using testing::PhotoTree;

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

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

// A file that never answers, as a dead network drive does: a pipe with no writer.
TEST(ScanTimeoutTest, StuckOriginalTimesOutAndFinishesOnceFed) {
    PhotoTree tree;
    tree.folder("ET1/r");
    const std::string fifo = (tree.root() / "ET1/r/Original_1.jpg").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);

    auto res = ScanOrderDir(tree.rootText(), "ET1", {}, 200ms);
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().text(), "扫描超时（200ms 无响应，网络盘/目录可能卡死）");
    EXPECT_EQ(runningScanWorkers(), 1);

    // Each open by the worker finds a writer that sends a header and leaves.
    // The worker may close its end between our open and write: that write
    // fails with EPIPE (the signal, which would end the test program, held
    // off) and the next round tries again.
    const std::string jpeg = testing::jpegHeader(10, 20);
    struct sigaction ignore = {};
    struct sigaction before = {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &before), 0);
    EXPECT_TRUE(waitUntil([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            const ssize_t written = ::write(fd, jpeg.data(), jpeg.size());
            if (written < 0) {
                EXPECT_EQ(errno, EPIPE);
            } else {
                EXPECT_EQ(written, ssize_t(jpeg.size()));
            }
            ::close(fd);
        }
        return runningScanWorkers() == 0;
    }));
    ::sigaction(SIGPIPE, &before, nullptr);
}

}  // namespace
}  // namespace velmora::photo::scanner
