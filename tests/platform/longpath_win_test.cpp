#include "platform/winutil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::platform {
namespace {

TEST(PlatformWindowsPaths, LongAbsolutePathsTakeTheExtendedForm) {
    const std::wstring tail(300, L'x');  // one name that alone passes MAX_PATH
    struct Case {
        std::wstring in;
        std::wstring want;
    };
    const std::vector<Case> cases = {
        {L"C:\\照片\\photos.json", L"C:\\照片\\photos.json"},
        {L"C:\\照片\\" + tail, L"\\\\?\\C:\\照片\\" + tail},
        {L"C:/照片/./a/../" + tail, L"\\\\?\\C:\\照片\\" + tail},
        {L"\\\\server\\share\\" + tail, L"\\\\?\\UNC\\server\\share\\" + tail},
        {L"\\\\?\\C:\\" + tail, L"\\\\?\\C:\\" + tail},
        {L"relative\\" + tail, L"relative\\" + tail},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(longPathForm(c.in), c.want) << toUtf8(c.in);
    }
}

}  // namespace
}  // namespace velmora::platform
