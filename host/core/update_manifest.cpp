/*
 * Reads an update server's manifest and orders semantic versions. read_manifest turns an HTTP
 * status and body into NoUpdate, CheckFailed or an OfferedRelease. It accepts a release only when
 * it is newer than the running one, and read_release then takes the url, signature and size from
 * this platform's entry. The endpoint helpers choose the server address and fill in its
 * placeholders. signed_version_matches and download_limit check a download against what the
 * manifest said.
 */
#include "update_manifest.hpp"

#include <glib.h>

#include <nlohmann/json.hpp>
#include <vector>

#include "glib_ptr.hpp"

namespace quillfen {
namespace {

bool is_utf8(const char* text) { return g_utf8_validate(text, -1, nullptr); }

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // Searching resumes after the inserted text, so a replacement that contains `from` is never
    // scanned again.
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
}

// Case-insensitive, since percent-encoding may use either case of hex digit.
void replace_all_nocase(std::string& text, std::string_view from, std::string_view to) {
    // Matching is done on lowered copies, whose offsets equal the original's because ASCII
    // lowering keeps the length; the text outside each match is copied from the original, so it
    // keeps its case.
    GCharPtr lower_text(g_ascii_strdown(text.c_str(), static_cast<gssize>(text.size())));
    GCharPtr lower_from(g_ascii_strdown(from.data(), static_cast<gssize>(from.size())));
    std::string haystack = lower_text.get();
    std::string needle = lower_from.get();
    std::string out;
    size_t start = 0;
    for (size_t at; (at = haystack.find(needle, start)) != std::string::npos;
         start = at + needle.size()) {
        out.append(text, start, at - start);
        out.append(to);
    }
    out.append(text, start, std::string::npos);
    text = std::move(out);
}

bool is_identifier_char(char c) { return g_ascii_isalnum(c) || c == '-'; }

bool all_digits(std::string_view text) {
    for (char c : text)
        if (!g_ascii_isdigit(c)) return false;
    return !text.empty();
}

std::optional<uint64_t> parse_number(std::string_view text) {
    // "01" is not a version number: leading zeros are refused.
    if (!all_digits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        uint64_t digit = static_cast<uint64_t>(c - '0');
        // Refuses a number before it would wrap: 18446744073709551615 parses, 18446744073709551616
        // does not.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    // There is always at least one part: "" gives {""} and "1..2" gives {"1", "", "2"}, so callers
    // see the empty parts and can refuse them.
    for (;;) {
        size_t dot = text.find('.');
        parts.push_back(text.substr(0, dot));
        if (dot == std::string_view::npos) return parts;
        text.remove_prefix(dot + 1);
    }
}

bool valid_identifiers(std::string_view text, bool numbers_without_leading_zero) {
    for (std::string_view part : split_dots(text)) {
        if (part.empty()) return false;
        for (char c : part)
            if (!is_identifier_char(c)) return false;
        // Build metadata passes false and may hold "007"; pre-release identifiers pass true and
        // may not.
        if (numbers_without_leading_zero && all_digits(part) && part.size() > 1 && part[0] == '0')
            return false;
    }
    return true;
}

int compare_pre_release(std::string_view a, std::string_view b) {
    // A release ranks above every pre-release of the same numbers.
    if (a.empty() || b.empty()) return a.empty() - b.empty();
    std::vector<std::string_view> left = split_dots(a), right = split_dots(b);
    for (size_t i = 0; i < left.size() && i < right.size(); ++i) {
        bool left_number = all_digits(left[i]), right_number = all_digits(right[i]);
        // Numeric identifiers of different lengths are ordered by length, so "9" < "10"; at equal
        // lengths the string comparison below gives numeric order.
        if (left_number && right_number) {
            // Same digits without leading zeros: the longer is the larger.
            if (left[i].size() != right[i].size()) return left[i].size() < right[i].size() ? -1 : 1;
        } else if (left_number != right_number) {
            // A numeric identifier ranks below an alphanumeric one, so "1" < "alpha".
            return left_number ? -1 : 1;
        }
        if (int order = left[i].compare(right[i])) return order < 0 ? -1 : 1;
    }
    // When all shared identifiers are equal, the one with more identifiers ranks higher: "alpha" <
    // "alpha.1".
    if (left.size() == right.size()) return 0;
    return left.size() < right.size() ? -1 : 1;
}

// Reads `url` and `signature` (and the optional `size`) of one release.
ManifestReading read_release(const nlohmann::json& entry, std::string version) {
    if (!entry.is_object()) return CheckFailed{"the platform entry is not an object"};
    auto url = entry.find("url");
    auto signature = entry.find("signature");
    if (url == entry.end() || !url->is_string()) return CheckFailed{"the manifest has no url"};
    if (signature == entry.end() || !signature->is_string())
        return CheckFailed{"the manifest has no signature"};
    OfferedRelease release{std::move(version), url->get<std::string>(),
                           signature->get<std::string>(), std::nullopt};
    if (!is_https_url(release.url)) return CheckFailed{"the release is not offered over https"};
    // `size` stays empty when the entry omits it; a size that is present must be an unsigned JSON
    // number, so -1 or "100" is refused.
    if (auto size = entry.find("size"); size != entry.end()) {
        if (!size->is_number_unsigned()) return CheckFailed{"the manifest's size is not a number"};
        release.size = size->get<uint64_t>();
    }
    return release;
}

}  // namespace

bool updates_disabled(const char* no_updates) { return no_updates && is_utf8(no_updates); }

std::string update_endpoint(const char* override_url) {
    // An override that is not UTF-8 or does not parse as a URI falls back to the built-in
    // endpoint; an override that parses is returned as given.
    if (override_url && is_utf8(override_url)) {
        GUriPtr uri(g_uri_parse(override_url, G_URI_FLAGS_NONE, nullptr));
        if (uri) return override_url;
    }
    return kUpdateEndpoint;
}

bool is_https_url(std::string_view url) {
    std::string text(url);
    GUriPtr uri(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr));
    if (!uri) return false;
    const char* host = g_uri_get_host(uri.get());
    // The scheme is compared without regard to case, so "HTTPS" passes; a URI with an empty or
    // absent host does not.
    return g_ascii_strcasecmp(g_uri_get_scheme(uri.get()), "https") == 0 && host && *host;
}

