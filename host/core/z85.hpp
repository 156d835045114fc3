#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillfen {

// ZeroMQ's Z85 text encoding: every 4 bytes become 5 printable characters.
// Returns nothing when the length is not a multiple of 4.
std::optional<std::string> z85_encode(const std::vector<uint8_t>& bytes);

// A fresh bridge key: 16 random bytes from the operating system, as Z85.
std::string make_bridge_key();

}  // namespace quillfen
