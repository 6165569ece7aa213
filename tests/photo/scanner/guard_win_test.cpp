// The guard around a scan whose original never answers, as a dead network
// drive does, on Windows: a read that waits for a writer. Windows has no FIFO
// that a folder could hold (guard_linux_test.cpp scans one through a whole
// order folder); a named pipe is what blocks a read here, and it lives under
// \\.\pipe\, so the scan's worker is given its path: the scanner's own
// reader of an original's header (jpegDims, which opens it with QFile as the
// scan does) in the guard the scan runs in.
#include "photo/scanner/scanner.h"

#include "phototree.h"
#include "waituntil.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

namespace velmora::photo::scanner {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;

// The server end of a named pipe that nobody writes to yet: a reader of its
// path waits in ReadFile. Closed (the reader then meets the end) when it goes.
class SilentPipe {
public:
    SilentPipe() {
        static std::atomic<int> made{0};
        path_ = L"\\\\.\\pipe\\velmora-guard-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(++made);
        handle_ = CreateNamedPipeW(
            path_.c_str(),
            PIPE_ACCESS_OUTBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
            PIPE_TYPE_BYTE | PIPE_WAIT, 1, 64 * 1024, 64 * 1024, 0, nullptr);
        event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ~SilentPipe() {
        close();
        if (event_) CloseHandle(event_);
    }
    SilentPipe(const SilentPipe&) = delete;
    SilentPipe& operator=(const SilentPipe&) = delete;

    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && event_; }
    std::filesystem::path path() const { return path_; }

    // Waits (10 s at most) for the reader, writes `bytes` and leaves: the
    // reader gets them, then the end of the pipe.
    bool feed(const std::string& bytes) {
        OVERLAPPED connect{};
        connect.hEvent = event_;
        if (!ConnectNamedPipe(handle_, &connect) && GetLastError() != ERROR_PIPE_CONNECTED &&
            !(GetLastError() == ERROR_IO_PENDING && finished(connect))) {
            return false;
        }
        OVERLAPPED write{};
        write.hEvent = event_;
        DWORD written = 0;
        const bool ok = (WriteFile(handle_, bytes.data(), DWORD(bytes.size()), nullptr, &write) ||
                         (GetLastError() == ERROR_IO_PENDING && finished(write))) &&
                        GetOverlappedResult(handle_, &write, &written, FALSE) &&
                        written == bytes.size();
        close();
        return ok;
    }

private:
    // Whether the pending call of `o` ended well within 10 s; cancelled if not.
    bool finished(OVERLAPPED& o) {
        if (WaitForSingleObject(event_, 10000) != WAIT_OBJECT_0) {
            CancelIoEx(handle_, &o);
            DWORD ignored = 0;
            GetOverlappedResult(handle_, &o, &ignored, TRUE);
            return false;
        }
        DWORD ignored = 0;
        return GetOverlappedResult(handle_, &o, &ignored, FALSE);
    }

    void close() {
        if (valid()) CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

    std::wstring path_;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    HANDLE event_ = nullptr;
};

// What the worker read, kept beyond the waiter, which is gone by then.
struct Read {
    std::atomic<int> width{-1};
    std::atomic<int> height{-1};
};

TEST(ScanTimeoutTest, StuckOriginalTimesOutAndFinishesOnceFed) {
    SilentPipe pipe;
    ASSERT_TRUE(pipe.valid()) << GetLastError();

    auto read = std::make_shared<Read>();
    auto res = withScanTimeout(200ms, [original = pipe.path(), read]() -> core::Result<ScanResult> {
        const auto [width, height] = jpegDims(original);
        read->width = width;
        read->height = height;
        ScanResult r;
        r.OrderNo = "ET1";
        return r;
    });
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().text(), "扫描超时（200ms 无响应，网络盘/目录可能卡死）");
    EXPECT_EQ(runningScanWorkers(), 1);
    EXPECT_EQ(read->width, -1) << "the read did not wait";

    // The writer comes, sends a header and leaves; the worker reads it and
    // finishes alone.
    EXPECT_TRUE(pipe.feed(testing::jpegHeader(10, 20))) << GetLastError();
    EXPECT_TRUE(waitUntil([] { return runningScanWorkers() == 0; }));
    EXPECT_EQ(read->width, 10);
    EXPECT_EQ(read->height, 20);
}

}  // namespace
}  // namespace velmora::photo::scanner
