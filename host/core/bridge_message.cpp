#include "bridge_message.hpp"

#include "page_path.hpp"

namespace quillfen {
namespace {

// Compares without an early exit, so the time taken tells nothing about how
// much of a guessed key was right.
bool same_key(std::string_view given, std::string_view expected) {
    if (given.size() != expected.size()) return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < given.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
    return difference == 0;
}

// Commands take a flat object of arguments. The parser would read any depth,
// but copying and writing out a value recurse once per level, so a message
// nested a hundred thousand levels deep would overflow the stack of the
// window's own thread. Such a message is turned away before it is parsed.
constexpr size_t kMaxNesting = 64;

bool nested_too_deeply(std::string_view json) {
    size_t depth = 0;
    bool in_text = false;
    for (size_t i = 0; i < json.size(); ++i) {
        char c = json[i];
        if (in_text) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_text = false;
        } else if (c == '"') {
            in_text = true;
        } else if (c == '{' || c == '[') {
            if (++depth > kMaxNesting) return true;
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
    return false;
}

std::string dump_replacing_bad_utf8(const nlohmann::json& answer) {
    return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

// The bridge is the pages' only way out of the web view, so a call is refused
// before any command sees it unless it comes from our own embedded pages and
// carries this start's key. The key guards against script that reached the
// page some other way and guesses at the transport; the page check guards
// against anything that is not our origin, should a navigation ever slip past
// the policy.
std::variant<BridgeCall, BridgeRejection> check_bridge_message(
    std::string_view message_json, std::string_view expected_key, std::string_view page_uri,
    const std::function<bool(const std::string&)>& is_known_command) {
    if (!is_pages_uri(page_uri))
        return BridgeRejection{"commands are only taken from Quillfen's own pages"};

    if (nested_too_deeply(message_json))
        return BridgeRejection{"malformed command message: nested too deeply"};
    nlohmann::json message = nlohmann::json::parse(message_json, nullptr, false);
    if (!message.is_object()) return BridgeRejection{"malformed command message"};

    auto key = message.find("key");
    if (key == message.end() || !key->is_string() || expected_key.empty() ||
        !same_key(key->get_ref<const std::string&>(), expected_key))
        return BridgeRejection{"the command key is missing or wrong"};

    auto command = message.find("command");
    if (command == message.end() || !command->is_string())
        return BridgeRejection{"malformed command message: no command name"};

    nlohmann::json args = nlohmann::json::object();
    if (auto given = message.find("args"); given != message.end() && !given->is_null()) {
        if (!given->is_object())
            return BridgeRejection{"malformed command message: args must be an object"};
        args = *given;
    }

    const std::string& name = command->get_ref<const std::string&>();
    if (!is_known_command(name)) return BridgeRejection{"unknown command: " + name};
    return BridgeCall{name, std::move(args)};
}

std::string bridge_result_json(const nlohmann::json& value) {
    return dump_replacing_bad_utf8({{"ok", true}, {"value", value}});
}

std::string bridge_error_json(std::string_view text) {
    return dump_replacing_bad_utf8({{"ok", false}, {"error", std::string(text)}});
}

}  // namespace quillfen
