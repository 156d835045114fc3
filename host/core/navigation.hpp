#pragma once

#include <string_view>

namespace quillfen {

enum class NavigationDecision {
    Allow,           // load in the window
    OpenExternally,  // hand the whole URL to the desktop's opener, do not load it
    Refuse,          // do nothing at all
};

// Decides one navigation of the main window from its target URL and whether
// the user's own click or key press started it.
NavigationDecision decide_navigation(std::string_view url, bool user_gesture);

}  // namespace quillfen
