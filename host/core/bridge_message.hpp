#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

namespace quillfen {

// A command call from a page that passed every check and may run.
struct BridgeCall {
    std::string command;
    nlohmann::json args;  // always an object
};

// Why a call was turned away; the text is what the page's promise rejects with.
struct BridgeRejection {
    std::string text;
};

// Checks one message from a page: `{"key": …, "command": …, "args": {…}}`.
std::variant<BridgeCall, BridgeRejection> check_bridge_message(
    std::string_view message_json, std::string_view expected_key, std::string_view page_uri,
    const std::function<bool(const std::string&)>& is_known_command);

// The answer the page-side transport turns into a resolved or rejected promise.
// Text that is not valid UTF-8 (a file name from a dialog, say) has each bad
// sequence replaced by U+FFFD instead of throwing.
std::string bridge_result_json(const nlohmann::json& value);
std::string bridge_error_json(std::string_view text);

}  // namespace quillfen
