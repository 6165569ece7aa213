#include "platform/secret.h"

#include "support/files.h"
#include "support/keydir.h"
#include "support/scopedenv.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <iterator>
#include <optional>
#include <thread>
#include <vector>

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
using velmora::testing::readFile;
using velmora::testing::ScopedEnv;
using velmora::testing::ScopedKeyDir;
using velmora::testing::TempDir;
using velmora::testing::writeFile;

class SecretKeyFileTest : public ::testing::Test {
protected:
    fs::path dir(const char* name) const { return tmp_.path() / name; }

    TempDir tmp_;
};

TEST_F(SecretKeyFileTest, KeyFileIsPrivateAndKeptAcrossCalls) {
    ScopedKeyDir key(dir("nested/key"));
    ASSERT_TRUE(protectSecret("x"));
    const auto file = secretKeyFile();
    ASSERT_TRUE(file);
    EXPECT_EQ(*file, dir("nested/key") / "secret.key");

    struct stat st {};
    ASSERT_EQ(::stat(file->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    ASSERT_EQ(::stat(file->parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    const std::string before = readFile(*file);
    ASSERT_TRUE(protectSecret("y"));
    EXPECT_EQ(readFile(*file), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(file->parent_path()), fs::directory_iterator()),
              1)
        << "temporary file left beside the key";
}

TEST_F(SecretKeyFileTest, ValueOfAnotherKeyFailsAndCreatesNoKey) {
    std::string sealed;
    {
        ScopedKeyDir key(dir("alice"));
        auto s = protectSecret("alice's password");
        ASSERT_TRUE(s);
        sealed = *s;
    }
    {
        ScopedKeyDir key(dir("nobody"));
        EXPECT_FALSE(unprotectSecret(sealed));
        EXPECT_FALSE(fs::exists(dir("nobody"))) << "unprotecting must not create a key";
    }
    ScopedKeyDir key(dir("bob"));
    ASSERT_TRUE(protectSecret("bob's own"));
    EXPECT_FALSE(unprotectSecret(sealed));
}

TEST_F(SecretKeyFileTest, BrokenKeyFileIsNeverReplaced) {
    ScopedKeyDir key(dir("key"));
    fs::create_directories(dir("key"));
    writeFile(dir("key") / "secret.key", "short");
    EXPECT_FALSE(protectSecret("x"));
    EXPECT_EQ(readFile(dir("key") / "secret.key"), "short");
}

TEST_F(SecretKeyFileTest, ConcurrentFirstUseAgreesOnOneKey) {
    ScopedKeyDir key(dir("key"));
    std::vector<std::string> sealed(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < sealed.size(); ++i) {
        threads.emplace_back([&sealed, i] {
            auto s = protectSecret("v" + std::to_string(i));
            if (s) sealed[i] = *s;
        });
    }
    for (auto& t : threads) t.join();
    for (size_t i = 0; i < sealed.size(); ++i) {
        auto plain = unprotectSecret(sealed[i]);
        ASSERT_TRUE(plain) << i << ": " << plain.error();
        EXPECT_EQ(*plain, "v" + std::to_string(i));
    }
}

// The key folder follows the XDG rules when no test folder is set.
TEST_F(SecretKeyFileTest, KeyFolderFollowsTheUsersConfigFolder) {
    ScopedEnv noTestFolder("VELMORA_KEY_DIR", std::nullopt);
    struct Case {
        const char* xdg;
        const char* home;
        std::optional<fs::path> want;
    };
    const std::vector<Case> cases = {
        {"/x/cfg", "/h", fs::path("/x/cfg/velmora/secret.key")},
        {"", "/h", fs::path("/h/.config/velmora/secret.key")},
        {"relative/cfg", "/h", fs::path("/h/.config/velmora/secret.key")},
        {"", "", std::nullopt},
    };
    for (const Case& c : cases) {
        ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(secretKeyFile(), c.want) << c.xdg << " / " << c.home;
    }
}

}  // namespace
}  // namespace velmora::platform
