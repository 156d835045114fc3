#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// The update check's rules that need no network: which environment asks
// for what, how a version compares, and what a manifest offers.
namespace quillfen {

inline constexpr const char* kUpdateEndpoint = "https://updates.korvane.com/desktop/latest.json";
inline constexpr unsigned kFirstCheckDelaySeconds = 15;
inline constexpr unsigned kCheckPauseSeconds = 21600;
// A release file is a package of a few tens of MiB; nothing near this size
// is ours, and refusing it keeps a hostile server from filling memory.
inline constexpr uint64_t kMaxDownloadBytes = 512ull * 1024 * 1024;

// QUILLFEN_NO_UPDATES: any value that is text, the empty one included, turns
// the task off; bytes that are not UTF-8 count as unset. Pass getenv's answer.
bool updates_disabled(const char* no_updates);

// The endpoint of one check: QUILLFEN_UPDATE_URL when it is UTF-8 and parses
// as an absolute URL, else the built-in one. The scheme is not judged here.
std::string update_endpoint(const char* override_url);

// True for an https URL with a host; the only kind the updater requests.
bool is_https_url(std::string_view url);

// Fills {{current_version}}, {{target}}, {{arch}} and {{bundle_type}} in an
// endpoint, written plainly or percent-encoded ("%7B%7Btarget%7D%7D").
std::string fill_endpoint(std::string_view endpoint, std::string_view current_version,
                          std::string_view bundle_type);

// Semantic versions (major.minor.patch, an optional -pre-release and an
// ignored +build). Nothing when the text is not one.
struct SemanticVersion {
    uint64_t major = 0, minor = 0, patch = 0;
    std::string pre_release;  // without the "-"; empty for a release
};
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

// Precedence by the semantic-versioning rules: <0, 0 or >0.
int compare_versions(const SemanticVersion& a, const SemanticVersion& b);

// True only when both parse and `offered` is strictly newer.
bool is_newer_version(std::string_view offered, std::string_view running);

// What one reply of the endpoint means.
struct NoUpdate {};
struct CheckFailed {
    std::string text;
};
struct OfferedRelease {
    std::string version;
    std::string url;
    std::string signature;         // the .minisig text, base64 as received
    std::optional<uint64_t> size;  // bytes, when the manifest states it
};
using ManifestReading = std::variant<NoUpdate, OfferedRelease, CheckFailed>;

// `status` is the reply's HTTP status and `body` its body. `package_type` is
// "deb", "rpm" or "appimage" for an installed program, empty when unknown.
// The offered version must be newer than `running`.
ManifestReading read_manifest(unsigned status, std::string_view body, std::string_view package_type,
                              std::string_view running);

// Whether a verified signature's trusted comment allows the offered
// version. scripts/release signs "quillfen <version> <file>", so a release
// of ours names its version under the signature, and an older signed
// release cannot be passed off as newer by a manifest, which is not signed.
// A comment in another form (a release signed by hand) names none.
bool signed_version_matches(std::string_view trusted_comment, std::string_view offered);

// The most bytes a download of `release` may have.
uint64_t download_limit(const OfferedRelease& release);

// The Update ready dialog's message for an offered version.
std::string update_ready_message(std::string_view version);

// The Update failed dialog's message for a failure's own text.
std::string update_failed_message(std::string_view failure);

}  // namespace quillfen
