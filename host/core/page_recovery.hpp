#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillfen {

// How long after a reload a second death of the web process counts as the
// same fault coming back rather than a new, rare one.
inline constexpr int64_t kCrashLoopMicroseconds = 30'000'000;

enum class CrashResponse {
    ReloadStartPage,  // the entries already saved are safe in the store
    ShowMessage,      // it died again right after a reload: stop, do not loop
};

// `last_reload` is when the page was last reloaded after a crash, if ever;
// both times are on the monotonic clock, in microseconds.
CrashResponse respond_to_page_crash(std::optional<int64_t> last_reload, int64_t now);

// Whether a failed load of the window's page should take it back to the start
// page. A load that was only cut short (by a newer navigation, or refused by
// the navigation policy) leaves the page as it is, and so does a failure of
// our own page, which a reload would only repeat.
bool return_to_start_after_failure(std::string_view failed_uri, bool interrupted);

}  // namespace quillfen
