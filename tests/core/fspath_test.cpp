#include "core/fspath.h"

#include <gtest/gtest.h>

using namespace velmora::core;

// Explorer's 「复制为路径」 (Ctrl+Shift+C on Windows 11) quotes the path; a
// paste often brings a blank or a line break along.
TEST(FsPathTest, APathFieldDropsBlanksAndOnePairOfQuotesAroundIt) {
    struct Case {
        QString typed;
        QString want;
    } cases[] = {
        {QStringLiteral("I:\\客户原片"), QStringLiteral("I:\\客户原片")},
        {QStringLiteral("\"I:\\客户原片\""), QStringLiteral("I:\\客户原片")},
        {QStringLiteral("  \"D:\\老系统\\Store 1.mdf\" \r\n"),
         QStringLiteral("D:\\老系统\\Store 1.mdf")},
        {QStringLiteral("\u3000/mnt/I/选片\u00a0"), QStringLiteral("/mnt/I/选片")},
        {QStringLiteral("\" C:\\照片 \""), QStringLiteral(" C:\\照片 ")},  // what the quotes hold
        {QStringLiteral("\"\"C:\\a\"\""), QStringLiteral("\"C:\\a\"")},    // one pair only
        {QStringLiteral("\"C:\\a"), QStringLiteral("\"C:\\a")},            // no pair
        {QStringLiteral("\""), QStringLiteral("\"")},
        {QStringLiteral("\"\""), QString()},
        {QStringLiteral("   "), QString()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pathFromField(c.typed), c.want) << c.typed.toStdString();
    }
}
