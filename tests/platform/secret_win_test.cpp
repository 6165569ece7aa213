#include "platform/secret.h"

#include "support/files.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <wincrypt.h>

#include <cstring>
#include <string>

namespace velmora::platform {
namespace {

std::string base64(const DATA_BLOB& blob) {
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    DWORD n = 0;
    CryptBinaryToStringA(blob.pbData, blob.cbData, flags, nullptr, &n);
    std::string text(n, '\0');
    CryptBinaryToStringA(blob.pbData, blob.cbData, flags, text.data(), &n);
    text.resize(n);
    return text;
}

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

// What another program of the same Windows account stores with DPAPI: with
// its own entropy or none at all.
std::string sealedByAnotherProgram(const std::string& plain, const char* entropyText) {
    DATA_BLOB in{static_cast<DWORD>(plain.size()),
                 reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
    DATA_BLOB entropy{entropyText != nullptr ? static_cast<DWORD>(std::strlen(entropyText)) : 0,
                      reinterpret_cast<BYTE*>(const_cast<char*>(entropyText))};
    DATA_BLOB out{};
    if (!CryptProtectData(&in, nullptr, entropyText != nullptr ? &entropy : nullptr, nullptr,
                          nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        return {};
    }
    std::string text = std::string(secretPrefix) + base64(out);
    LocalFree(out.pbData);
    return text;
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
