#pragma once

// Passwords, mailed codes and tokens, through libsodium.

#include <string>
#include <string_view>

#include "result.hpp"

namespace quillfen::server {

// libsodium must be started once before any of the rest; false when it cannot.
bool start_secrets();

// Argon2id with 2 passes over 19 MiB (the floor that current advice sets),
// in libsodium's self-describing string form.
Result<std::string> hash_password(std::string_view password);
bool password_matches(const std::string& hash, std::string_view password);

// Six digits, uniformly from the system's CSPRNG.
std::string new_code();
// A random salt for one code's hash.
std::string new_salt();
// What is stored of a code: bound to its purpose, so a reset code never
// confirms an address and the other way round.
std::string code_hash(std::string_view salt, std::string_view purpose, std::string_view code);

// 256 random bits as 64 lower-case hex digits.
std::string new_token();
// A token is stored only as this.
std::string sha256_hex(std::string_view text);

}  // namespace quillfen::server
