// Inputs the fuzzers (host/fuzz) turned up, kept here so that each stays
// fixed in every ordinary test run.
#include <gtest/gtest.h>

#include <string>

#include "bridge_message.hpp"
#include "content_type.hpp"

namespace quillfen {
namespace {

using namespace std::string_literals;

const std::string kKey = "HelloWorldHelloWorld";
const std::string kPage = "pages://localhost/index.html";

bool known(const std::string& name) { return name == "save_file" || name == "print_page"; }

std::string call_with_args(const std::string& args) {
    return R"({"key":"HelloWorldHelloWorld","command":"save_file","args":)" + args + "}";
}

std::string nested(size_t depth) {
    std::string text;
    for (size_t i = 0; i < depth; ++i) text += R"({"a":)";
    text += "1";
    return text + std::string(depth, '}');
}

TEST(HostileInput, AMessageNestedFarDeeperThanAnyArgumentsIsRefusedWithoutCrashing) {
    // Two hundred thousand levels once overflowed the stack while the
    // arguments were copied and written out again.
    struct Case {
        std::string args;
        bool passes;
    } cases[] = {
        {nested(10), true},
        {nested(63), true},
        {nested(64), false},
        {nested(200000), false},
        {std::string(200000, '[') + std::string(200000, ']'), false},
        // Brackets inside text are no nesting.
        {R"({"name":")" + std::string(100000, '{') + R"(\"[[[["})", true},
    };
    for (const Case& c : cases) {
        auto checked = check_bridge_message(call_with_args(c.args), kKey, kPage, known);
        EXPECT_EQ(std::holds_alternative<BridgeCall>(checked), c.passes) << c.args.substr(0, 40);
        if (auto* rejection = std::get_if<BridgeRejection>(&checked))
            EXPECT_EQ(rejection->text,
                      c.passes ? "" : "malformed command message: nested too deeply");
    }
}

TEST(HostileInput, TextWithFtypAtItsFifthByteIsNotTypedAsVideo) {
    struct Case {
        std::string bytes;
        const char* type;
    } cases[] = {
        {"<!--ftyp-->"s, "text/html"},
        {"1234ftypmp42 and more"s, "text/html"},
        {"/\\\xb5<\0.\xc4"
         "ftyp:\\*\0\x80"s,
         "text/html"},
        // A real box: a size that is whole words, at least its own header.
        {"\0\0\0\x20"
         "ftypisom\0\0\x02\0"s,
         "video/mp4"},
        {"\0\0\0\x1c"
         "ftypavif"s,
         "image/avif"},
        {"\0\0\0\x06"
         "ftypmp42"s,
         "text/html"},
        {"\0\0\0\x1a"
         "ftypmp42"s,
         "text/html"},
        {"\x01\0\0\x20"
         "ftypmp42"s,
         "text/html"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(content_type_for("/page.html", c.bytes), c.type) << c.bytes;
}

}  // namespace
}  // namespace quillfen
