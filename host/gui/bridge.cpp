#include "bridge.hpp"

#include "bridge_message.hpp"
#include "gobject_ptr.hpp"

namespace quillfen {
namespace {

constexpr const char* kHandlerName = "quillfen";

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer user_data) {
    auto* bridge = static_cast<Bridge*>(user_data);
    BridgeReply answer(reply, jsc_value_get_context(value));

    GCharPtr message(jsc_value_is_object(value) ? jsc_value_to_json(value, 0) : nullptr);
    const char* page = bridge->web_view ? webkit_web_view_get_uri(bridge->web_view) : nullptr;
    auto checked = check_bridge_message(
        message ? message.get() : "", bridge->key, page ? page : "",
        [bridge](const std::string& name) { return bridge->commands.count(name) > 0; });

    if (auto* rejection = std::get_if<BridgeRejection>(&checked)) {
        answer.reject(rejection->text);
        return TRUE;
    }
    auto& call = std::get<BridgeCall>(checked);
    // Nothing may unwind into WebKit. A command that throws has its reply
    // destroyed on the way out, which still settles the page's promise.
    try {
        bridge->commands.at(call.command)(call.args, std::move(answer));
    } catch (...) {
    }
    return TRUE;
}

}  // namespace

BridgeReply::BridgeReply(WebKitScriptMessageReply* reply, JSCContext* context)
    : reply_(webkit_script_message_reply_ref(reply)),
      context_(static_cast<JSCContext*>(g_object_ref(context))) {}

BridgeReply::BridgeReply(BridgeReply&& other) noexcept
    : reply_(other.reply_), context_(other.context_) {
    other.reply_ = nullptr;
    other.context_ = nullptr;
}

BridgeReply::~BridgeReply() {
    // A command that dropped its reply still settles the page's promise.
    if (reply_) reject("the command ended without an answer");
    if (context_) g_object_unref(context_);
}

void BridgeReply::resolve(const nlohmann::json& value) { send(bridge_result_json(value)); }

void BridgeReply::reject(const std::string& text) { send(bridge_error_json(text)); }

void BridgeReply::send(const std::string& answer_json) {
    if (!reply_) return;
    auto value = adopt(jsc_value_new_string(context_, answer_json.c_str()));
    webkit_script_message_reply_return_value(reply_, value.get());
    webkit_script_message_reply_unref(reply_);
    reply_ = nullptr;
}

std::string bridge_page_script(const std::string& key) {
    // The key is Z85, whose alphabet has no quote or backslash, so it can sit
    // in a string literal as it is.
    return R"JS((() => {
  const channel = window.webkit.messageHandlers.quillfen;
  const send = (message) => channel.postMessage(message).then((answer) => {
    const reply = JSON.parse(answer);
    if (reply.ok) return reply.value;
    throw reply.error;
  });
  const internals = Object.freeze({ key: ")JS" +
           key + R"JS(", send });
  const invoke = (command, args) => send({ key: internals.key, command, args: args ?? {} });
  Object.defineProperty(window, '__HOST_INTERNALS__', { value: internals, enumerable: false });
  Object.defineProperty(window, '__HOST__', {
    value: Object.freeze({ core: Object.freeze({ invoke }) }),
    enumerable: false,
  });
})();)JS";
}

void install_bridge(WebKitUserContentManager* manager, Bridge* bridge) {
    std::string source = bridge_page_script(bridge->key);
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);

    webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName,
                                                                           nullptr);
    std::string signal = std::string("script-message-with-reply-received::") + kHandlerName;
    g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_message), bridge);
}

}  // namespace quillfen
