#include "navigation.hpp"

#include <gtest/gtest.h>

namespace quillfen {
namespace {

TEST(Navigation, RulesDecideInOrder) {
    using enum NavigationDecision;
    struct Case {
        const char* url;
        NavigationDecision decision;
    } cases[] = {
        {"pages://localhost/index.html", Allow},
        {"pages://localhost/?add=in", Allow},
        {"PAGES://localhost/", Allow},
        {"asset://localhost/x", Allow},
        {"http://pages.localhost/", Allow},
        {"https://PAGES.localhost/index.html", Allow},
        {"https://pages.localhost.example.com/", OpenExternally},
        {"https://example.com/help", OpenExternally},
        {"http://localhost:8080/", OpenExternally},
        {"mailto:someone@example.com?subject=Hi&body=Hello", OpenExternally},
        {"tel:+911234567890", Refuse},
        {"file:///etc/passwd", Refuse},
        {"data:text/html,<b>x</b>", Refuse},
        {"ftp://example.com/", Refuse},
        {"about:blank", Refuse},
        {"javascript:alert(1)", Refuse},
        {"not a url", Refuse},
        {"", Refuse},
    };
    for (const Case& c : cases) EXPECT_EQ(decide_navigation(c.url), c.decision) << c.url;
}

}  // namespace
}  // namespace quillfen
