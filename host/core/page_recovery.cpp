/*
 * Decides how the window recovers from a crashed web process or a failed load.
 */
#include "page_recovery.hpp"

#include "page_path.hpp"

namespace quillfen {

CrashResponse respond_to_page_crash(std::optional<int64_t> last_reload, int64_t now) {
    // A reload 20,000,000 µs ago shows the message; a reload 31,000,000 µs ago reloads again.
    if (last_reload && now - *last_reload < kCrashLoopMicroseconds)
        return CrashResponse::ShowMessage;
    return CrashResponse::ReloadStartPage;
}

bool return_to_start_after_failure(std::string_view failed_uri, bool interrupted) {
    return !interrupted && !is_pages_uri(failed_uri);
}

}  // namespace quillfen
