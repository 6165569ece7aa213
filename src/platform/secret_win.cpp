// DPAPI protection of the stored passwords, bound to the Windows account.
#ifdef _WIN32
#include "platform/secret.h"
#include "platform/winutil.h"

#include <wincrypt.h>

namespace velmora::platform {

namespace {

// Ties the blobs to this program, so another program's DPAPI blob of the same
// user does not pass as one of ours.
constexpr char entropyText[] = "velmora.import-tool.v1";

DATA_BLOB blobOf(std::string_view bytes) {
    return DATA_BLOB{static_cast<DWORD>(bytes.size()),
                     reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

std::string takeBlob(DATA_BLOB& out) {
    std::string bytes(reinterpret_cast<const char*>(out.pbData), out.cbData);
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return bytes;
}

OsResult<std::string> toBase64(const std::string& bytes) {
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    DWORD n = 0;
    if (!CryptBinaryToStringA(reinterpret_cast<const BYTE*>(bytes.data()),
                              static_cast<DWORD>(bytes.size()), flags, nullptr, &n)) {
        return osFail("编码受保护的值失败: " + windowsErrorText(GetLastError()));
    }
    std::string text(n, '\0');
    if (!CryptBinaryToStringA(reinterpret_cast<const BYTE*>(bytes.data()),
                              static_cast<DWORD>(bytes.size()), flags, text.data(), &n)) {
        return osFail("编码受保护的值失败: " + windowsErrorText(GetLastError()));
    }
    text.resize(n);
    return text;
}

OsResult<std::string> fromBase64(std::string_view text) {
    DWORD n = 0;
    if (!CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                              nullptr, &n, nullptr, nullptr)) {
        return osFail("受保护的值已损坏");
    }
    std::string bytes(n, '\0');
    if (!CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                              reinterpret_cast<BYTE*>(bytes.data()), &n, nullptr, nullptr)) {
        return osFail("受保护的值已损坏");
    }
    bytes.resize(n);
    return bytes;
}

}  // namespace

OsResult<std::string> protectSecret(std::string_view plain) {
    DATA_BLOB in = blobOf(plain);
    DATA_BLOB entropy = blobOf(entropyText);
    DATA_BLOB out{};
    if (!CryptProtectData(&in, L"velmora", &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out)) {
        return osFail("保护密码失败: " + windowsErrorText(GetLastError()));
    }
    auto encoded = toBase64(takeBlob(out));
    if (!encoded) return encoded;
    return std::string(secretPrefix) + *encoded;
}

OsResult<std::string> unprotectSecret(std::string_view value) {
    if (!isProtectedSecret(value)) return osFail("不是受保护的值");
    value.remove_prefix(secretPrefix.size());
    auto sealed = fromBase64(value);
    if (!sealed) return sealed;
    DATA_BLOB in = blobOf(*sealed);
    DATA_BLOB entropy = blobOf(entropyText);
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out)) {
        return osFail("无法解密：该值不是当前 Windows 用户保护的，或已被改动 (" +
                      windowsErrorText(GetLastError()) + ")");
    }
    return takeBlob(out);
}

}  // namespace velmora::platform

#endif
