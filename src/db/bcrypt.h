#pragma once
// bcrypt through libcrypt: the check of a login and the hashes the staff
// migration gives the accounts it creates. Passwords and secrets are wiped
// from memory once hashed and never reach an error text.

#include "core/error.h"

#include <QByteArray>
#include <QString>

namespace velmora::db {

// The cost of every hash the tool writes.
inline constexpr int kBcryptCost = 12;

// True only when `password` hashes to `hash` under the salt and cost that
// `hash` carries ($2a$, $2b$ or $2y$); a malformed hash matches nothing.
bool bcryptMatches(const QString& password, const QString& hash);

// A well-formed bcrypt hash of exactly this cost: 60 characters, "$2a$",
// "$2b$" or "$2y$", the two cost digits, "$", then 53 characters of bcrypt's
// alphabet.
bool isBcryptHashOfCost(const QString& hash, int cost);

// A new "$2b$" hash of `secret` (at most 72 bytes, no NUL) under a fresh
// random salt.
core::Result<QString> bcryptHash(const QByteArray& secret, int cost);

// The hash of a random secret that is thrown away at once: no password logs
// in with it, so an account holding it stays locked until one is set.
core::Result<QString> lockedPasswordHash(int cost);

}  // namespace velmora::db
