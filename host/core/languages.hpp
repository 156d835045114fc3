#pragma once

#include <string>
#include <vector>

namespace quillfen {

// The languages the web view prefers, best first: "en-IN" always leads, so
// that the page's default locale and its date fields read day-month-year as
// every date the program writes does; the user's own languages follow, as
// BCP 47 tags. `locale_names` are the POSIX names GLib reports
// ("en_IN.UTF-8", "de_DE@euro", "C").
std::vector<std::string> preferred_languages(const std::vector<std::string>& locale_names);

}  // namespace quillfen
