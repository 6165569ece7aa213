#include "core/jsonescape.h"

#include <gtest/gtest.h>

using velmora::core::escapeJSONMarkup;

TEST(JSONEscapeTest, MarkupAndLineSeparatorsBecomeEscapesTheRestStays) {
    const struct {
        const char* name;
        std::string in;
        std::string want;
    } cases[] = {
        {"markup", R"(["a<b>&c"])", R"(["a\u003cb\u003e\u0026c"])"},
        {"separators", "[\"x\u2028y\u2029z\"]", R"(["x\u2028y\u2029z"])"},
        {"non-ASCII as is", "[\"拍摄1次\",\"é\"]", "[\"拍摄1次\",\"é\"]"},
        // Other characters of the E2 80 block are left alone.
        {"neighbours", "[\"\u2027\u202a\u2026\"]", "[\"\u2027\u202a\u2026\"]"},
        {"escapes kept", R"({"k":"\"\\\n"})", R"({"k":"\"\\\n"})"},
        {"truncated sequence at the end", std::string("\xE2\x80"), std::string("\xE2\x80")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(escapeJSONMarkup(c.in), c.want);
    }
}
