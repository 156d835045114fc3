// Any name and any bytes through the content typing of served files: always
// one of the types the handler knows, the signature first, and the
// extension read case-blind from the last name only.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "content_type.hpp"

namespace {

// Aborting makes libFuzzer report a crash and keep the input that caused it.
void require(bool holds) {
    if (!holds) std::abort();
}

// Every type that either typing function may return. A result outside this set counts as a
// failure.
const std::set<std::string> kKnownTypes = {"text/html",
                                           "text/css",
                                           "text/javascript",
                                           "application/json",
                                           "image/svg+xml",
                                           "text/plain",
                                           "application/octet-stream",
                                           "image/png",
                                           "image/jpeg",
                                           "image/gif",
                                           "image/x-icon",
                                           "image/webp",
                                           "image/avif",
                                           "font/woff",
                                           "font/woff2",
                                           "font/ttf",
                                           "font/otf",
                                           "application/pdf",
                                           "application/zip",
                                           "application/gzip",
                                           "audio/mpeg",
                                           "audio/ogg",
                                           "audio/flac",
                                           "audio/wav",
                                           "audio/mp4",
                                           "video/webm",
                                           "video/x-msvideo",
                                           "video/mp4",
                                           "application/wasm"};

// Each byte passes through unsigned char, so tolower never receives a negative value for bytes
// above 0x7F.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

// Up to 256 characters are taken as the name, and all remaining bytes as the file's contents. This
// lets the name and the contents vary independently.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider given(data, size);
    std::string path = given.ConsumeRandomLengthString(256);
    std::string bytes = given.ConsumeRemainingBytesAsString();

    std::string by_signature = quillfen::content_type_by_signature(bytes);
    std::string by_extension = quillfen::content_type_by_extension(path);
    std::string chosen = quillfen::content_type_for(path, bytes);

    // An empty signature result means no signature matched. The extension lookup must always name
    // a known type, with a fallback included.
    require(by_signature.empty() || kKnownTypes.count(by_signature));
    require(kKnownTypes.count(by_extension));
    // The combined function must prefer a matched signature and fall back to the extension only
    // when none matched.
    require(chosen == (by_signature.empty() ? by_extension : by_signature));

    // The case of the name never matters, and neither do the folders above it.
    require(quillfen::content_type_by_extension(lower(path)) == by_extension);
    // When the name has no slash, rfind gives npos and npos + 1 wraps to 0, so the whole name is
    // kept. Example: "a/B.PNG" becomes "/some.folder/B.PNG", whose folder dot must not be taken as
    // the extension.
    require(quillfen::content_type_by_extension("/some.folder/" +
                                                path.substr(path.rfind('/') + 1)) == by_extension);
    // Nothing a signature names can start with a byte that opens text markup.
    if (!bytes.empty() && (bytes[0] == '<' || bytes[0] == '{' || bytes[0] == '['))
        require(by_signature.empty());
    // A return of 0 tells libFuzzer the input ran to the end without a failed check.
    return 0;
}
