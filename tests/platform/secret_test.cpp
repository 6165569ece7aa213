#include "platform/secret.h"

#include "platform/keydir.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
using velmora::testing::ScopedKeyDir;

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SecretTest : public ::testing::Test {
protected:
    fs::path dir(const char* name) const { return fs::path(tmp_.path().toStdString()) / name; }

    QTemporaryDir tmp_;
};

TEST_F(SecretTest, RoundTripsEveryKindOfValue) {
    ScopedKeyDir key(dir("key"));
    const std::vector<std::string> values = {"",
                                             "p",
                                             "p@ss:/?&;}",
                                             "密码 with 空格",
                                             std::string("nul\0inside", 10),
                                             std::string(5000, 'x')};
    for (const std::string& v : values) {
        auto sealed = protectSecret(v);
        ASSERT_TRUE(sealed) << sealed.error();
        EXPECT_TRUE(isProtectedSecret(*sealed));
        if (v.size() > 3) {
            EXPECT_EQ(sealed->find(v), std::string::npos) << "value in clear";
        }
        auto plain = unprotectSecret(*sealed);
        ASSERT_TRUE(plain) << plain.error();
        EXPECT_EQ(*plain, v);
    }
}

TEST_F(SecretTest, PlainValuesAreNotTakenForProtectedOnes) {
    EXPECT_FALSE(isProtectedSecret("hunter2"));
    EXPECT_FALSE(isProtectedSecret(""));
    EXPECT_FALSE(isProtectedSecret("secret:v2:abc"));
    EXPECT_FALSE(unprotectSecret("hunter2"));
}

TEST_F(SecretTest, TwoProtectionsOfOneValueDiffer) {
    ScopedKeyDir key(dir("key"));
    auto a = protectSecret("same");
    auto b = protectSecret("same");
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
}

TEST_F(SecretTest, DamagedValuesFail) {
    ScopedKeyDir key(dir("key"));
    auto sealedOr = protectSecret("a password of some length");
    ASSERT_TRUE(sealedOr);
    const std::string sealed = *sealedOr;
    const size_t body = secretPrefix.size();

    std::string flipped = sealed;
    char& c = flipped[body + (sealed.size() - body) / 2];
    c = c == 'A' ? 'B' : 'A';
    std::string firstByte = sealed;  // inside the nonce
    firstByte[body] = firstByte[body] == 'A' ? 'B' : 'A';

    // Built by append: g++ 12 warns falsely about string + literal here.
    auto prefixed = [](std::string_view tail) { return std::string(secretPrefix).append(tail); };
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"flipped box byte", flipped},
        {"flipped nonce byte", firstByte},
        {"cut short", sealed.substr(0, sealed.size() - 8)},
        {"trailing text", sealed + "AAAA"},
        {"not base64", prefixed("!!!!####")},
        {"too short for a box", prefixed("AAAA")},
        {"prefix only", std::string(secretPrefix)},
    };
    for (const auto& [name, value] : cases) {
        auto plain = unprotectSecret(value);
        EXPECT_FALSE(plain) << name << " gave " << *plain;
    }
}

TEST_F(SecretTest, KeyFileIsPrivateAndKeptAcrossCalls) {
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

    const std::string before = readAll(*file);
    ASSERT_TRUE(protectSecret("y"));
    EXPECT_EQ(readAll(*file), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(file->parent_path()), fs::directory_iterator()),
              1)
        << "temporary file left beside the key";
}

TEST_F(SecretTest, ValueOfAnotherKeyFailsAndCreatesNoKey) {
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

TEST_F(SecretTest, BrokenKeyFileIsNeverReplaced) {
    ScopedKeyDir key(dir("key"));
    fs::create_directories(dir("key"));
    { std::ofstream(dir("key") / "secret.key", std::ios::binary) << "short"; }
    EXPECT_FALSE(protectSecret("x"));
    EXPECT_EQ(readAll(dir("key") / "secret.key"), "short");
}

TEST_F(SecretTest, ConcurrentFirstUseAgreesOnOneKey) {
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
TEST_F(SecretTest, KeyFolderFollowsTheUsersConfigFolder) {
    const QByteArray home = qgetenv("HOME");
    const QByteArray xdg = qgetenv("XDG_CONFIG_HOME");
    const bool hadXdg = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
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
        qputenv("XDG_CONFIG_HOME", c.xdg);
        qputenv("HOME", c.home);
        EXPECT_EQ(secretKeyFile(), c.want) << c.xdg << " / " << c.home;
    }
    qputenv("HOME", home);
    if (hadXdg) {
        qputenv("XDG_CONFIG_HOME", xdg);
    } else {
        qunsetenv("XDG_CONFIG_HOME");
    }
}

}  // namespace
}  // namespace velmora::platform
