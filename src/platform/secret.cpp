#include "platform/secret.h"

#ifndef _WIN32
#include "platform/atomicfile.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>
#endif

namespace velmora::platform {

bool isProtectedSecret(std::string_view value) {
    return value.starts_with(secretPrefix);
}

#ifndef _WIN32

namespace fs = std::filesystem;

namespace {

constexpr const char* keyFileName = "secret.key";

std::string envValue(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? std::string(v) : std::string();
}

std::optional<fs::path> keyFolder() {
    if (std::string dir = envValue("VELMORA_KEY_DIR"); !dir.empty()) return fs::path(dir);
    // A relative XDG_CONFIG_HOME is to be ignored.
    if (fs::path xdg = envValue("XDG_CONFIG_HOME"); xdg.is_absolute()) return xdg / "velmora";
    if (fs::path home = envValue("HOME"); !home.empty()) return home / ".config" / "velmora";
    return std::nullopt;
}

// The key never lingers in freed memory.
struct Key {
    unsigned char bytes[crypto_secretbox_KEYBYTES];
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() { sodium_memzero(bytes, sizeof bytes); }
};

OsStatus initSodium() {
    if (sodium_init() < 0) return osFail("初始化加密库失败");
    return {};
}

// A missing key may be created; any other failure must not replace the file.
struct ReadKeyError {
    bool missing = false;
    std::string text;
};

std::expected<void, ReadKeyError> readKey(const fs::path& file, Key& key) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        const int err = errno;
        return std::unexpected(ReadKeyError{
            err == ENOENT, "读取密钥文件 " + pathText(file) + " 失败: " + errnoText(err)});
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == sizeof key.bytes;
    size_t got = 0;
    while (ok && got < sizeof key.bytes) {
        const ssize_t n = ::read(fd, key.bytes + got, sizeof key.bytes - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        if (n > 0) got += static_cast<size_t>(n);
    }
    ::close(fd);
    if (!ok) {
        // Never replaced: values protected under it would be lost for good.
        return std::unexpected(ReadKeyError{
            false, "密钥文件 " + pathText(file) + " 已损坏（应为 32 字节的普通文件）"});
    }
    return {};
}

OsStatus makeKeyFolder(const fs::path& folder) {
    std::error_code ec;
    if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), ec);
    if (!ec && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        ec = std::error_code(errno, std::generic_category());
    }
    if (ec) return osFail("创建文件夹 " + pathText(folder) + " 失败: " + ec.message());
    return {};
}

OsStatus loadOrCreateKey(Key& key) {
    const std::optional<fs::path> file = secretKeyFile();
    if (!file) return osFail("找不到用户配置文件夹（HOME 未设置），无法保存密钥");
    auto read = readKey(*file, key);
    if (read) return {};
    if (!read.error().missing) return osFail(read.error().text);

    if (OsStatus made = makeKeyFolder(file->parent_path()); !made) return made;
    Key fresh;
    randombytes_buf(fresh.bytes, sizeof fresh.bytes);
    auto created = createFileAtomic(
        *file, std::string_view(reinterpret_cast<const char*>(fresh.bytes), sizeof fresh.bytes),
        fs::perms::owner_read | fs::perms::owner_write);
    if (!created) return std::unexpected(created.error());
    // Another process may have created it first: its key is the one to use.
    read = readKey(*file, key);
    if (!read) return osFail(read.error().text);
    return {};
}

}  // namespace

std::optional<fs::path> secretKeyFile() {
    std::optional<fs::path> folder = keyFolder();
    if (!folder) return std::nullopt;
    return *folder / keyFileName;
}

OsResult<std::string> protectSecret(std::string_view plain) {
    if (OsStatus ok = initSodium(); !ok) return std::unexpected(ok.error());
    Key key;
    if (OsStatus ok = loadOrCreateKey(key); !ok) return std::unexpected(ok.error());

    std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                                      plain.size());
    unsigned char* nonce = sealed.data();
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                          key.bytes);

    std::string encoded(sodium_base64_ENCODED_LEN(sealed.size(), sodium_base64_VARIANT_ORIGINAL),
                        '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), sealed.data(), sealed.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    encoded.resize(encoded.find('\0'));
    return std::string(secretPrefix) + encoded;
}

OsResult<std::string> unprotectSecret(std::string_view value) {
    if (!isProtectedSecret(value)) return osFail("不是受保护的值");
    if (OsStatus ok = initSodium(); !ok) return std::unexpected(ok.error());
    value.remove_prefix(secretPrefix.size());

    std::vector<unsigned char> sealed(value.size());
    size_t len = 0;
    const char* end = nullptr;
    if (sodium_base642bin(sealed.data(), sealed.size(), value.data(), value.size(), nullptr, &len,
                          &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != value.data() + value.size() ||
        len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
        return osFail("受保护的值已损坏");
    }

    const std::optional<fs::path> file = secretKeyFile();
    if (!file) return osFail("找不到用户配置文件夹（HOME 未设置），无法读取密钥");
    Key key;
    if (auto read = readKey(*file, key); !read) return osFail(read.error().text);

    const unsigned char* nonce = sealed.data();
    std::string plain(len - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                   nonce + crypto_secretbox_NONCEBYTES,
                                   len - crypto_secretbox_NONCEBYTES, nonce, key.bytes) != 0) {
        return osFail("无法解密：该值不是用当前用户的密钥保护的，或已被改动");
    }
    return plain;
}

#endif

}  // namespace velmora::platform
