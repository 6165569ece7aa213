#pragma once
// A real bcrypt hash at cost 4, so login checks run the full algorithm quickly.

#include <QString>

#include <crypt.h>
#include <sodium.h>

#include <array>
#include <memory>

namespace velmora::testing {

// Empty when libxcrypt refuses the prefix. The salt's bytes come from
// libsodium, as the program's own hashes' do: left to find them itself,
// libxcrypt on Windows reads "/dev/urandom", which Windows lacks and Wine
// reads in text mode, cut short at a 0x1A byte (a failure it then keeps for
// the process).
inline QString bcryptHash(const char* prefix, const QString& password) {
    std::array<char, 16> random{};
    if (sodium_init() < 0) return {};
    randombytes_buf(random.data(), random.size());
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    if (!crypt_gensalt_rn(prefix, 4, random.data(), int(random.size()), salt, sizeof salt))
        return {};
    auto data = std::make_unique<crypt_data>();
    const char* out = crypt_r(password.toUtf8().constData(), salt, data.get());
    return out && out[0] == '$' ? QString::fromLatin1(out) : QString();
}

}  // namespace velmora::testing
