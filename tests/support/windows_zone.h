#pragma once
// The tests set TZ to a zone name ("Asia/Shanghai"), which Wine takes for the
// Windows zone of the process. Windows' C runtime reads TZ itself and knows
// only its own "CST-8" form, so it would turn local times with UTC. A store
// PC has no TZ at all: on Windows the test mains drop a zone name from the
// C runtime, which then uses the Windows zone, as the program does there.

#ifdef _WIN32
#include <cstdlib>
#include <cstring>
#include <ctime>
#endif

namespace velmora::testing {

inline void useWindowsZone() {
#ifdef _WIN32
    const char* tz = std::getenv("TZ");
    if (tz != nullptr && std::strchr(tz, '/') != nullptr) {
        _putenv("TZ=");
        _tzset();
    }
#endif
}

}  // namespace velmora::testing
