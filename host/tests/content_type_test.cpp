/*
 * Tests how content types are chosen for served files. content_type_by_extension maps a path's
 * final extension without regard to case and gives application/octet-stream for anything it does
 * not list. content_type_for also looks at the bytes: known binary signatures override the
 * extension, while text keeps the type of its extension. The last case runs a real embedded icon
 * through decompression.
 */
#include "content_type.hpp"

#include <gtest/gtest.h>

#include <string>

#include "embedded_pages.hpp"

namespace quillfen {
namespace {

using namespace std::string_literals;

// Only the extension of the last path component counts, so the dot in dir.d gives no type.
TEST(ContentType, ExtensionsMapToTypesCaseInsensitively) {
    struct Case {
        const char* path;
        const char* type;
    } cases[] = {
        {"/index.html", "text/html"},
        {"/app.css", "text/css"},
        {"/js/app.js", "text/javascript"},
        {"/x.MJS", "text/javascript"},
        {"/version.json", "application/json"},
        {"/icons/icon.svg", "image/svg+xml"},
        {"/robots.txt", "text/plain"},
        {"/INDEX.HTML", "text/html"},
        {"/manifest.webmanifest", "application/octet-stream"},
        {"/sitemap.xml", "application/octet-stream"},
        {"/noextension", "application/octet-stream"},
        {"/dir.d/file", "application/octet-stream"},
    };
    for (const Case& c : cases) EXPECT_EQ(content_type_by_extension(c.path), c.type) << c.path;
}

TEST(ContentType, BinarySignaturesWinOverTheExtension) {
    struct Case {
        std::string bytes;
        const char* type;
    } cases[] = {
        {"\x89PNG\r\n\x1a\n rest"s, "image/png"},
        {"\xff\xd8\xff\xe0"s, "image/jpeg"},
        {"GIF89a..."s, "image/gif"},
        {"RIFF\x10\0\0\0WEBPVP8 "s, "image/webp"},
        {"\0\0\1\0\1\0"s, "image/x-icon"},
        {"wOFF\0\1"s, "font/woff"},
        {"wOF2\0\1"s, "font/woff2"},
        {"%PDF-1.7"s, "application/pdf"},
        {"PK\x03\x04"s, "application/zip"},
        {"\0\0\0\x18"
         "ftypmp42"s,
         "video/mp4"},
    };
    // Each body is served under a .txt name, so a match shows that the signature was read.
    for (const Case& c : cases) EXPECT_EQ(content_type_for("/file.txt", c.bytes), c.type) << c.type;
}

TEST(ContentType, TextIsTypedByItsExtensionEvenWhenItLooksLikeSomethingElse) {
    EXPECT_EQ(content_type_for("/a.html", "<!doctype html>"), "text/html");
    EXPECT_EQ(content_type_for("/a.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>"),
              "image/svg+xml");
    EXPECT_EQ(content_type_for("/a.txt", "BMW and ID3 tags"), "text/plain");
    // An empty body has no signature, so the extension decides.
    EXPECT_EQ(content_type_for("/a.js", ""), "text/javascript");
}

TEST(ContentType, EmbeddedIconsAreServedAsPng) {
    const EmbeddedFile* icon = find_embedded_file("/icons/icon-192.png");
    ASSERT_NE(icon, nullptr);
    // The stored file is compressed, so the decompressed bytes are the ones that get checked.
    EXPECT_EQ(content_type_for(icon->path, *decompress_embedded_file(*icon)), "image/png");
}

}  // namespace
}  // namespace quillfen
