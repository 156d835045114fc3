/*
 * Uses libsodium for the server's secrets: Argon2id password hashes, six-digit codes kept only as
 * salted SHA-256 hashes, and random tokens, all returned as text. start_secrets has to succeed
 * before anything else here runs, because libsodium requires sodium_init first.
 */
#include "secrets.hpp"

#include <array>
#include <cstdio>

#include <sodium.h>

namespace quillfen::server {

namespace {

constexpr unsigned long long kPasswordPasses = 2;
// Two passes over 19 MiB of memory are the Argon2id cost for every password hash.
constexpr std::size_t kPasswordMemory = 19u * 1024u * 1024u;

std::string to_hex(const unsigned char* bytes, std::size_t size) {
    // sodium_bin2hex writes a terminating NUL, so the buffer is one byte longer and that byte is
    // then dropped; the hex digits are lowercase.
    std::string hex(size * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes, size);
    hex.pop_back();
    return hex;
}

}  // namespace

bool start_secrets() { return sodium_init() >= 0; }

Result<std::string> hash_password(std::string_view password) {
    // The encoded string records the algorithm, its parameters and its salt, so password_matches
    // needs no separate settings.
    std::array<char, crypto_pwhash_STRBYTES> out{};
    if (crypto_pwhash_str_alg(out.data(), password.data(), password.size(), kPasswordPasses,
                              kPasswordMemory, crypto_pwhash_ALG_ARGON2ID13) != 0) {
        return Error{"Could not hash the password (out of memory)."};
    }
    return std::string(out.data());
}

bool password_matches(const std::string& hash, std::string_view password) {
    // A stored hash too long to fit with its terminator is refused before verification.
    if (hash.size() >= crypto_pwhash_STRBYTES) return false;
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

std::string new_code() {
    std::array<char, 8> digits{};
    // randombytes_uniform draws evenly from 0 to 999999, and %06u zero-pads the result, so 42
    // becomes "000042".
    std::snprintf(digits.data(), digits.size(), "%06u",
                  static_cast<unsigned>(randombytes_uniform(1000000)));
    return std::string(digits.data(), 6);
}

std::string new_salt() {
    std::array<unsigned char, 16> salt{};
    randombytes_buf(salt.data(), salt.size());
    return to_hex(salt.data(), salt.size());
}

std::string code_hash(std::string_view salt, std::string_view purpose, std::string_view code) {
    std::string text;
    // The purpose is part of the hash, so a code issued for "verify" does not match when checked
    // as "reset".
    text.append(salt).append(":").append(purpose).append(":").append(code);
    return sha256_hex(text);
}

std::string new_token() {
    std::array<unsigned char, 32> bits{};
    // 32 random bytes become 64 hex characters, the exact form bearer_token accepts.
    randombytes_buf(bits.data(), bits.size());
    return to_hex(bits.data(), bits.size());
}

std::string sha256_hex(std::string_view text) {
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(text.data()),
                       text.size());
    return to_hex(digest.data(), digest.size());
}

}  // namespace quillfen::server
