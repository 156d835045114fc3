/*
 * Tests how a request URL on the pages origin becomes the path of a bundled file. It covers the
 * exact-origin test, percent decoding, and the lookup that tries the name, then .html, then a
 * folder's index.html, and finally falls back to /index.html. The lookup takes an existence
 * callback, so one test supplies its own tiny file set. The last test checks the bundled table
 * itself: required files present, each expanding to its recorded size, and paths kept in ascending
 * order.
 */
#include "page_path.hpp"

#include <gtest/gtest.h>

#include "embedded_pages.hpp"

namespace quillfen {
namespace {

// A query and a fragment are dropped before lookup, and %2D decodes to a hyphen. Anything not
// found ends at /index.html, including /js/app without its extension.
TEST(PagePath, RequestUrlsResolveToEmbeddedFilesWithIndexFallback) {
    struct Case {
        const char* url;
        const char* path;
    } cases[] = {
        {"pages://localhost", "/index.html"},
        {"pages://localhost/", "/index.html"},
        {"pages://localhost/index.html", "/index.html"},
        {"pages://localhost/?add=in", "/index.html"},
        {"pages://localhost/js/app.js", "/js/app.js"},
        {"pages://localhost/js/app.js?v=2#top", "/js/app.js"},
        {"pages://localhost/download", "/download/index.html"},
        {"pages://localhost/download/", "/download/index.html"},
        {"pages://localhost/download/dl.js", "/download/dl.js"},
        {"pages://localhost/no/such/file", "/index.html"},
        {"pages://localhost/icons/icon%2D192.png", "/icons/icon-192.png"},
        {"pages://localhost/js/app", "/index.html"},
    };
    // has_embedded_file is the real lookup here, so these rows also depend on what the bundled web
    // folder holds.
    for (const Case& c : cases)
        EXPECT_EQ(resolve_page_path(c.url, has_embedded_file), c.path) << c.url;
}

// A query or fragment may follow the host directly without a slash, but a different scheme, an
// uppercase host, a port, a user part or a longer host is not ours.
TEST(PagePath, OnlyExactlyOurOriginIsOurs) {
    struct Case {
        const char* url;
        bool ours;
    } cases[] = {
        {"pages://localhost", true},
        {"pages://localhost/", true},
        {"pages://localhost/js/app.js", true},
        {"pages://localhost?add=in", true},
        {"pages://localhost#top", true},
        {"pages://evil/", false},
        {"pages://LOCALHOST/", false},
        {"pages://localhost.evil/", false},
        {"pages://localhost:8080/", false},
        {"pages://localhostx/", false},
        {"pages://user@localhost/", false},
        {"https://localhost/", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_pages_uri(c.url), c.ours) << c.url;
}

TEST(PagePath, NamesWithoutExtensionTryHtmlThenFolderIndex) {
    // Only two paths exist for this lookup, so /about can resolve only by adding .html, and /help/
    // only through its index.html.
    auto exists = [](const std::string& path) {
        return path == "/about.html" || path == "/help/index.html";
    };
    EXPECT_EQ(resolve_page_path("pages://localhost/about", exists), "/about.html");
    EXPECT_EQ(resolve_page_path("pages://localhost/help/", exists), "/help/index.html");
}

// A % not followed by two hex digits is copied as it stands rather than failing the whole path: a
// trailing %, %zz and a short %4 all survive.
TEST(PagePath, PercentDecodingKeepsMalformedEscapes) {
    EXPECT_EQ(percent_decode("/a%20b"), "/a b");
    EXPECT_EQ(percent_decode("/100%"), "/100%");
    EXPECT_EQ(percent_decode("/%zz%4"), "/%zz%4");
}

TEST(EmbeddedPages, HoldsTheWholeWebFolderAndExpandsEachFile) {
    const char* required[] = {
        "/index.html",
        "/app.css",
        "/js/app.js",
        "/js/db.js",
        "/js/util.js",
        "/js/io.js",
        "/js/sync.js",
        "/js/install.js",
        "/sw.js",
        "/manifest.webmanifest",
        "/version.json",
        "/robots.txt",
        "/sitemap.xml",
        "/download/index.html",
        "/download/dl.js",
        "/icons/icon.svg",
        "/icons/favicon-32.png",
        "/icons/apple-touch-icon.png",
        "/icons/icon-192.png",
        "/icons/icon-512.png",
        "/icons/maskable-512.png",
        "/icons/screen-phone.png",
        "/icons/screen-wide.png",
    };
    for (const char* path : required) EXPECT_NE(find_embedded_file(path), nullptr) << path;
    // Each entry must decompress to exactly original_size bytes, and each path must sort after the
    // one before it.
    for (size_t i = 0; i < kEmbeddedFileCount; ++i) {
        const EmbeddedFile& file = kEmbeddedFiles[i];
        auto bytes = decompress_embedded_file(file);
        ASSERT_TRUE(bytes) << file.path;
        EXPECT_EQ(bytes->size(), file.original_size) << file.path;
        if (i > 0) {
            EXPECT_LT(kEmbeddedFiles[i - 1].path, file.path) << "the table must stay sorted";
        }
    }
    // A path absent from the table gives nullptr; the /index.html fallback comes only from
    // resolve_page_path.
    EXPECT_EQ(find_embedded_file("/nothing"), nullptr);
}

}  // namespace
}  // namespace quillfen
