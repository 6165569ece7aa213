#pragma once
// Memory figures of the benchmarks: of this process, or with `pid` of another
// one of the same user (the door of bench_door in a process of its own).
// Linux: the kernel's resident set and its high-water mark (/proc).
// Windows: the working set and its peak (GetProcessMemoryInfo), which under
// Wine are those same two figures of the Wine process.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
// Without the old winsock.h, so that winsock2.h may follow.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace velmora::bench {

#ifdef _WIN32

// Process `pid` open for its figures, 0 for this one; closed when it goes.
class ProcessHandle {
public:
    explicit ProcessHandle(int pid)
        : handle_(pid ? OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ, FALSE,
                                    DWORD(pid))
                      : GetCurrentProcess()),
          own_(pid != 0) {}
    ~ProcessHandle() {
        if (own_ && handle_) CloseHandle(handle_);
    }
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
    bool own_;
};

// Zero when they cannot be read.
inline PROCESS_MEMORY_COUNTERS memoryCounters(int pid) {
    PROCESS_MEMORY_COUNTERS c{};
    const ProcessHandle p(pid);
    if (!p.get() || !GetProcessMemoryInfo(p.get(), &c, sizeof c)) c = {};
    return c;
}

inline double mib(SIZE_T bytes) {
    return double(bytes) / (1024.0 * 1024.0);
}

// The peak working set of the process so far, in KiB.
inline long peakKiB() {
    return long(memoryCounters(0).PeakWorkingSetSize / 1024);
}

inline double residentMiB(int pid = 0) {
    return mib(memoryCounters(pid).WorkingSetSize);
}

// Windows keeps a process's peak working set from its start and has no call
// that starts it again. (Under Wine the peak is the kernel's high-water mark
// of the Wine process, which bench_door resets from outside, on Linux.)
inline bool resetPeak(int = 0) {
    return false;
}

// The peak working set: since the process started (see resetPeak).
inline double peakSinceResetMiB(int pid = 0) {
    return mib(memoryCounters(pid).PeakWorkingSetSize);
}

#else

// The peak resident memory of the process so far, in KiB.
inline long peakKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// A file of /proc for process `pid`, 0 for this one.
inline std::string procFile(int pid, const char* name) {
    return (pid ? "/proc/" + std::to_string(pid) : std::string("/proc/self")) + '/' + name;
}

// Resident now, to tell growth during a pass from the peak before it.
inline double residentMiB(int pid = 0) {
    long pages = 0, resident = 0;
    FILE* f = std::fopen(procFile(pid, "statm").c_str(), "r");
    if (!f) return 0;
    const int got = std::fscanf(f, "%ld %ld", &pages, &resident);
    std::fclose(f);
    return got == 2 ? double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// Starts a new peak: the kernel's high-water mark of resident memory (VmHWM)
// falls back to what is resident now. False where the kernel does not allow it.
inline bool resetPeak(int pid = 0) {
    FILE* f = std::fopen(procFile(pid, "clear_refs").c_str(), "w");
    if (!f) return false;
    const bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

// The high-water mark of resident memory since the last resetPeak, in MiB.
inline double peakSinceResetMiB(int pid = 0) {
    FILE* f = std::fopen(procFile(pid, "status").c_str(), "r");
    if (!f) return 0;
    char line[256];
    long kib = 0;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::atol(line + 6);
    }
    std::fclose(f);
    return double(kib) / 1024.0;
}

#endif

// Gives the heap's freed pages back to the system, so that what stays
// resident is what is live; false where the C library cannot (glibc can,
// Windows' runtime keeps its heap).
inline bool trimHeap() {
#ifdef __GLIBC__
    malloc_trim(0);
    return true;
#else
    return false;
#endif
}

}  // namespace velmora::bench
