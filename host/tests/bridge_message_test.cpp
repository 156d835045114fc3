/*
 * Tests the bridge's message gate and the way it writes answers. check_bridge_message takes the
 * raw message text, the expected key, the address of the sending page and a test for known command
 * names. It returns either a BridgeCall or a BridgeRejection carrying a text. The cases cover a
 * good call, each kind of refusal, and how bridge_result_json and bridge_error_json write their
 * answers, including text that is not valid UTF-8.
 */
#include "bridge_message.hpp"

#include <gtest/gtest.h>

namespace quillfen {
namespace {

// Each message must carry this key exactly, so a key that differs only in its last character is
// refused.
const std::string kKey = "HelloWorldHelloWorld";
const std::string kPage = "pages://localhost/index.html";

// Only these two names count as known commands here.
bool known(const std::string& name) { return name == "save_file" || name == "print_page"; }

TEST(BridgeMessage, WellFormedCallsFromOurPagesPass) {
    auto checked = check_bridge_message(
        R"({"key":"HelloWorldHelloWorld","command":"save_file","args":{"name":"a.csv"}})", kKey,
        kPage, known);
    auto* call = std::get_if<BridgeCall>(&checked);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->command, "save_file");
    EXPECT_EQ(call->args["name"], "a.csv");

    // A call may leave out args, which then read as an empty object, and a page address with a
    // query still passes.
    auto without_args =
        check_bridge_message(R"({"key":"HelloWorldHelloWorld","command":"print_page"})", kKey,
                             "pages://localhost/?add=in", known);
    ASSERT_TRUE(std::holds_alternative<BridgeCall>(without_args));
    EXPECT_TRUE(std::get<BridgeCall>(without_args).args.is_object());
}

TEST(BridgeMessage, EveryBadCallIsRejectedWithAText) {
    struct Case {
        const char* message;
        const char* page;
        const char* text_starts;
    } cases[] = {
        {R"({"key":"HelloWorldHelloWorlX","command":"print_page"})", "pages://localhost/",
         "the command key"},
        {R"({"command":"print_page"})", "pages://localhost/", "the command key"},
        {R"({"key":"HelloWorldHelloWorld","command":"print_page"})", "https://evil.example/",
         "commands are only"},
        {R"({"key":"HelloWorldHelloWorld","command":"print_page"})", "pages://localhost.evil/",
         "commands are only"},
        {R"({"key":"HelloWorldHelloWorld","command":"print_page"})", "", "commands are only"},
        {R"({"key":"HelloWorldHelloWorld","command":"rm_rf"})", "pages://localhost/",
         "unknown command: rm_rf"},
        {R"({"key":"HelloWorldHelloWorld","command":7})", "pages://localhost/", "malformed"},
        {R"({"key":"HelloWorldHelloWorld","command":"print_page","args":[1]})",
         "pages://localhost/", "malformed"},
        {"[1,2]", "pages://localhost/", "malformed"},
        {"", "pages://localhost/", "malformed"},
        {"{not json", "pages://localhost/", "malformed"},
    };
    for (const Case& c : cases) {
        auto checked = check_bridge_message(c.message, kKey, c.page, known);
        auto* rejection = std::get_if<BridgeRejection>(&checked);
        ASSERT_NE(rejection, nullptr) << c.message;
        // rfind from position 0 returns 0 only when the text begins with text_starts, so this
        // checks a prefix.
        EXPECT_EQ(rejection->text.rfind(c.text_starts, 0), 0u) << rejection->text;
    }
}

TEST(BridgeMessage, AnswersCarryResultOrErrorText) {
    // A null result still answers ok, with a null value.
    EXPECT_EQ(bridge_result_json(nullptr), R"({"ok":true,"value":null})");
    EXPECT_EQ(bridge_result_json("/home/a.csv"), R"({"ok":true,"value":"/home/a.csv"})");
    // Keys come out sorted, so error is written before ok.
    EXPECT_EQ(bridge_error_json("unknown command: x"),
              R"({"error":"unknown command: x","ok":false})");
    // Invalid UTF-8 in an error (a file name, say) must not throw.
    EXPECT_NO_THROW(bridge_error_json("bad \xff byte"));
}

// Each invalid sequence becomes U+FFFD: a lone lead byte gives one, the three bytes of the third
// case give three, and strings inside objects are treated the same way, while valid multibyte text
// is left as it is.
TEST(BridgeMessage, InvalidUtf8InAResultIsReplacedNotThrown) {
    struct Case {
        nlohmann::json value;
        const char* expected;
    } cases[] = {
        {"/home/a\xff.csv", "{\"ok\":true,\"value\":\"/home/a\uFFFD.csv\"}"},
        {"\xc3", "{\"ok\":true,\"value\":\"\uFFFD\"}"},
        {"\xe0\x80\xaf", "{\"ok\":true,\"value\":\"\uFFFD\uFFFD\uFFFD\"}"},
        {{{"path", "\xfe"}}, "{\"ok\":true,\"value\":{\"path\":\"\uFFFD\"}}"},
        {"₹ fine", R"({"ok":true,"value":"₹ fine"})"},
    };
    for (const Case& c : cases) {
        std::string answer;
        EXPECT_NO_THROW(answer = bridge_result_json(c.value)) << c.expected;
        EXPECT_EQ(answer, c.expected);
    }
}

}  // namespace
}  // namespace quillfen
