#pragma once
// Polls until a condition holds, for the guard's tests: a worker left behind
// by a time-out ends on its own thread, at a time no test can know.

#include <chrono>
#include <functional>
#include <thread>

namespace velmora::testing {

// Whether `done` came true within `limit`.
inline bool waitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace velmora::testing