std::string fill_endpoint(std::string_view endpoint, std::string_view current_version,
                          std::string_view bundle_type) {
    struct Placeholder {
        const char* name;
        std::string_view value;
    } const placeholders[] = {{"current_version", current_version},
                              {"target", "linux"},
                              {"arch", "x86_64"},
                              {"bundle_type", bundle_type}};
    std::string text(endpoint);
    for (const Placeholder& placeholder : placeholders) {
        std::string name = placeholder.name;
        replace_all(text, "{{" + name + "}}", placeholder.value);
        // Each placeholder is also replaced in percent-encoded form, in either case: with "1.2.0",
        // "/{{target}}/%7b%7bcurrent_version%7d%7d" becomes "/linux/1.2.0".
        replace_all_nocase(text, "%7B%7B" + name + "%7D%7D", placeholder.value);
    }
    return text;
}

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
    // Build metadata after "+" is checked, then cut off and not stored.
    if (size_t plus = text.find('+'); plus != std::string_view::npos) {
        if (!valid_identifiers(text.substr(plus + 1), false)) return std::nullopt;
        text = text.substr(0, plus);
    }
    SemanticVersion version;
    // The first "-" before any "+" starts the pre-release: "1.2.0-rc.1+build.5" gives 1, 2, 0 and
    // "rc.1".
    if (size_t dash = text.find('-'); dash != std::string_view::npos) {
        version.pre_release = std::string(text.substr(dash + 1));
        if (!valid_identifiers(version.pre_release, true)) return std::nullopt;
        text = text.substr(0, dash);
    }
    std::vector<std::string_view> numbers = split_dots(text);
    if (numbers.size() != 3) return std::nullopt;
    auto major = parse_number(numbers[0]), minor = parse_number(numbers[1]),
         patch = parse_number(numbers[2]);
    if (!major || !minor || !patch) return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

