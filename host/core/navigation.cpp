#include "navigation.hpp"

#include <glib.h>

#include <memory>
#include <string>

namespace quillfen {
namespace {

struct UriDeleter {
    void operator()(GUri* uri) const { g_uri_unref(uri); }
};
struct GCharDeleter {
    void operator()(gchar* text) const { g_free(text); }
};

std::string lower(const char* text) {
    if (!text) return {};
    std::unique_ptr<gchar, GCharDeleter> lowered(g_ascii_strdown(text, -1));
    return lowered.get();
}

}  // namespace

// The window must only ever show the embedded pages: a remote page loaded in it
// would receive the command bridge. So only the private origins load here,
// web and mail links go to the user's own programs, and everything else (tel:,
// file:, data:, about:, unparsable text) is dropped without a word.
NavigationDecision decide_navigation(std::string_view url) {
    std::string text(url);
    std::unique_ptr<GUri, UriDeleter> uri(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr));
    if (!uri) return NavigationDecision::Refuse;

    std::string scheme = lower(g_uri_get_scheme(uri.get()));
    std::string host = lower(g_uri_get_host(uri.get()));
    bool web = scheme == "http" || scheme == "https";

    if (scheme == "pages" || scheme == "asset") return NavigationDecision::Allow;
    if (web && host == "pages.localhost") return NavigationDecision::Allow;
    if (web || scheme == "mailto") return NavigationDecision::OpenExternally;
    return NavigationDecision::Refuse;
}

}  // namespace quillfen
