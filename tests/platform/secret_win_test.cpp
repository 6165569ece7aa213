#include "platform/secret.h"

#include "support/files.h"
#include "support/other_program_secret.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <wincrypt.h>

#include <string>

namespace velmora::platform {
namespace {

using velmora::testing::sealedByAnotherProgram;

std::string unbase64(const std::string& text) {
    DWORD n = 0;
    CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64, nullptr,
                         &n, nullptr, nullptr);
    std::string bytes(n, '\0');
    CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                         reinterpret_cast<BYTE*>(bytes.data()), &n, nullptr, nullptr);
    bytes.resize(n);
    return bytes;
}

TEST(SecretWindows, BlobOfAnotherProgramIsRefused) {
    for (const char* entropy : {static_cast<const char*>(nullptr), "another.tool"}) {
        const std::string sealed = sealedByAnotherProgram("p@ss:/?&};", entropy);
        ASSERT_FALSE(sealed.empty());
        auto plain = unprotectSecret(sealed);
        ASSERT_FALSE(plain) << "opened as " << *plain;
        EXPECT_NE(plain.error().find("无法解密"), std::string::npos) << plain.error();
    }
}

// The settings file of a Windows store PC, kept as a fixture: its passwords
// must be what this build writes, so that the Linux build's test of loading
// it ("not ours": empty passwords) is about the real form.
TEST(SecretWindows, FixtureHoldsTheFormThisBuildWrites) {
    const std::string json =
        velmora::testing::readFile(VELMORA_FIXTURES_DIR "/import-tool-windows.json");
    const std::string key = R"("dbPassword": ")";
    const size_t at = json.find(key);
    ASSERT_NE(at, std::string::npos) << json;
    const size_t from = at + key.size();
    const std::string stored = json.substr(from, json.find('"', from) - from);
    ASSERT_TRUE(isProtectedSecret(stored)) << stored;

    auto fresh = protectSecret("密码 p@ss:/?&};");
    ASSERT_TRUE(fresh);
    // The DPAPI blob header: version, provider and master key ids, flags.
    const std::string a = unbase64(fresh->substr(secretPrefix.size()));
    const std::string b = unbase64(stored.substr(secretPrefix.size()));
    ASSERT_GE(a.size(), 24u);
    ASSERT_GE(b.size(), 24u);
    EXPECT_EQ(a.substr(0, 20), b.substr(0, 20)) << "not a DPAPI blob of the same provider";
}

}  // namespace
}  // namespace velmora::platform
