#pragma once
// CPU time of the benchmarks, user and system together: of the calling
// thread, to tell the client's work from the door's threads beside it, and of
// a whole process, its ended threads included. Linux: getrusage and /proc;
// Windows: GetThreadTimes and GetProcessTimes.

#include "memory.h"

#include <cstdio>
#include <cstring>
#include <string>

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace velmora::bench {

#ifdef _WIN32

inline double seconds(const FILETIME& t) {
    return double((ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
}

inline double threadCpuSeconds() {
    FILETIME created, ended, system, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &ended, &system, &user)) return 0;
    return seconds(user) + seconds(system);
}

// Of process `pid`, 0 for this one; 0 when it cannot be read.
inline double processCpuSeconds(int pid = 0) {
    const ProcessHandle p(pid);
    FILETIME created, ended, system, user;
    if (!p.get() || !GetProcessTimes(p.get(), &created, &ended, &system, &user)) return 0;
    return seconds(user) + seconds(system);
}

#else

inline double seconds(const timeval& t) {
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

inline double threadCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return seconds(u.ru_utime) + seconds(u.ru_stime);
}

// Of process `pid`, 0 for this one; 0 when it cannot be read.
inline double processCpuSeconds(int pid = 0) {
    if (pid == 0) {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return seconds(u.ru_utime) + seconds(u.ru_stime);
    }
    FILE* f = std::fopen(procFile(pid, "stat").c_str(), "r");
    if (!f) return 0;
    char line[1024] = {};
    const bool read = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    // The name in parentheses may hold blanks; utime and stime are the 12th
    // and 13th fields after it.
    const char* after = read ? std::strrchr(line, ')') : nullptr;
    if (!after) return 0;
    unsigned long user = 0, system = 0;
    if (std::sscanf(after + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user,
                    &system) != 2) {
        return 0;
    }
    return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

#endif

}  // namespace velmora::bench
