#include "platform/stackdump.h"

#ifdef _WIN32
#include <windows.h>
#include <cstdio>
#else
#include <execinfo.h>
#include <cstdlib>
#endif

namespace velmora::platform {

std::string stackDump() {
    void* frames[64];
    std::string out;
#ifdef _WIN32
    const USHORT n = CaptureStackBackTrace(0, 64, frames, nullptr);
    char line[32];
    for (USHORT i = 0; i < n; ++i) {
        std::snprintf(line, sizeof line, "%p\n", frames[i]);
        out += line;
    }
#else
    const int n = backtrace(frames, 64);
    char** names = backtrace_symbols(frames, n);
    if (!names) return out;
    for (int i = 0; i < n; ++i) (out += names[i]) += '\n';
    std::free(names);
#endif
    return out;
}

}  // namespace velmora::platform
