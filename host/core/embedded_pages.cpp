/*
 * Finds a page file in the generated table by binary search on its path, and expands the file's
 * Brotli bytes into a buffer of the size the table records. A lookup gives null unless the path
 * matches exactly, and expansion gives nothing unless the decoder succeeds and fills that buffer
 * exactly.
 */
#include "embedded_pages.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace quillfen {

const EmbeddedFile* find_embedded_file(std::string_view path) {
    const EmbeddedFile* end = kEmbeddedFiles + kEmbeddedFileCount;
    const EmbeddedFile* found = std::lower_bound(
        kEmbeddedFiles, end, path,
        [](const EmbeddedFile& file, std::string_view wanted) { return file.path < wanted; });
    return found != end && found->path == path ? found : nullptr;
}

bool has_embedded_file(const std::string& path) { return find_embedded_file(path) != nullptr; }

std::optional<std::string> decompress_embedded_file(const EmbeddedFile& file) {
    std::string out(file.original_size, '\0');
    size_t out_size = out.size();
    BrotliDecoderResult result = BrotliDecoderDecompress(file.compressed_size, file.data, &out_size,
                                                         reinterpret_cast<uint8_t*>(out.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || out_size != file.original_size)
        return std::nullopt;
    return out;
}

}  // namespace quillfen
