#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

// Checks minisign signatures of release files against the public key built
// into the program. Nothing here trusts a comment that is not signed: the
// untrusted comment lines are read past, the trusted comment is covered by
// the global signature.
namespace quillfen {

struct MinisignKey {
    std::array<uint8_t, 8> key_id{};
    std::array<uint8_t, 32> public_key{};
};

// Why a key or a signature was turned away, in plain words.
struct SignatureError {
    std::string text;
};

// The key line of a public key file: base64 of "Ed", the key id and the key.
std::variant<MinisignKey, SignatureError> parse_minisign_key_line(std::string_view line);

// The public key as it is built in: the base64 text of the whole two-line
// file ("untrusted comment: …" and the key line).
std::variant<MinisignKey, SignatureError> parse_minisign_public_key(std::string_view encoded_file);

// Verifies `data` against the text of a .minisig file. Both algorithms are
// taken: "Ed" signs the bytes themselves, "ED" their BLAKE2b-512 hash. The
// key id must be the key's, and the global signature over the signature and
// the trusted comment must hold. Returns nothing when all of it does.
std::optional<SignatureError> verify_minisign(const MinisignKey& key, std::span<const uint8_t> data,
                                              std::string_view signature_file);

// The trusted comment of a .minisig, which the global signature covers; empty
// when the text is not a signature file. Check the signature first.
std::string trusted_comment(std::string_view signature_file);

// The manifest's `signature` member is the .minisig text in base64. Strict:
// any character outside the base64 alphabet, or a wrong padding, refuses it.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace quillfen
