#include "platform/userdirs.h"

#include <gtest/gtest.h>

#include <stdlib.h>

namespace velmora::platform {
namespace {

TEST(PlatformUserDirs, SystemFoldersAreWindowsOwn) {
    EXPECT_EQ(systemTempFolder().value(), std::filesystem::path(L"C:\\Windows\\Temp"));
    EXPECT_EQ(updateCacheFolder().value(),
              std::filesystem::path(L"C:\\Windows\\SoftwareDistribution\\Download"));
}

// Chinese account names are common on store PCs: the wide environment is read.
TEST(PlatformUserDirs, ChineseFoldersFromTheEnvironment) {
    const std::optional<std::filesystem::path> old = homeFolder();
    ASSERT_EQ(_wputenv_s(L"USERPROFILE", L"C:\\users\\门店 一"), 0);
    ASSERT_EQ(_wputenv_s(L"VELMORA_TEST_TEMP", L"D:\\临时"), 0);
    EXPECT_EQ(homeFolder().value().wstring(), L"C:\\users\\门店 一");
    EXPECT_EQ(envFolder("VELMORA_TEST_TEMP").value().wstring(), L"D:\\临时");
    _wputenv_s(L"VELMORA_TEST_TEMP", L"");
    _wputenv_s(L"USERPROFILE", old ? old->wstring().c_str() : L"");
}

}  // namespace
}  // namespace velmora::platform
