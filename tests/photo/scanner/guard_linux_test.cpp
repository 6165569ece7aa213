// The guard around a whole order scan whose original never answers, as a
// dead network drive does. Linux: a FIFO with no writer, which the scanner
// lists as a file and whose open blocks until a writer comes. Windows has no
// such file in a folder: guard_win_test.cpp uses a named pipe.
#include "photo/scanner/scanner.h"

#include "phototree.h"
#include "waituntil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace velmora::photo::scanner {
namespace {

using namespace std::chrono_literals;
using testing::PhotoTree;
using testing::waitUntil;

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
