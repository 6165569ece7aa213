#include "core/gofmt.h"

#include <gtest/gtest.h>

#include <optional>

using namespace velmora::core;

TEST(GoFmtTest, VerbsAsGoPrintsThem) {
    const Error err(QStringLiteral("连接被拒绝"));
    const std::optional<Error> none;
    struct Case {
        QString got;
        const char* want;
    } cases[] = {
        {gofmt("[%d/%d] %s：❌ 同步失败（%v）", 2, 3, "ET1", err),
         "[2/3] ET1：❌ 同步失败（连接被拒绝）"},
        {gofmt("%v|%v|%v|%v", 12, -3, true, none), "12|-3|true|<nil>"},
        {gofmt("%q", "a\"b\\c\n"), R"("a\"b\\c\n")"},
        {gofmt("%q", "门店\t"), R"("门店\t")"},
        {gofmt("%q", QString(QChar(0x3000))), R"("\u3000")"},
        {gofmt("%q", QString(QChar(0x01))), R"("\x01")"},
        {gofmt("%.1f%%", 12.25), "12.2%"},
        {gofmt("%.1f", 0.05), "0.1"},
        {gofmt("%5d|%-4s|%05d|%+d", 42, "ab", -7, 3), "   42|ab  |-0007|+3"},
        {gofmt("%3s|", "门店"), " 门店|"},  // width counts characters
        {gofmt("%v %v", 1e6, 2.5), "1e+06 2.5"},
        {gofmt("%d"), "%!d(MISSING)"},
        {gofmt("%d", "x"), "%!d(string=x)"},
        {gofmt("%s", 1, 2), "%!s(int=1)%!(EXTRA int=2)"},
        {gofmt("%x", 255), "ff"},
        {gofmt("100%%"), "100%"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, QString::fromUtf8(c.want));
}

TEST(GoFmtTest, QuoteKeepsPrintableUnicodeAndEscapesTheRest) {
    EXPECT_EQ(goQuote(QStringLiteral("套系😀")), QStringLiteral("\"套系😀\""));
    EXPECT_EQ(goQuote(QString(QChar(0x00a0))), QStringLiteral("\"\\u00a0\""));
    EXPECT_EQ(goQuote(QString(QChar(0x7f))), QStringLiteral("\"\\x7f\""));
}

TEST(GoFmtTest, ErrorfWrapsOnlyWithW) {
    const Error cause = Error::sentinel(QStringLiteral("根因"));
    Error e = errorf("写入商品 %q 失败: %w", "相册", cause);
    EXPECT_EQ(e.text(), QStringLiteral("写入商品 \"相册\" 失败: 根因"));
    ASSERT_NE(e.cause(), nullptr);
    EXPECT_TRUE(isError(e, cause));
    EXPECT_EQ(errorf("x %v", cause).cause(), nullptr);
}
