#include "platform/atomicfile.h"

#include "support/files.h"
#include "support/probe.h"
#include "support/runprogram.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
using velmora::testing::probeProgram;
using velmora::testing::readFile;
using velmora::testing::runProgram;
using velmora::testing::TempDir;
using velmora::testing::writeFile;
using namespace std::chrono_literals;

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
        // Windows says "access denied" here: the user is told what helps.
        EXPECT_NE(written.error().find("文件正被其他程序打开"), std::string::npos)
            << written.error();
        EXPECT_EQ(readFile(target), "old");
        EXPECT_FALSE(fs::exists(tmp.path() / "photos.json.tmp"));
    }
    ASSERT_TRUE(writeFileAtomic(target, "new", fs::perms::owner_all));
    EXPECT_EQ(readFile(target), "new");
}

bool appears(const fs::path& file) {
    for (auto waited = 0ms; waited < 10s; waited += 10ms) {
        if (fs::exists(file)) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// Antivirus suites open a file just written to scan it. Another program's
// hold of the target that ends within about a second is waited out; a longer
// one fails the replace as before, and the old file stays whole.
TEST(PlatformFilesWindows, AReplaceWaitsOutAShortHoldOfAnotherProgram) {
    struct Case {
        const char* name;
        bool released;  // the holder lets go 300 ms into the replace; else only after it
    };
    for (const Case c : {Case{"short hold", true}, Case{"long hold", false}}) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const fs::path target = tmp.path() / u8"照片 索引.json";
        const fs::path held = tmp.path() / "held";
        const fs::path release = tmp.path() / "release";
        writeFile(target, "old");
        std::future<int> holder = std::async(std::launch::async, [&] {
            return runProgram(probeProgram(), {"hold", target, held, release});
        });
        ASSERT_TRUE(appears(held)) << "the holder did not start";
        // The hold is real: nothing may take the target's name away now.
        const HANDLE other = CreateFileW(target.wstring().c_str(), DELETE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(other, INVALID_HANDLE_VALUE);
        if (other != INVALID_HANDLE_VALUE) CloseHandle(other);

        std::thread releaser;
        if (c.released)
            releaser = std::thread([&] {
                std::this_thread::sleep_for(300ms);
                writeFile(release, "");
            });
        const auto start = std::chrono::steady_clock::now();
        auto written =
            writeFileAtomic(target, "new", fs::perms::owner_all, {.tempName = "photos.json.tmp"});
        const auto took = std::chrono::steady_clock::now() - start;
        if (releaser.joinable()) {
            releaser.join();
        } else {
            writeFile(release, "");
        }
        EXPECT_EQ(holder.get(), 0);

        EXPECT_FALSE(fs::exists(tmp.path() / "photos.json.tmp"));
        if (c.released) {
            EXPECT_TRUE(written) << written.error();
            EXPECT_EQ(readFile(target), "new");
            EXPECT_GE(took, 300ms) << "replaced before the holder let go";
        } else {
            ASSERT_FALSE(written);
            EXPECT_NE(written.error().find("替换文件"), std::string::npos) << written.error();
            EXPECT_EQ(readFile(target), "old");
            EXPECT_GE(took, 900ms) << "gave up without waiting";
            EXPECT_LT(took, 5s);
        }
    }
}

}  // namespace
}  // namespace velmora::platform
