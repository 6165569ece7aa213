#include "platform/userdirs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

void setEnv(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    ::setenv(name, value.c_str(), 1);
#endif
}

void unsetEnv(const char* name) {
#ifdef _WIN32
    _putenv_s(name, "");
#else
    ::unsetenv(name);
#endif
}

TEST(PlatformUserDirs, EnvironmentFolderUnsetOrEmptyIsUndefined) {
    unsetEnv("VELMORA_TEST_FOLDER");
    EXPECT_FALSE(envFolder("VELMORA_TEST_FOLDER"));
    setEnv("VELMORA_TEST_FOLDER", "");
    EXPECT_FALSE(envFolder("VELMORA_TEST_FOLDER"));
    setEnv("VELMORA_TEST_FOLDER", "somewhere");
    ASSERT_TRUE(envFolder("VELMORA_TEST_FOLDER"));
    EXPECT_EQ(*envFolder("VELMORA_TEST_FOLDER"), fs::path("somewhere"));
    unsetEnv("VELMORA_TEST_FOLDER");
}

#ifdef _WIN32

TEST(PlatformUserDirs, SystemFoldersAreWindowsOwn) {
    EXPECT_EQ(systemTempFolder().value(), fs::path(L"C:\\Windows\\Temp"));
    EXPECT_EQ(updateCacheFolder().value(),
              fs::path(L"C:\\Windows\\SoftwareDistribution\\Download"));
}

#else

TEST(PlatformUserDirs, NoSystemFoldersOutsideWindows) {
    EXPECT_FALSE(systemTempFolder());
    EXPECT_FALSE(updateCacheFolder());
}

// The freedesktop Trash under XDG_DATA_HOME: its content goes, its layout stays.
TEST(PlatformUserDirs, EmptiesTheUsersTrash) {
    std::random_device rd;
    const fs::path data = fs::temp_directory_path() / ("velmora-trash-" + std::to_string(rd()));
    fs::create_directories(data / "Trash/files/old-folder");
    fs::create_directories(data / "Trash/info");
    std::ofstream(data / "Trash/files/old-folder/a.jpg") << "photo";
    std::ofstream(data / "Trash/info/old-folder.trashinfo") << "[Trash Info]";
    const fs::path sentinel = data / "keep.txt";
    std::ofstream(sentinel) << "not in the bin";
    setEnv("XDG_DATA_HOME", data.string());

    EXPECT_TRUE(emptyRecycleBin());
    EXPECT_TRUE(fs::is_empty(data / "Trash/files"));
    EXPECT_TRUE(fs::is_empty(data / "Trash/info"));
    EXPECT_TRUE(fs::exists(sentinel));

    fs::remove_all(data / "Trash");
    EXPECT_FALSE(emptyRecycleBin()) << "no bin at all is a failure, as an empty bin is on Windows";

    unsetEnv("XDG_DATA_HOME");
    fs::remove_all(data);
}

#endif

}  // namespace
}  // namespace velmora::platform
