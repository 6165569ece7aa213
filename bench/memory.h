#pragma once
// Memory figures of the benchmarks (Linux).

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

namespace velmora::bench {

// The peak resident memory of the process so far, in KiB.
inline long peakKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Resident now, to tell growth during a pass from the peak before it.
inline double residentMiB() {
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    const int got = std::fscanf(f, "%ld %ld", &pages, &resident);
    std::fclose(f);
    return got == 2 ? double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

}  // namespace velmora::bench
