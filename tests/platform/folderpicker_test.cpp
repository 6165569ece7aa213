#include "platform/folderpicker.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora::platform {
namespace {

using namespace std::string_literals;

TEST(PlatformFolderPicker, ATitleWithANulIsRefused) {
    const std::pair<std::string, bool> cases[] = {
        {"选择客户原片根目录", true},
        {"", true},
        {"选择\0目录"s, false},
        {"\0"s, false},
    };
    for (const auto& [title, ok] : cases) {
        EXPECT_EQ(checkDialogTitle(title).has_value(), ok) << title.size();
    }
    EXPECT_EQ(checkDialogTitle("a\0b"s).error(), "标题含有 NUL 字符");
}

#ifdef _WIN32
// Refused before the shell is asked: no dialog opens here.
TEST(PlatformFolderPicker, TheShellDialogRefusesANulTitle) {
    auto r = browseFolder(nullptr, "选择\0目录"s);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "标题含有 NUL 字符");
}
#endif

}  // namespace
}  // namespace velmora::platform
