#include "platform/secret.h"

#include "support/keydir.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace velmora::platform {
namespace {

using velmora::testing::ScopedKeyDir;
using velmora::testing::TempDir;

// On Linux the key lives in a test folder; Windows ignores it (DPAPI keys
// belong to the account).
class SecretTest : public ::testing::Test {
protected:
    TempDir tmp_;
    ScopedKeyDir key_{tmp_.path() / "key"};
};

TEST_F(SecretTest, RoundTripsEveryKindOfValue) {
    const std::vector<std::string> values = {"",
                                             "p",
                                             "p@ss:/?&};",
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
    auto a = protectSecret("same");
    auto b = protectSecret("same");
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
}

// Each is refused with an error (which the settings loader turns into an
// empty password), never opened into a wrong one.
TEST_F(SecretTest, DamagedValuesFail) {
    auto sealedOr = protectSecret("a password of some length");
    ASSERT_TRUE(sealedOr);
    const std::string sealed = *sealedOr;
    const size_t body = secretPrefix.size();

    auto flippedAt = [&](size_t i) {
        std::string s = sealed;
        s[i] = s[i] == 'A' ? 'B' : 'A';
        return s;
    };
    // Built by append: g++ 12 warns falsely about string + literal here.
    auto prefixed = [](std::string_view tail) { return std::string(secretPrefix).append(tail); };
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"flipped byte in the middle", flippedAt(body + (sealed.size() - body) / 2)},
        {"flipped first byte", flippedAt(body)},
        {"flipped byte near the end", flippedAt(sealed.size() - 6)},
        {"cut short", sealed.substr(0, sealed.size() - 8)},
#ifndef _WIN32
        {"trailing text", sealed + "AAAA"},
#endif
        {"not base64", prefixed("!!!!####")},
        {"too short for a box", prefixed("AAAA")},
        {"prefix only", std::string(secretPrefix)},
    };
    for (const auto& [name, value] : cases) {
        auto plain = unprotectSecret(value);
        EXPECT_FALSE(plain) << name << " gave " << *plain;
    }
#ifdef _WIN32
    // DPAPI reads its blob and ignores what follows it: still the one
    // password, never another.
    auto trailing = unprotectSecret(sealed + "AAAA");
    EXPECT_TRUE(!trailing || *trailing == "a password of some length");
#endif
}

}  // namespace
}  // namespace velmora::platform
