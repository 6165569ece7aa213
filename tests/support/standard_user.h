#pragma once
// Runs a function as a standard user meets the file system: on a thread
// without root's rights to read and search every folder (CAP_DAC_OVERRIDE,
// CAP_DAC_READ_SEARCH), so that a folder of mode 0300 refuses its listing as
// C:\Windows\Temp refuses a standard user's. The tests run as root in CI,
// where permissions refuse nothing otherwise. Capabilities belong to a thread
// on Linux, so the rest of the process keeps its own. Linux only.

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <exception>
#include <functional>
#include <stdexcept>
#include <thread>

namespace velmora::testing {

inline void asStandardUser(const std::function<void()>& body) {
    std::exception_ptr fault;
    std::thread([&] {
        try {
            __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
            __user_cap_data_struct caps[_LINUX_CAPABILITY_U32S_3]{};
            if (::syscall(SYS_capget, &header, caps) != 0)
                throw std::runtime_error("capget failed");
            for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
                caps[cap / 32].effective &= ~(1u << (cap % 32));
            if (::syscall(SYS_capset, &header, caps) != 0)
                throw std::runtime_error("capset failed");
            body();
        } catch (...) {
            fault = std::current_exception();
        }
    }).join();
    if (fault) std::rethrow_exception(fault);
}

}  // namespace velmora::testing
