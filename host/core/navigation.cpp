#include "navigation.hpp"

#include <glib.h>

#include <string>

#include "glib_ptr.hpp"
#include "page_path.hpp"

namespace quillfen {
namespace {

std::string lower(const char* text) {
    if (!text) return {};
    GCharPtr lowered(g_ascii_strdown(text, -1));
    return lowered.get();
}

}  // namespace

// The window must only ever show the embedded pages: a remote page loaded in it
// would be a page the user takes for ours. So only the private origins load
// here, and of the pages scheme only pages://localhost itself: another host
// would be served nothing and leave the window blank. http(s)://pages.localhost
// loads too; any local process can answer there, which is why the bridge
// hands its key and channel to no origin but pages://localhost.
//
// Web and mail links go to the user's own programs, but only when the user
// asked for them with a click or a key. A frame's address, a redirect or a
// script setting `location` carries no gesture, and would otherwise let any
// page start the browser (or a mail program, with text of its choosing)
// whenever it likes.
//
// Everything else (tel:, file:, data:, about:, unparsable text, which
// includes a stray "%" that is no escape) is dropped without a word.
NavigationDecision decide_navigation(std::string_view url, bool user_gesture) {
    std::string text(url);
    GUriPtr uri(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr));
    if (!uri) return NavigationDecision::Refuse;

    std::string scheme = lower(g_uri_get_scheme(uri.get()));
    std::string host = lower(g_uri_get_host(uri.get()));
    bool web = scheme == "http" || scheme == "https";

    if (scheme == "pages") {
        std::string with_lower_scheme = scheme + text.substr(scheme.size());
        return is_pages_uri(with_lower_scheme) ? NavigationDecision::Allow
                                               : NavigationDecision::Refuse;
    }
    if (scheme == "asset") return NavigationDecision::Allow;
    if (web && host == "pages.localhost") return NavigationDecision::Allow;
    if (web || scheme == "mailto")
        return user_gesture ? NavigationDecision::OpenExternally : NavigationDecision::Refuse;
    return NavigationDecision::Refuse;
}

}  // namespace quillfen