int compare_versions(const SemanticVersion& a, const SemanticVersion& b) {
    if (a.major != b.major) return a.major < b.major ? -1 : 1;
    if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
    if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
    return compare_pre_release(a.pre_release, b.pre_release);
}

bool is_newer_version(std::string_view offered, std::string_view running) {
    auto a = parse_semantic_version(offered), b = parse_semantic_version(running);
    return a && b && compare_versions(*a, *b) > 0;
}

ManifestReading read_manifest(unsigned status, std::string_view body, std::string_view package_type,
                              std::string_view running) {
    if (status == 204) return NoUpdate{};
    if (status < 200 || status > 299)
        return CheckFailed{"the update server answered " + std::to_string(status)};
    // Parsing without exceptions yields a discarded value for bad JSON, which is not an object and
    // so is refused here.
    nlohmann::json manifest = nlohmann::json::parse(body, nullptr, false);
    if (!manifest.is_object()) return CheckFailed{"the manifest is not a JSON object"};

    auto version = manifest.find("version");
    if (version == manifest.end() || !version->is_string())
        return CheckFailed{"the manifest has no version"};
    std::string offered = version->get<std::string>();
    if (!parse_semantic_version(offered))
        return CheckFailed{"the version is not a semantic version"};
    // Never back to an older or the same release, whatever the server says.
    if (!is_newer_version(offered, running)) return NoUpdate{};

    auto platforms = manifest.find("platforms");
    // Without `platforms`, the top-level object is itself the release entry.
    if (platforms == manifest.end()) return read_release(manifest, std::move(offered));
    if (!platforms->is_object()) return CheckFailed{"the manifest's platforms is not an object"};
    std::vector<std::string> keys;
    // The entry for this package type wins over the generic one. For "deb", "linux-x86_64-deb" is
    // tried first and then "linux-x86_64"; with no type, only the generic key is tried.
    if (!package_type.empty()) keys.push_back("linux-x86_64-" + std::string(package_type));
    keys.emplace_back("linux-x86_64");
    for (const std::string& key : keys)
        if (auto entry = platforms->find(key); entry != platforms->end())
            return read_release(*entry, std::move(offered));
    return CheckFailed{"the manifest offers nothing for this platform"};
}

bool signed_version_matches(std::string_view trusted_comment, std::string_view offered) {
    constexpr std::string_view kPrefix = "quillfen ";
    // Only a comment of the form "quillfen <version> …" can refuse a release; any other comment
    // passes, and so does one whose second word is not a semantic version.
    if (!trusted_comment.starts_with(kPrefix)) return true;
    std::string_view named = trusted_comment.substr(kPrefix.size());
    named = named.substr(0, named.find(' '));
    if (!parse_semantic_version(named)) return true;
    // The comparison is of exact text: "quillfen 1.4.0 linux" matches "1.4.0" but refuses "1.5.0".
    return named == offered;
}

uint64_t download_limit(const OfferedRelease& release) {
    // A size in the manifest can lower the download cap but never raise it above
    // kMaxDownloadBytes.
    return release.size ? std::min(*release.size, kMaxDownloadBytes) : kMaxDownloadBytes;
}

std::string update_ready_message(std::string_view version) {
    return "Quillfen " + std::string(version) +
           " is ready to install. Your entries are kept.\n\nRestart now to finish updating?";
}

std::string update_failed_message(std::string_view failure) {
    return "The update could not be installed: " + std::string(failure);
}

}  // namespace quillfen
