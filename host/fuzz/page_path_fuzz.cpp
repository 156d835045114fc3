// Any request address through the scheme handler's resolution: the answer is
// always a file the executable holds, query strings and fragments never
// choose it, and percent-decoding agrees with a decoder written here
// independently.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "embedded_pages.hpp"
#include "page_path.hpp"

namespace {

void require(bool holds) {
    if (!holds) std::abort();
}

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// "%" and two hexadecimal digits give one byte; anything else stays as it is.
std::string reference_decode(std::string_view text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '%' && text.size() - i >= 3 && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
            out.push_back(static_cast<char>(
                std::strtol(std::string(text.substr(i + 1, 2)).c_str(), nullptr, 16)));
            i += 3;
        } else {
            out.push_back(text[i++]);
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    using quillfen::has_embedded_file;

    std::string decoded = quillfen::percent_decode(input);
    require(decoded == reference_decode(input));

    // As given, and as a full address on our origin.
    for (const std::string& url : {std::string(input), "pages://localhost" + std::string(input)}) {
        std::string path = quillfen::resolve_page_path(url, has_embedded_file);
        require(has_embedded_file(path));
        const quillfen::EmbeddedFile* file = quillfen::find_embedded_file(path);
        require(file != nullptr && file->path == path);

        size_t cut = url.find_first_of("?#");
        if (cut != std::string::npos)
            require(quillfen::resolve_page_path(url.substr(0, cut), has_embedded_file) == path);

        if (quillfen::is_pages_uri(url)) require(url.rfind("pages://localhost", 0) == 0);
    }
    return 0;
}
