/*
 * Turns the POSIX locale names GLib reports into the web view's language list, with "en-IN" kept
 * first and each tag kept only once.
 */
#include "languages.hpp"

#include <algorithm>

namespace quillfen {
namespace {

// "de_DE.UTF-8@euro" → "de-DE"; "" for the C and POSIX locales, which name
// no language.
std::string language_tag(const std::string& locale_name) {
    std::string tag = locale_name.substr(0, locale_name.find_first_of(".@"));
    if (tag == "C" || tag == "POSIX") return {};
    std::replace(tag.begin(), tag.end(), '_', '-');
    return tag;
}

}  // namespace

std::vector<std::string> preferred_languages(const std::vector<std::string>& locale_names) {
    std::vector<std::string> languages{"en-IN"};
    for (const std::string& name : locale_names) {
        std::string tag = language_tag(name);
        // Keeps the first-seen order and drops repeats: {"en_IN.UTF-8", "de_DE@euro", "C"} gives
        // {"en-IN", "de-DE"}.
        if (!tag.empty() && std::find(languages.begin(), languages.end(), tag) == languages.end())
            languages.push_back(tag);
    }
    return languages;
}

}  // namespace quillfen
