#include "core/money.h"

#include <gtest/gtest.h>

#include <limits>

namespace velmora::core {
namespace {

constexpr qint64 kYuan = 1000000;

TEST(Money, AmountChecked) {
    const struct {
        const char* text;
        std::optional<qint64> want;
    } cases[] = {
        {"¥1,234.5", 1234500000},
        {"￥88", 88 * kYuan},
        {"CNY 0.05", 50000},
        {"¥￥CNY1", kYuan},  // each prefix once, in this order
        {"¥¥1", std::nullopt},
        {"\u3000¥12\u00a0", 12 * kYuan},
        {"1 000", 1000 * kYuan},
        {"-3", -3 * kYuan},
        {"-", 0},
        {"", 0},
        {" , ", 0},
        {".5", 500000},
        {"12.", 12 * kYuan},
        {"1.1234567x", 1123456},  // beyond six decimals: dropped unchecked
        {"0.0000009", 0},
        {"12元", std::nullopt},
        {"1.2.3", std::nullopt},
        {"+5", std::nullopt},
        {"--3", std::nullopt},
        {"1.x", std::nullopt},
        {"9223372036854", 9223372036854 * kYuan},
        {"9223372036854.775807", std::numeric_limits<qint64>::max()},
        {"9223372036854.775808", std::nullopt},  // one micro-unit past 64 bits
        {"9223372036855", std::nullopt},
        {"12345678901234567890", std::nullopt},
        {"-12345678901234567890.5", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(amountChecked(QString::fromUtf8(c.text)), c.want);
        EXPECT_EQ(amount(QString::fromUtf8(c.text)), c.want.value_or(0));
    }
}

TEST(Money, MicroTexts) {
    const struct {
        qint64 micro;
        const char* fmtMicro;  // nullptr: not defined below 0
        const char* amountStr;
    } cases[] = {
        {3 * kYuan, "3", "3"},
        {12500000, "12.5", "12.5"},
        {50000, "0.05", "0.05"},
        {1, "0.000001", "0.000001"},
        {0, "0", "0"},
        {1234500000, "1234.5", "1234.5"},  // no grouping
        {-1500000, nullptr, "-1.5"},
        {std::numeric_limits<qint64>::min(), nullptr, "-9223372036854.775808"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.micro);
        if (c.fmtMicro) {
            EXPECT_EQ(fmtMicro(c.micro), QString::fromUtf8(c.fmtMicro));
        }
        EXPECT_EQ(amountStr(c.micro), QString::fromUtf8(c.amountStr));
    }
    // The text written to Tavik reads back as the same amount.
    for (const char* text : {"¥1,234.5", "-0.000001", "9223372036854.775807", "-3"}) {
        SCOPED_TRACE(text);
        const qint64 v = amount(QString::fromUtf8(text));
        EXPECT_EQ(amountChecked(amountStr(v)), v);
    }
}

}  // namespace
}  // namespace velmora::core
