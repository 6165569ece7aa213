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

// The pattern of a folder listing, not the folder, is what must stay below
// MAX_PATH: a folder two characters short of it already needs the long form.
TEST(PlatformWindowsPaths, ListingPatternsTakeTheExtendedFormOnceTheyReachMaxPath) {
    auto folderOf = [](size_t length) { return L"C:\\" + std::wstring(length - 3, L'x'); };
    const std::wstring tail(300, L'y');
    struct Case {
        std::wstring folder;
        std::wstring want;
    };
    const std::vector<Case> cases = {
        {L"C:\\", L"C:\\*"},
        {L"C:\\照片\\第1次", L"C:\\照片\\第1次\\*"},
        {folderOf(MAX_PATH - 3), folderOf(MAX_PATH - 3) + L"\\*"},
        {folderOf(MAX_PATH - 2), L"\\\\?\\" + folderOf(MAX_PATH - 2) + L"\\*"},
        {L"C:/照片/./a/../" + tail, L"\\\\?\\C:\\照片\\" + tail + L"\\*"},
        {L"\\\\nas\\photos\\" + tail, L"\\\\?\\UNC\\nas\\photos\\" + tail + L"\\*"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(findPattern(c.folder), c.want) << toUtf8(c.folder);
    }
}

}  // namespace
}  // namespace velmora::platform
