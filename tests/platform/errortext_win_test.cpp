#include "platform/osresult.h"
#include "platform/winutil.h"

#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

std::string utf8(const char8_t* text) {
    return std::string(reinterpret_cast<const char*>(text));
}

// A store PC's Windows speaks Chinese; its texts reach the window whole, not
// as the GBK bytes of the ANSI code page read as UTF-8.
TEST(PlatformErrorText, ChineseSystemTextsComeOutWhole) {
    const DWORD chinese = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);
    const std::string text = windowsErrorText(ERROR_ACCESS_DENIED, chinese);
    // Windows words it one way, Wine the other.
    EXPECT_TRUE(text == utf8(u8"拒绝访问。") || text == utf8(u8"访问被拒绝。")) << text;

    struct Case {
        std::wstring wide;
        std::string want;
    };
    const std::vector<Case> cases = {
        {L"另一个程序正在使用此文件，进程无法访问。",
         utf8(u8"另一个程序正在使用此文件，进程无法访问。")},
        {L"照片 \U0001F4F7 已锁定", utf8(u8"照片 \U0001F4F7 已锁定")},
        {L"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(toUtf8(c.wide), c.want) << c.want;
}

// What mingw's std::filesystem reports, an errno of the C runtime in English,
// and a Windows error both come as the system's own text.
TEST(PlatformErrorText, ErrorCodesTakeTheSystemsText) {
    testing::TempDir tmp;
    std::error_code missing;
    fs::status(tmp.path() / "gone" / "photos.json", missing);
    ASSERT_TRUE(missing);

    struct Case {
        std::error_code ec;
        DWORD windows;
    };
    const std::vector<Case> cases = {
        {missing, ERROR_FILE_NOT_FOUND},
        {std::make_error_code(std::errc::permission_denied), ERROR_ACCESS_DENIED},
        {std::make_error_code(std::errc::no_space_on_device), ERROR_DISK_FULL},
        {std::error_code(ERROR_SHARING_VIOLATION, std::system_category()), ERROR_SHARING_VIOLATION},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorText(c.ec), windowsErrorText(c.windows)) << c.ec.message();
    }
    // Without a Windows counterpart the runtime's own text stays.
    const std::error_code pipe = std::make_error_code(std::errc::broken_pipe);
    EXPECT_EQ(errorText(pipe), pipe.message());
}

}  // namespace
}  // namespace velmora::platform
