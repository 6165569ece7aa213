// The time-out guard: one thread per guarded call and a result slot that the
// waiter and the worker own together, so a worker that outlives its waiter
// still has somewhere to put its result. Nothing stops the worker: a thread
// stuck in a network read cannot be stopped safely.

#include "core/fspath.h"
#include "core/gofmt.h"
#include "core/units.h"
#include "photo/scanner/scanner.h"
#include "platform/osresult.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace velmora::photo::scanner {

namespace {

std::atomic<int> workers{0};

template <typename T>
struct Slot {
    std::mutex mutex;
    std::condition_variable filled;
    std::optional<core::Result<T>> result;
};

// The job's result, or `onTimeout` once `timeout` has passed.
template <typename T>
core::Result<T> guarded(std::chrono::milliseconds timeout, std::function<core::Result<T>()> job,
                        const core::Error& onTimeout) {
    auto slot = std::make_shared<Slot<T>>();
    ++workers;
    try {
        std::thread([slot, job = std::move(job)]() mutable {
            core::Result<T> r = job();
            job = nullptr;  // what the job holds goes before the worker counts as done
            {
                std::lock_guard lock(slot->mutex);
                slot->result.emplace(std::move(r));
            }
            slot->filled.notify_one();
            --workers;
        }).detach();
    } catch (const std::system_error& e) {
        --workers;
        return core::fail(core::errorf("无法启动扫描线程: %s", platform::errorText(e.code())));
    }
    std::unique_lock lock(slot->mutex);
    if (!slot->filled.wait_for(lock, timeout, [&] { return slot->result.has_value(); }))
        return core::fail(onTimeout);
    return std::move(*slot->result);
}

}  // namespace

core::Result<ScanResult> withScanTimeout(std::chrono::milliseconds timeout,
                                         std::function<core::Result<ScanResult>()> scan) {
    return guarded<ScanResult>(
        timeout, std::move(scan),
        core::errorf("扫描超时（%s 无响应，网络盘/目录可能卡死）", core::goDuration(timeout)));
}

core::Result<std::vector<platform::DirEntry>> ReadDirTimeout(const QString& dir,
                                                             std::chrono::milliseconds timeout) {
    using Entries = std::vector<platform::DirEntry>;
    return guarded<Entries>(
        timeout,
        [dir]() -> core::Result<Entries> {
            auto list = platform::listFolder(core::toPath(dir));
            if (!list) return core::fail(QString::fromStdString(list.error()));
            return std::move(*list);
        },
        core::errorf("读取目录超时（%s 无响应，网络盘/目录可能卡死）: %s",
                     core::goDuration(timeout), dir));
}

int runningScanWorkers() {
    return workers.load();
}

}  // namespace velmora::photo::scanner
