#include "core/units.h"

#include <gtest/gtest.h>

#include <limits>

using namespace velmora::core;
using namespace std::chrono_literals;

TEST(UnitsTest, HumanBytesHasNoKilobyteStep) {
    struct Case {
        quint64 bytes;
        const char* want;
    } cases[] = {
        {0, "0 B"},
        {1048575, "1048575 B"},
        {1048576, "1.0 MB"},
        {1310720, "1.2 MB"},  // 1.25 rounds to even, as Go prints it
        {1073741823, "1024.0 MB"},
        {1073741824, "1.0 GB"},
        {quint64(5) << 40, "5120.0 GB"},
        {std::numeric_limits<quint64>::max(), "17179869184.0 GB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(humanBytes(c.bytes), QString::fromUtf8(c.want)) << c.bytes;
}

TEST(UnitsTest, DurationsReadAsGoWritesThem) {
    struct Case {
        std::chrono::nanoseconds d;
        const char* want;
    } cases[] = {
        {0ns, "0s"},
        {1ns, "1ns"},
        {1100ns, "1.1µs"},
        {2200us, "2.2ms"},
        {200ms, "200ms"},
        {1s, "1s"},
        {1500ms, "1.5s"},
        {60s, "1m0s"},
        {90min, "1h30m0s"},
        {3h + 500ms, "3h0m0.5s"},
        {-1500ms, "-1.5s"},
        {std::chrono::nanoseconds(std::numeric_limits<qint64>::min()), "-2562047h47m16.854775808s"},
    };
    for (const Case& c : cases) EXPECT_EQ(goDuration(c.d), QString::fromUtf8(c.want)) << c.want;
}
