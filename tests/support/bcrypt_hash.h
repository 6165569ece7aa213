#pragma once
// A real bcrypt hash at cost 4, so login checks run the full algorithm quickly.

#include <QString>

#include <crypt.h>

#include <memory>

namespace velmora::testing {

// Empty when libxcrypt refuses the prefix.
inline QString bcryptHash(const char* prefix, const QString& password) {
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    if (!crypt_gensalt_rn(prefix, 4, nullptr, 0, salt, sizeof salt)) return {};
    auto data = std::make_unique<crypt_data>();
    const char* out = crypt_r(password.toUtf8().constData(), salt, data.get());
    return out && out[0] == '$' ? QString::fromLatin1(out) : QString();
}

}  // namespace velmora::testing
