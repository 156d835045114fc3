/*
 * Tests two recovery rules: how to answer a page crash given the time of the last reload, and
 * whether a failed load should send the view back to the start page.
 */
#include "page_recovery.hpp"

#include <gtest/gtest.h>

namespace quillfen {
namespace {

TEST(PageRecovery, ACrashReloadsOnceAndASecondOneSoonAfterStops) {
    using enum CrashResponse;
    // Times are in microseconds. A crash less than kCrashLoopMicroseconds after the last reload
    // shows a message; at exactly that distance the start page is reloaded again.
    constexpr int64_t kSecond = 1'000'000;
    struct Case {
        const char* what;
        std::optional<int64_t> last_reload;
        int64_t now;
        CrashResponse expected;
    } cases[] = {
        {"first crash", std::nullopt, 5 * kSecond, ReloadStartPage},
        {"again a second after the reload", 5 * kSecond, 6 * kSecond, ShowMessage},
        {"again just inside the window", 5 * kSecond, 5 * kSecond + kCrashLoopMicroseconds - 1,
         ShowMessage},
        {"again long after the reload", 5 * kSecond, 5 * kSecond + kCrashLoopMicroseconds,
         ReloadStartPage},
    };
    for (const Case& c : cases)
        EXPECT_EQ(respond_to_page_crash(c.last_reload, c.now), c.expected) << c.what;
}

// Only a failure that was not interrupted, on an address outside the pages origin, goes back to
// the start page; an empty URI counts as outside.
TEST(PageRecovery, FailedLoadsOfOtherAddressesGoBackToTheStartPage) {
    struct Case {
        const char* uri;
        bool interrupted;
        bool go_back;
    } cases[] = {
        {"asset://localhost/x", false, true}, {"http://pages.localhost:9/", false, true},
        {"asset://localhost/x", true, false}, {"pages://localhost/index.html", false, false},
        {"pages://localhost/", true, false},  {"", false, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(return_to_start_after_failure(c.uri, c.interrupted), c.go_back)
            << c.uri << (c.interrupted ? " (interrupted)" : "");
}

}  // namespace
}  // namespace quillfen
