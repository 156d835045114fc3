/*
 * Tests how preferred_languages turns the system's locale names into language tags, with Indian
 * English always first.
 */
#include "languages.hpp"

#include <gtest/gtest.h>

namespace quillfen {
namespace {

TEST(Languages, IndianEnglishLeadsAndTheUsersOwnLanguagesFollowAsTags) {
    using List = std::vector<std::string>;
    struct Case {
        List locale_names;
        List expected;
    } cases[] = {
        {{"C"}, {"en-IN"}},
        {{"C.UTF-8", "C"}, {"en-IN"}},
        {{"POSIX"}, {"en-IN"}},
        {{}, {"en-IN"}},
        {{"en_IN.UTF-8", "en_IN", "en.UTF-8", "en", "C"}, {"en-IN", "en"}},
        {{"en_US.UTF-8", "en_US", "en.UTF-8", "en", "C"}, {"en-IN", "en-US", "en"}},
        {{"hi_IN.UTF-8", "hi_IN", "hi", "C"}, {"en-IN", "hi-IN", "hi"}},
        {{"de_DE.UTF-8@euro", "de_DE@euro", "de_DE", "de", "C"}, {"en-IN", "de-DE", "de"}},
    };
    // C, C.UTF-8 and POSIX add nothing. Underscores become hyphens, the codeset and the @ modifier
    // are dropped, and a repeated tag, en-IN included, appears only once.
    for (const Case& c : cases)
        EXPECT_EQ(preferred_languages(c.locale_names), c.expected)
            << (c.locale_names.empty() ? "(none)" : c.locale_names.front());
}

}  // namespace
}  // namespace quillfen
