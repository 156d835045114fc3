/*
 * Checks decide_navigation against a table of URLs, calling it twice for each: once as a user
 * gesture and once as a navigation the page started by itself. The expected results fall into
 * three groups. Our own origins are allowed either way. Outside http, https and mailto addresses
 * are opened externally only after a gesture and refused otherwise. The other schemes in the
 * table, and text that is not a URL, are refused both ways.
 */
#include "navigation.hpp"

#include <gtest/gtest.h>

namespace quillfen {
namespace {

TEST(Navigation, RulesDecideInOrderAndOnlyAUserGestureReachesTheOpener) {
    using enum NavigationDecision;
    // The rows show that the scheme is matched without regard to case, while the pages host must
    // be exactly lowercase localhost with no port or user part. A blob URL wrapping our own origin
    // is still refused.
    struct Case {
        const char* url;
        NavigationDecision clicked;    // the user clicked a link or pressed a key
        NavigationDecision by_itself;  // a script, a frame or a redirect
    } cases[] = {
        {"pages://localhost/index.html", Allow, Allow},
        {"pages://localhost/?add=in", Allow, Allow},
        {"pages://localhost", Allow, Allow},
        {"PAGES://localhost/", Allow, Allow},
        {"pages://evil/", Refuse, Refuse},
        {"pages://LOCALHOST/", Refuse, Refuse},
        {"pages://localhost.evil/", Refuse, Refuse},
        {"pages://localhost:8080/", Refuse, Refuse},
        {"pages://user@localhost/", Refuse, Refuse},
        {"asset://localhost/x", Allow, Allow},
        {"http://pages.localhost/", Allow, Allow},
        {"https://PAGES.localhost/index.html", Allow, Allow},
        {"https://pages.localhost.example.com/", OpenExternally, Refuse},
        // Hosts that only look like ours: longer, with a user part, a
        // trailing dot, or ours only in the path.
        {"http://pages.localhost.evil.test/", OpenExternally, Refuse},
        {"https://pages.localhost@evil.test/", OpenExternally, Refuse},
        {"https://evil.test/pages.localhost", OpenExternally, Refuse},
        {"https://pages.localhost./", OpenExternally, Refuse},
        {"https://xpages.localhost/", OpenExternally, Refuse},
        {"https://example.com/help", OpenExternally, Refuse},
        {"http://localhost:8080/", OpenExternally, Refuse},
        {"mailto:someone@example.com?subject=Hi&body=Hello", OpenExternally, Refuse},
        {"tel:+911234567890", Refuse, Refuse},
        {"file:///etc/passwd", Refuse, Refuse},
        {"data:text/html,<b>x</b>", Refuse, Refuse},
        {"ftp://example.com/", Refuse, Refuse},
        {"smb://fileserver/share", Refuse, Refuse},
        {"blob:pages://localhost/0b8e7c1a-1111-2222-3333-444455556666", Refuse, Refuse},
        {"FILE:///etc/passwd", Refuse, Refuse},
        {"about:blank", Refuse, Refuse},
        {"javascript:alert(1)", Refuse, Refuse},
        {"not a url", Refuse, Refuse},
        {"", Refuse, Refuse},
    };
    // Both calls run for every row, so a wrong answer for one flag does not hide the other, and
    // the URL streamed after each expectation names the failing row.
    for (const Case& c : cases) {
        EXPECT_EQ(decide_navigation(c.url, true), c.clicked) << c.url;
        EXPECT_EQ(decide_navigation(c.url, false), c.by_itself) << c.url;
    }
}

}  // namespace
}  // namespace quillfen
