#include "core/error.h"
#include "core/gofmt.h"

#include <gtest/gtest.h>

using namespace velmora::core;

namespace {
const Error ErrA = Error::sentinel(QStringLiteral("甲"));
const Error ErrB = Error::sentinel(QStringLiteral("甲"));  // same text, other identity
}  // namespace

TEST(ErrorTest, SentinelsAreComparedByIdentityThroughWrapping) {
    Error wrapped = errorf("外层: %w", errorf("中层: %w", ErrA));
    EXPECT_EQ(wrapped.text(), QStringLiteral("外层: 中层: 甲"));
    EXPECT_TRUE(isError(wrapped, ErrA));
    EXPECT_FALSE(isError(wrapped, ErrB));
    EXPECT_TRUE(isError(ErrA, ErrA));
}

TEST(ErrorTest, VerbsOtherThanWrapDoNotKeepTheCause) {
    EXPECT_FALSE(isError(errorf("失败: %v", ErrA), ErrA));
    EXPECT_FALSE(isError(Error(QStringLiteral("甲")), ErrA));
    // A plain error identifies nothing, not even an equal text.
    EXPECT_FALSE(isError(ErrA, Error(QStringLiteral("甲"))));
}

namespace {
Result<int> half(int v) {
    if (v % 2) return fail(errorf("%d 不是偶数", v));
    return v / 2;
}
Result<int> quarter(int v) {
    VTRY_ASSIGN(int h, half(v));
    VTRY_ASSIGN(int q, half(h));
    return q;
}
}  // namespace

TEST(ErrorTest, TryMacrosPropagateTheFirstFailure) {
    EXPECT_EQ(quarter(8).value(), 2);
    ASSERT_FALSE(quarter(6).has_value());
    EXPECT_EQ(quarter(6).error().text(), QStringLiteral("3 不是偶数"));
}
