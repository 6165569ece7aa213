#pragma once
// Protection of the stored database passwords for the user running the tool.
//
// Windows: DPAPI (CryptProtectData) bound to the current Windows account.
// Elsewhere: libsodium's crypto_secretbox under a random 32-byte key kept in
// the file "secret.key" (mode 0600) of the folder "velmora" in the user's
// config folder ($XDG_CONFIG_HOME, or ~/.config). When the environment
// variable VELMORA_KEY_DIR is set and not empty, it names the folder of
// "secret.key" instead; tests point it at a temporary folder.
//
// A protected value is text: "secret:v1:" followed by the base64 of the nonce
// and the box (on Windows of the DPAPI blob). A value protected for another
// user, on another machine or under another key does not unprotect: the caller
// gets an error, never a wrong password.

#include "platform/osresult.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::platform {

inline constexpr std::string_view secretPrefix = "secret:v1:";

// True when `value` carries the mark of a protected value; anything else is a
// plain value.
bool isProtectedSecret(std::string_view value);

// Creates the key on first use.
OsResult<std::string> protectSecret(std::string_view plain);

// Never creates a key: without one nothing can be unprotected.
OsResult<std::string> unprotectSecret(std::string_view value);

#ifndef _WIN32
// The key file in use; nullopt when no config folder can be found.
std::optional<std::filesystem::path> secretKeyFile();
#endif

}  // namespace velmora::platform
