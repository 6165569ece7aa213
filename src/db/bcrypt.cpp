#include "db/bcrypt.h"

#include <crypt.h>
#include <sodium.h>

#include <array>
#include <cstring>
#include <memory>

namespace velmora::db {

namespace {

bool constantTimeEqual(const char* a, size_t aLen, const char* b, size_t bLen) {
    // The lengths of a bcrypt result are public; only the bytes must not leak
    // through the time the comparison takes.
    if (aLen != bLen) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < aLen; ++i) {
        diff = static_cast<unsigned char>(diff | (a[i] ^ b[i]));
        // Keeps the compiler from ending the loop at the first difference.
        asm volatile("" : "+r"(diff));
    }
    return diff == 0;
}

bool hasBcryptPrefix(const QByteArray& hash) {
    return hash.startsWith("$2a$") || hash.startsWith("$2b$") || hash.startsWith("$2y$");
}

bool isBcryptChar(char c) {
    return c == '.' || c == '/' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           (c >= '0' && c <= '9');
}

// crypt_r of `phrase` under `setting` into `out`; false when libcrypt refuses
// (it then gives NULL or a text starting with "*", never a hash).
bool cryptInto(const QByteArray& phrase, const char* setting, QByteArray& out) {
    auto data = std::make_unique<crypt_data>();
    std::memset(data.get(), 0, sizeof(crypt_data));
    const char* got = crypt_r(phrase.constData(), setting, data.get());
    const bool ok = got != nullptr && got[0] == '$';
    if (ok) out = QByteArray(got);
    sodium_memzero(data.get(), sizeof(crypt_data));
    return ok;
}

// The operating system's cryptographic source, through libsodium.
core::Status randomInto(void* out, size_t size) {
    if (sodium_init() < 0)
        return core::fail(QStringLiteral("生成密码哈希失败：无法初始化随机数源"));
    randombytes_buf(out, size);
    return {};
}

}  // namespace

bool bcryptMatches(const QString& password, const QString& hash) {
    const QByteArray stored = hash.toUtf8();
    if (!hasBcryptPrefix(stored)) return false;
    QByteArray phrase = password.toUtf8();
    QByteArray out;
    // crypt_r reads up to the first NUL: "ab\0cd" must not pass for "ab".
    const bool ok = !phrase.contains('\0') && cryptInto(phrase, stored.constData(), out) &&
                    constantTimeEqual(out.constData(), static_cast<size_t>(out.size()),
                                      stored.constData(), static_cast<size_t>(stored.size()));
    sodium_memzero(phrase.data(), static_cast<size_t>(phrase.size()));
    return ok;
}

bool isBcryptHashOfCost(const QString& hash, int cost) {
    const QByteArray h = hash.toLatin1();
    if (hash.size() != 60 || h.size() != 60 || !hasBcryptPrefix(h)) return false;
    const QByteArray costText = QByteArray::number(cost).rightJustified(2, '0');
    if (h.mid(4, 2) != costText || h.at(6) != '$') return false;
    for (qsizetype i = 7; i < h.size(); ++i) {
        if (!isBcryptChar(h.at(i))) return false;
    }
    return true;
}

core::Result<QString> bcryptHash(const QByteArray& secret, int cost) {
    if (secret.size() > 72 || secret.contains('\0')) {
        return core::fail(QStringLiteral("生成密码哈希失败：口令过长或含空字符"));
    }
    std::array<char, 16> salt{};
    VTRY(randomInto(salt.data(), salt.size()));
    std::array<char, CRYPT_GENSALT_OUTPUT_SIZE> setting{};
    const char* made = crypt_gensalt_rn("$2b$", static_cast<unsigned long>(cost), salt.data(),
                                        static_cast<int>(salt.size()), setting.data(),
                                        static_cast<int>(setting.size()));
    sodium_memzero(salt.data(), salt.size());
    QByteArray out;
    const bool ok = made != nullptr && cryptInto(secret, setting.data(), out);
    sodium_memzero(setting.data(), setting.size());
    if (!ok) return core::fail(QStringLiteral("生成密码哈希失败"));
    return QString::fromLatin1(out);
}

core::Result<QString> lockedPasswordHash(int cost) {
    std::array<unsigned char, 32> secret{};
    VTRY(randomInto(secret.data(), secret.size()));
    // As hex: raw bytes may hold a NUL, where bcrypt would stop reading.
    static constexpr char digits[] = "0123456789abcdef";
    QByteArray phrase(static_cast<qsizetype>(secret.size() * 2), Qt::Uninitialized);
    for (size_t i = 0; i < secret.size(); ++i) {
        phrase[qsizetype(2 * i)] = digits[secret[i] >> 4];
        phrase[qsizetype(2 * i + 1)] = digits[secret[i] & 0x0f];
    }
    sodium_memzero(secret.data(), secret.size());
    auto hash = bcryptHash(phrase, cost);
    sodium_memzero(phrase.data(), static_cast<size_t>(phrase.size()));
    return hash;
}

}  // namespace velmora::db
