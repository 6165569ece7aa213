#include "platform/paths.h"

#include "support/files.h"
#include "support/probe.h"
#include "support/runprogram.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
using velmora::testing::probeProgram;
using velmora::testing::readFile;
using velmora::testing::runProgram;
using velmora::testing::TempDir;

#ifdef _WIN32
constexpr const char* testProgram = "tst_platform.exe";
#else
constexpr const char* testProgram = "tst_platform";
#endif

TEST(PlatformPaths, ExecutableFolderHoldsThisTest) {
    const auto folder = executableFolder();
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->is_absolute());
    EXPECT_TRUE(fs::is_regular_file(*folder / testProgram)) << folder->string();
}

// A program copied to a folder with Chinese and blanks in its name finds that
// folder whole (where the settings file is looked for). On Linux also one over
// 260 characters; Windows (and Wine) refuse to start a program from there.
TEST(PlatformPaths, ExecutableFolderOfAProgramElsewhere) {
    TempDir tmp;
    std::vector<fs::path> folders = {tmp.path() / u8"照片 导入工具"};
#ifndef _WIN32
    fs::path deep = tmp.path() / u8"门店 工具";
    while (deep.native().size() <= 300) deep /= u8"很长的文件夹名称 long folder";
    folders.push_back(deep);
#endif
    for (const fs::path& folder : folders) {
        SCOPED_TRACE(folder.string());
        fs::create_directories(folder);
        const fs::path exe = folder / probeProgram().filename();
        fs::copy_file(probeProgram(), exe);
        const fs::path out = tmp.path() / "folder.txt";
        ASSERT_EQ(runProgram(exe, {"exefolder", out}), 0);
        const std::u8string want = folder.u8string();
        EXPECT_EQ(readFile(out), std::string(want.begin(), want.end()));
    }
}

}  // namespace
}  // namespace velmora::platform
