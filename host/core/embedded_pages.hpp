#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillfen {

// One file of the web folder as the build stored it: Brotli-compressed bytes
// and the size they expand to.
struct EmbeddedFile {
    std::string_view path;
    const uint8_t* data;
    size_t compressed_size;
    size_t original_size;
};

// The generated table, sorted by path.
extern const EmbeddedFile kEmbeddedFiles[];
extern const size_t kEmbeddedFileCount;

const EmbeddedFile* find_embedded_file(std::string_view path);
bool has_embedded_file(const std::string& path);

// Expands a file; nothing when the stored bytes are damaged.
std::optional<std::string> decompress_embedded_file(const EmbeddedFile& file);

}  // namespace quillfen
