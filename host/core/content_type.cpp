#include "content_type.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>

namespace quillfen {
namespace {

struct Signature {
    size_t offset;
    std::string_view magic;
    std::string_view type;
};

using namespace std::string_view_literals;

// Binary formats only, each with a magic that no text file starts with: an
// HTML, SVG or JSON file is always typed by its extension.
constexpr std::array kSignatures = {
    Signature{0, "\x89PNG\r\n\x1a\n"sv, "image/png"sv},
    Signature{0, "\xff\xd8\xff"sv, "image/jpeg"sv},
    Signature{0, "GIF87a"sv, "image/gif"sv},
    Signature{0, "GIF89a"sv, "image/gif"sv},
    Signature{0, "\x00\x00\x01\x00"sv, "image/x-icon"sv},
    Signature{0, "wOFF"sv, "font/woff"sv},
    Signature{0, "wOF2"sv, "font/woff2"sv},
    Signature{0, "\x00\x01\x00\x00\x00"sv, "font/ttf"sv},
    Signature{0, "OTTO\x00"sv, "font/otf"sv},
    Signature{0, "%PDF-"sv, "application/pdf"sv},
    Signature{0, "PK\x03\x04"sv, "application/zip"sv},
    Signature{0, "\x1f\x8b"sv, "application/gzip"sv},
    Signature{0, "ID3\x03"sv, "audio/mpeg"sv},
    Signature{0, "ID3\x04"sv, "audio/mpeg"sv},
    Signature{0, "OggS"sv, "audio/ogg"sv},
    Signature{0, "fLaC"sv, "audio/flac"sv},
    Signature{0, "\x1a\x45\xdf\xa3"sv, "video/webm"sv},
    Signature{0, "\x00\x61\x73\x6d"sv, "application/wasm"sv},
};

bool has_at(std::string_view bytes, size_t offset, std::string_view magic) {
    return bytes.size() >= offset + magic.size() && bytes.substr(offset, magic.size()) == magic;
}

// RIFF containers name their format at byte 8.
std::string riff_type(std::string_view bytes) {
    if (!has_at(bytes, 0, "RIFF")) return "";
    if (has_at(bytes, 8, "WEBP")) return "image/webp";
    if (has_at(bytes, 8, "WAVE")) return "audio/wav";
    if (has_at(bytes, 8, "AVI ")) return "video/x-msvideo";
    return "";
}

// ISO base media files carry "ftyp" at byte 4 and a brand after it. The four
// bytes before it are the box's size, big-endian: a whole number of 4-byte
// words, at least the 8 of its own header, and far below 16 MiB, so its first
// byte is 0. That keeps text out, whose first byte never is: "1234ftyp" or
// "<!--ftyp" is not a video.
std::string iso_media_type(std::string_view bytes) {
    if (!has_at(bytes, 4, "ftyp")) return "";
    uint32_t box_size = 0;
    for (size_t i = 0; i < 4; ++i) box_size = box_size << 8 | static_cast<unsigned char>(bytes[i]);
    if (box_size < 8 || box_size % 4 != 0 || box_size >= (1u << 24)) return "";
    if (has_at(bytes, 8, "avif")) return "image/avif";
    if (has_at(bytes, 8, "M4A ")) return "audio/mp4";
    return "video/mp4";
}

}  // namespace

std::string content_type_by_signature(std::string_view bytes) {
    for (const Signature& signature : kSignatures) {
        if (has_at(bytes, signature.offset, signature.magic)) return std::string(signature.type);
    }
    if (std::string riff = riff_type(bytes); !riff.empty()) return riff;
    return iso_media_type(bytes);
}

std::string content_type_by_extension(std::string_view path) {
    size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    std::string extension(name.substr(dot + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == "html") return "text/html";
    if (extension == "css") return "text/css";
    if (extension == "js" || extension == "mjs") return "text/javascript";
    if (extension == "json") return "application/json";
    if (extension == "svg") return "image/svg+xml";
    if (extension == "txt") return "text/plain";
    return "application/octet-stream";
}

std::string content_type_for(std::string_view path, std::string_view bytes) {
    std::string by_signature = content_type_by_signature(bytes);
    return by_signature.empty() ? content_type_by_extension(path) : by_signature;
}

}  // namespace quillfen
