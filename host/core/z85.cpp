/*
 * Encodes bytes as Z85 text and uses it to turn 16 bytes from getrandom into a 20-character bridge
 * key.
 */
#include "z85.hpp"

#include <sys/random.h>

#include <cerrno>

namespace quillfen {
namespace {

// A character's position in this string is the digit value it stands for, 0 to 84.
constexpr char kAlphabet[] =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

}  // namespace

// Each 4-byte group is read big-endian and written as five base-85 digits, most significant first.
// Example: four zero bytes give five copies of kAlphabet[0].
std::optional<std::string> z85_encode(const std::vector<uint8_t>& bytes) {
    if (bytes.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(bytes.size() / 4 * 5);
    for (size_t i = 0; i < bytes.size(); i += 4) {
        uint32_t value = (uint32_t{bytes[i]} << 24) | (uint32_t{bytes[i + 1]} << 16) |
                         (uint32_t{bytes[i + 2]} << 8) | uint32_t{bytes[i + 3]};
        char group[5];
        for (int k = 4; k >= 0; --k) {
            group[k] = kAlphabet[value % 85];
            value /= 85;
        }
        out.append(group, 5);
    }
    return out;
}

std::string make_bridge_key() {
    std::vector<uint8_t> bytes(16);
    size_t filled = 0;
    while (filled < bytes.size()) {
        // getrandom may return fewer bytes than asked, so the loop continues from where the last
        // call stopped.
        ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0 && errno == EINTR) continue;
        // Any error other than an interrupted call, or a call that returns nothing, gives an empty
        // string.
        if (got <= 0) return {};
        filled += static_cast<size_t>(got);
    }
    // 16 is a multiple of 4, so the encoder always returns a value here.
    return *z85_encode(bytes);
}

}  // namespace quillfen
