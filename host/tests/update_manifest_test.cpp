/*
 * Tests how the updater decides whether to check, where to ask, and what to make of the answer.
 * Environment values switch updates off or override the endpoint, whose placeholders are then
 * filled. A strict semantic-version parser and comparison decide what counts as newer.
 * read_manifest turns an HTTP status, a JSON body, the package type and the running version into
 * no update, a failed check or an offered release. Further tests cover the version named in a
 * signature's comment, the download size cap and the dialog texts.
 */
#include "update_manifest.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quillfen {
namespace {

// Any value that is set disables updates, even an empty one or "0". Unset does not, and neither do
// bytes that are not valid text.
TEST(UpdateEnvironment, NoUpdatesIsAnyTextEvenEmptyButNotBytesThatAreNotText) {
    EXPECT_FALSE(updates_disabled(nullptr));
    EXPECT_TRUE(updates_disabled(""));
    EXPECT_TRUE(updates_disabled("1"));
    EXPECT_TRUE(updates_disabled("0"));
    EXPECT_FALSE(updates_disabled("\xff\xfe"));
}

// Empty, unparsable and relative values fall back to kUpdateEndpoint, as does a URL whose host
// holds invalid bytes. Any absolute URL is taken whatever its scheme.
TEST(UpdateEnvironment, TheUrlOverrideCountsOnlyWhenItParsesAsAUrl) {
    struct Case {
        const char* value;
        const char* endpoint;
    } const cases[] = {
        {nullptr, kUpdateEndpoint},
        {"", kUpdateEndpoint},
        {"not a url", kUpdateEndpoint},
        {"/desktop/latest.json", kUpdateEndpoint},
        {"https://\xff.example/latest.json", kUpdateEndpoint},
        {"https://127.0.0.1:8443/desktop/latest.json",
         "https://127.0.0.1:8443/desktop/latest.json"},
        // Taken, and then refused by the check as not https.
        {"http://example.com/desktop/latest.json", "http://example.com/desktop/latest.json"},
        {"ftp://example.com/x", "ftp://example.com/x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(update_endpoint(c.value), c.endpoint) << (c.value ? c.value : "(unset)");
}

TEST(UpdateEnvironment, OnlyHttpsUrlsWithAHostAreRequested) {
    EXPECT_TRUE(is_https_url(kUpdateEndpoint));
    EXPECT_TRUE(is_https_url("HTTPS://127.0.0.1:9/x"));
    for (const char* url : {"http://example.com/", "https:///path", "https:x", "file:///etc/passwd",
                            "", "example.com/latest.json"})
        EXPECT_FALSE(is_https_url(url)) << url;
}

// Placeholders are replaced both as {{name}} and percent-encoded in either hex case: target
// becomes linux, arch becomes x86_64, and the version and bundle type go in as given. A URL
// without placeholders comes back unchanged, and unknown names or unclosed braces stay as written.
TEST(UpdateEndpoint, PlaceholdersAreFilledPlainOrPercentEncoded) {
    EXPECT_EQ(fill_endpoint(kUpdateEndpoint, "1.1.1", "deb"), kUpdateEndpoint);
    EXPECT_EQ(
        fill_endpoint("https://u.example/{{target}}/{{arch}}/{{current_version}}?b={{bundle_type}}",
                      "1.1.1", "appimage"),
        "https://u.example/linux/x86_64/1.1.1?b=appimage");
    EXPECT_EQ(fill_endpoint("https://u.example/%7B%7Btarget%7D%7D-%7b%7barch%7d%7d/x", "1.1.1", ""),
              "https://u.example/linux-x86_64/x");
    EXPECT_EQ(fill_endpoint("https://u.example/{{nothing}}/{{target}", "1.1.1", "deb"),
              "https://u.example/{{nothing}}/{{target}");
}

TEST(SemanticVersion, ComparesByPrecedence) {
    // Each is older than the next, as semantic versioning orders them.
    const char* ascending[] = {
        "0.9.9",      "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta",
        "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
        "1.0.0",      "1.1.0",        "1.1.1-rc.1",    "1.1.1",
        "1.1.2",      "1.1.10",       "1.2.0",         "2.0.0",
        "10.0.0",
    };
    // Each neighbouring pair is compared both ways, which shows several rules. Numeric identifiers
    // compare by value, so beta.2 comes before beta.11. A numeric identifier sorts before an
    // alphanumeric one, so alpha.1 comes before alpha.beta. A pre-release sorts before its
    // release, and a shorter identifier list sorts first when the rest match. The ASSERT stops the
    // test before a failed parse is dereferenced.
    for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
        auto older = parse_semantic_version(ascending[i]);
        auto newer = parse_semantic_version(ascending[i + 1]);
        ASSERT_TRUE(older && newer) << ascending[i] << " " << ascending[i + 1];
        EXPECT_LT(compare_versions(*older, *newer), 0) << ascending[i] << " < " << ascending[i + 1];
        EXPECT_GT(compare_versions(*newer, *older), 0) << ascending[i + 1] << " > " << ascending[i];
    }
    // Build metadata does not order versions.
    EXPECT_EQ(compare_versions(*parse_semantic_version("1.1.1+build.7"),
                               *parse_semantic_version("1.1.1")),
              0);
}

// Refused: fewer or more than three numbers, a leading v, leading zeros in numbers or numeric
// pre-release identifiers, empty identifiers, underscores, surrounding spaces, and a major number
// one past the largest 64-bit unsigned value. Leading zeros are accepted in build metadata and in
// alphanumeric identifiers such as 0a.
TEST(SemanticVersion, TextThatIsNotASemanticVersionIsRefused) {
    for (const char* text : {"", "1", "1.1", "1.1.1.1", "v1.2.0", "01.1.1", "1.01.1", "1.1.01",
                             "1.1.1-", "1.1.1-01", "1.1.1-a..b", "1.1.1+", "1.1.1+a..b", "a.b.c",
                             " 1.1.1", "1.1.1 ", "-1.1.1", "1.1.1-a_b", "18446744073709551616.0.0"})
        EXPECT_FALSE(parse_semantic_version(text)) << text;
    for (const char* text : {"0.0.0", "1.1.1-0", "1.1.1-x.7.z.92", "1.1.1-0a", "1.1.1+001",
                             "18446744073709551615.0.0"})
        EXPECT_TRUE(parse_semantic_version(text)) << text;
}

// Newness follows precedence. Build metadata adds nothing, a pre-release of a version is older
// than that version, and text that does not parse is never newer.
TEST(SemanticVersion, OnlyAStrictlyNewerVersionIsNewer) {
    EXPECT_TRUE(is_newer_version("1.1.2", "1.1.1"));
    EXPECT_TRUE(is_newer_version("2.0.0-beta", "1.1.1"));
    EXPECT_FALSE(is_newer_version("1.1.1", "1.1.1"));
    EXPECT_FALSE(is_newer_version("1.1.1+rebuilt", "1.1.1"));
    EXPECT_FALSE(is_newer_version("1.2.0-rc.1", "1.2.0"));
    EXPECT_FALSE(is_newer_version("1.0.9", "1.1.1"));
    EXPECT_FALSE(is_newer_version("garbage", "1.1.1"));
}

// Flattens each alternative of ManifestReading into one line so the table below can compare
// outcomes as text; the size is added only when the release states one.
std::string describe(const ManifestReading& reading) {
    if (std::holds_alternative<NoUpdate>(reading)) return "no update";
    if (auto* failed = std::get_if<CheckFailed>(&reading)) return "failed: " + failed->text;
    const auto& release = std::get<OfferedRelease>(reading);
    std::string text = "offer " + release.version + " " + release.url + " " + release.signature;
    if (release.size) text += " size " + std::to_string(*release.size);
    return text;
}

// A 204 means no update even with a body, any other 2xx reads the body, and every other status
// fails. With platforms present, the entry for the package type is tried before plain
// linux-x86_64. Without platforms, the top-level url, signature and size are used. A version not
// strictly newer than the running one is no update.
TEST(UpdateManifest, StatusVersionAndPlatformDecideWhatIsOffered) {
    const std::string platforms =
        R"({"version":"1.2.0","notes":"n","pub_date":"2026-01-01T00:00:00Z","platforms":{)"
        R"("linux-x86_64-deb":{"url":"https://u.example/q.deb","signature":"RA=="},)"
        R"("linux-x86_64":{"url":"https://u.example/q.any","signature":"QU5Z"}}})";
    struct Case {
        const char* name;
        unsigned status;
        std::string body;
        const char* type;
        std::string expected;  // describe()'s text, or a prefix ending in ":"
    } const cases[] = {
        {"204 is no update", 204, "", "deb", "no update"},
        {"204 with a body is still none", 204, platforms, "deb", "no update"},
        {"a redirect left over", 304, platforms, "deb", "failed:"},
        {"not found", 404, platforms, "deb", "failed:"},
        {"server error", 500, platforms, "deb", "failed:"},
        {"any 2xx reads the body", 203, platforms, "deb",
         "offer 1.2.0 https://u.example/q.deb RA=="},
        {"the package type's own entry first", 200, platforms, "deb",
         "offer 1.2.0 https://u.example/q.deb RA=="},
        {"then the plain platform", 200, platforms, "appimage",
         "offer 1.2.0 https://u.example/q.any QU5Z"},
        {"an unknown install asks for the plain platform", 200, platforms, "",
         "offer 1.2.0 https://u.example/q.any QU5Z"},
        {"neither entry", 200,
         R"({"version":"1.2.0","platforms":{"windows-x86_64":{"url":"https://u.example/a","signature":"QQ=="}}})",
         "deb", "failed:"},
        {"no platforms: the top level", 200,
         R"({"version":"1.2.0","url":"https://u.example/top","signature":"VE9Q","size":1000})",
         "deb", "offer 1.2.0 https://u.example/top VE9Q size 1000"},
        {"the same version", 200,
         R"({"version":"1.1.1","url":"https://u.example/top","signature":"VE9Q"})", "deb",
         "no update"},
        {"an older version (a rollback)", 200,
         R"({"version":"1.0.0","url":"https://u.example/top","signature":"VE9Q"})", "deb",
         "no update"},
        {"a pre-release of the running version", 200,
         R"({"version":"1.1.1-rc.1","url":"https://u.example/top","signature":"VE9Q"})", "deb",
         "no update"},
    };
    for (const Case& c : cases) {
        // The running version is 1.1.1 in every row, so only the 1.2.0 manifests can offer a
        // release.
        std::string got = describe(read_manifest(c.status, c.body, c.type, "1.1.1"));
        // An expected text ending in a colon is matched as a prefix, leaving the exact failure
        // wording free.
        if (c.expected.back() == ':')
            EXPECT_TRUE(got.starts_with(c.expected)) << c.name << ": " << got;
        else
            EXPECT_EQ(got, c.expected) << c.name;
    }
}

// A body that is not a JSON object fails rather than reading as no update. So does one missing a
// version, url or signature string, one with a version that is not semantic or a url that is not
// https, or a size that is not a whole number of zero or more. Broken platform entries fail in the
// same way.
TEST(UpdateManifest, MissingOrWrongTypedMembersFailTheCheck) {
    const char* bodies[] = {
        "",
        "not json",
        "[]",
        R"("1.2.0")",
        R"({})",
        R"({"version":120,"url":"https://u.example/a","signature":"QQ=="})",
        R"({"version":"1.2","url":"https://u.example/a","signature":"QQ=="})",
        R"({"version":"1.2.0","signature":"QQ=="})",
        R"({"version":"1.2.0","url":"https://u.example/a"})",
        R"({"version":"1.2.0","url":7,"signature":"QQ=="})",
        R"({"version":"1.2.0","url":"https://u.example/a","signature":["QQ=="]})",
        R"({"version":"1.2.0","url":"http://u.example/a","signature":"QQ=="})",
        R"({"version":"1.2.0","url":"file:///tmp/a","signature":"QQ=="})",
        R"({"version":"1.2.0","url":"https://u.example/a","signature":"QQ==","size":-1})",
        R"({"version":"1.2.0","url":"https://u.example/a","signature":"QQ==","size":"10"})",
        R"({"version":"1.2.0","url":"https://u.example/a","signature":"QQ==","size":1.5})",
        R"({"version":"1.2.0","platforms":[]})",
        R"({"version":"1.2.0","platforms":{"linux-x86_64":"https://u.example/a"}})",
        R"({"version":"1.2.0","platforms":{"linux-x86_64":{"url":"https://u.example/a"}}})",
        // The package type's entry is the one read; a broken one is not passed over.
        R"({"version":"1.2.0","platforms":{"linux-x86_64-deb":{},"linux-x86_64":{"url":"https://u.example/a","signature":"QQ=="}}})",
    };
    // Only the alternative is checked, with status 200, package type deb and running version 1.1.1
    // for every body.
    for (const char* body : bodies)
        EXPECT_TRUE(std::holds_alternative<CheckFailed>(read_manifest(200, body, "deb", "1.1.1")))
            << body;
}

// A comment of the form quillfen followed by a version must carry exactly the offered version, so
// an older release or a pre-release of the offered one is refused. Text after the version is not
// compared.
TEST(UpdateManifest, AReleaseThatNamesItsVersionUnderItsSignatureMustBeTheOneOffered) {
    struct Case {
        const char* comment;
        const char* offered;
        bool allowed;
    } const cases[] = {
        {"quillfen 1.2.0 quillfen_1.2.0_amd64.deb", "1.2.0", true},
        {"quillfen 1.2.0", "1.2.0", true},
        // An old release of ours offered as a new one: a rollback.
        {"quillfen 1.0.0 quillfen_1.0.0_amd64.deb", "1.2.0", false},
        {"quillfen 1.2.0-rc.1 quillfen_1.2.0-rc.1_amd64.deb", "1.2.0", false},
        // Comments that name no version of ours leave it to the manifest.
        {"timestamp:1760000000\tfile:quillfen_1.2.0_amd64.deb\thashed", "1.2.0", true},
        {"quillfen test release", "1.2.0", true},
        {"", "1.2.0", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(signed_version_matches(c.comment, c.offered), c.allowed) << c.comment;
}

// The limit is the stated size when one is given and it is smaller, otherwise the cap of 512 MiB,
// which is 536870912 bytes. A stated 4 GiB is therefore clamped to the cap.
TEST(UpdateManifest, ADownloadIsLimitedByTheStatedSizeAndNeverBeyond512MiB) {
    OfferedRelease release{"1.2.0", "https://u.example/a", "QQ==", std::nullopt};
    EXPECT_EQ(download_limit(release), 512ull * 1024 * 1024);
    release.size = 1000;
    EXPECT_EQ(download_limit(release), 1000u);
    release.size = 4ull * 1024 * 1024 * 1024;
    EXPECT_EQ(download_limit(release), 512ull * 1024 * 1024);
}

// The ready message puts the version into a fixed sentence with a blank line before the question.
// The failure message appends the given reason after a colon.
TEST(UpdateDialogs, TextsAreTheProgramsOwnWords) {
    EXPECT_EQ(update_ready_message("1.2.0"),
              "Quillfen 1.2.0 is ready to install. Your entries are kept.\n\n"
              "Restart now to finish updating?");
    EXPECT_EQ(update_failed_message("dpkg: error"),
              "The update could not be installed: dpkg: error");
}

}  // namespace
}  // namespace quillfen
