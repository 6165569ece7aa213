#pragma once
// What another program of the same Windows account stores with DPAPI, which
// this program must not open: the nearest to a value of another account or
// PC that can be made here. Windows only; plain C++, so the platform tests
// use it too.

#include "platform/secret.h"

#include <windows.h>

#include <wincrypt.h>

#include <cstring>
#include <string>

namespace velmora::testing {

// `plain` sealed with its own entropy, or none at all (nullptr), and marked
// as this program marks its values; empty when DPAPI refuses.
inline std::string sealedByAnotherProgram(const std::string& plain, const char* entropyText) {
    DATA_BLOB in{static_cast<DWORD>(plain.size()),
                 reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
    DATA_BLOB entropy{entropyText != nullptr ? static_cast<DWORD>(std::strlen(entropyText)) : 0,
                      reinterpret_cast<BYTE*>(const_cast<char*>(entropyText))};
    DATA_BLOB out{};
    if (!CryptProtectData(&in, nullptr, entropyText != nullptr ? &entropy : nullptr, nullptr,
                          nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        return {};
    }
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    DWORD n = 0;
    CryptBinaryToStringA(out.pbData, out.cbData, flags, nullptr, &n);
    std::string text(n, '\0');
    CryptBinaryToStringA(out.pbData, out.cbData, flags, text.data(), &n);
    text.resize(n);
    LocalFree(out.pbData);
    return std::string(platform::secretPrefix) + text;
}

}  // namespace velmora::testing
