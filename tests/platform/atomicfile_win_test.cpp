#include "platform/atomicfile.h"

#include "support/files.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
using velmora::testing::readFile;
using velmora::testing::TempDir;
using velmora::testing::writeFile;

// Another program (an editor, a virus scanner) holding the file open without
// sharing its deletion: the replace fails, and the old file stays whole.
TEST(PlatformFilesWindows, LockedTargetIsNotReplaced) {
    TempDir tmp;
    const fs::path target = tmp.path() / u8"照片 索引.json";
    writeFile(target, "old");
    for (const DWORD share : {DWORD{0}, DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE}}) {
        SCOPED_TRACE(share);
        const HANDLE h = CreateFileW(target.wstring().c_str(), GENERIC_READ, share, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        auto written =
            writeFileAtomic(target, "new", fs::perms::owner_all, {.tempName = "photos.json.tmp"});
        CloseHandle(h);
        ASSERT_FALSE(written);
        EXPECT_NE(written.error().find("替换文件"), std::string::npos) << written.error();
        EXPECT_EQ(readFile(target), "old");
        EXPECT_FALSE(fs::exists(tmp.path() / "photos.json.tmp"));
    }
    ASSERT_TRUE(writeFileAtomic(target, "new", fs::perms::owner_all));
    EXPECT_EQ(readFile(target), "new");
}

}  // namespace
}  // namespace velmora::platform
