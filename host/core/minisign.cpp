/*
 * Checks minisign public keys and signatures with libsodium. The text is split into lines, each
 * base64 line is decoded to an exact byte count, and the fields are read at fixed offsets.
 * parse_minisign_public_key unwraps the built-in base64 file and hands its key line to
 * parse_minisign_key_line. verify_minisign checks the file's signature first and then the global
 * signature over the trusted comment. trusted_comment returns that comment's text without checking
 * anything itself.
 */
#include "minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <vector>

namespace quillfen {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
// kMaxCommentLength adds this prefix's length because it is compared against the whole third line,
// so the comment itself may hold 1024 bytes.
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// minisign's own limit on a comment line; anything longer is not its output.
constexpr size_t kMaxCommentLength = 1024 + kTrustedPrefix.size();

// The result of sodium_init is held in a function-local static, so it runs once and every later
// call reads the same answer.
bool sodium_ready() {
    // Safe to call from any thread, as often as needed.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Splits at "\n", dropping a "\r" before it, so files written on another
// system still read. A final newline does not make an empty last line.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    // For example, "a\r\nb\n" gives {"a", "b"}, while "a\n\nb" keeps the empty middle line, so a
    // blank line changes the line count that callers check.
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::optional<std::vector<uint8_t>> decode_bytes(std::string_view text, size_t expected) {
    std::optional<std::string> decoded = decode_base64(text);
    // The length must match exactly, so a line that decodes to a few bytes more or fewer is
    // refused as a whole.
    if (!decoded || decoded->size() != expected) return std::nullopt;
    return std::vector<uint8_t>(decoded->begin(), decoded->end());
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
    if (!sodium_ready()) return std::nullopt;
    // Leaves room for 3 bytes per 4 characters plus 3 more; libsodium returns an error rather than
    // write past out.size().
    std::string out(text.size() / 4 * 3 + 3, '\0');
    size_t length = 0;
    const char* end = nullptr;
    // No characters are ignored and the whole text must be consumed, so a trailing space or
    // newline leaves `end` short and the text is refused.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                          text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    out.resize(length);
    return out;
}

std::string trusted_comment(std::string_view signature_file) {
    std::vector<std::string_view> lines = split_lines(signature_file);
    if (lines.size() != 4 || !lines[2].starts_with(kTrustedPrefix)) return {};
    return std::string(lines[2].substr(kTrustedPrefix.size()));
}

std::variant<MinisignKey, SignatureError> parse_minisign_key_line(std::string_view line) {
    // The 42 bytes are "Ed" (2), the key id (8) and the Ed25519 key (32), so the id starts at
    // offset 2 and the key at offset 10.
    auto bytes = decode_bytes(line, 2 + 8 + 32);
    if (!bytes) return SignatureError{"the public key is not a minisign key"};
    if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd')
        return SignatureError{"the public key is not an Ed25519 key"};
    MinisignKey key;
    std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
    std::copy_n(bytes->begin() + 10, 32, key.public_key.begin());
    return key;
}

std::variant<MinisignKey, SignatureError> parse_minisign_public_key(std::string_view encoded_file) {
    std::optional<std::string> file = decode_base64(encoded_file);
    if (!file) return SignatureError{"the public key is not base64"};
    std::vector<std::string_view> lines = split_lines(*file);
    // There must be exactly the comment line and the key line; a blank line between them makes
    // three lines and is refused.
    if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix))
        return SignatureError{"the public key is not a minisign public key file"};
    return parse_minisign_key_line(lines[1]);
}

std::optional<SignatureError> verify_minisign(const MinisignKey& key, std::span<const uint8_t> data,
                                              std::string_view signature_file) {
    if (!sodium_ready()) return SignatureError{"the signature library could not start"};
    std::vector<std::string_view> lines = split_lines(signature_file);
    // The expected lines are the untrusted comment, the base64 signature, the trusted comment and
    // the base64 global signature.
    if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) ||
        !lines[2].starts_with(kTrustedPrefix) || lines[2].size() > kMaxCommentLength)
        return SignatureError{"the signature is not a minisign signature"};

    // 74 bytes: two algorithm letters, the 8-byte key id, then the 64-byte Ed25519 signature.
    auto signature = decode_bytes(lines[1], 2 + 8 + crypto_sign_BYTES);
    if (!signature) return SignatureError{"the signature is not a minisign signature"};
    const uint8_t* algorithm = signature->data();
    const uint8_t* key_id = algorithm + 2;
    const uint8_t* signed_bytes = key_id + 8;

    bool prehashed = algorithm[0] == 'E' && algorithm[1] == 'D';
    bool legacy = algorithm[0] == 'E' && algorithm[1] == 'd';
    if (!prehashed && !legacy) return SignatureError{"the signature's algorithm is unknown"};
    if (!std::equal(key.key_id.begin(), key.key_id.end(), key_id))
        return SignatureError{"the signature was made with another key"};

    int checked;
    if (prehashed) {
        // crypto_generichash_BYTES_MAX is 64, so this is the unkeyed 512-bit BLAKE2b digest that
        // an "ED" signature covers.
        std::array<uint8_t, crypto_generichash_BYTES_MAX> hash{};
        crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
        checked = crypto_sign_verify_detached(signed_bytes, hash.data(), hash.size(),
                                              key.public_key.data());
    } else {
        checked = crypto_sign_verify_detached(signed_bytes, data.data(), data.size(),
                                              key.public_key.data());
    }
    if (checked != 0) return SignatureError{"the signature does not match the file"};

    // The trusted comment is only trusted because this signature covers it
    // together with the file's signature.
    auto global = decode_bytes(lines[3], crypto_sign_BYTES);
    if (!global) return SignatureError{"the signature's trusted comment is not signed"};
    std::string_view comment = lines[2].substr(kTrustedPrefix.size());
    // The global signature covers the 64 signature bytes followed directly by the comment text,
    // without its prefix and without a newline.
    std::vector<uint8_t> covered(signed_bytes, signed_bytes + crypto_sign_BYTES);
    covered.insert(covered.end(), comment.begin(), comment.end());
    if (crypto_sign_verify_detached(global->data(), covered.data(), covered.size(),
                                    key.public_key.data()) != 0)
        return SignatureError{"the signature's trusted comment does not match"};
    return std::nullopt;
}

}  // namespace quillfen
