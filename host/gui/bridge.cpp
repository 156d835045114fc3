#include "bridge.hpp"

#include "app_identity.hpp"
#include "bridge_message.hpp"

namespace quillfen {
namespace {

constexpr const char* kHandlerName = "quillfen";
// The script world that alone holds the message channel.
constexpr const char* kChannelWorld = "quillfen-bridge";

using UserScriptPtr = GLibPtr<WebKitUserScript, webkit_user_script_unref>;

// WebKitGTK tells the host nothing about the frame a script message came
// from, so the channel is kept where only a frame we have checked can use it.
// It is registered in a script world of its own, which no page script can
// reach, not even one in a frame of our own page. The one script that runs in
// that world goes only into the window's top frame, and does nothing unless
// that frame's origin is exactly pages://localhost. A frame or page of any
// other origin therefore has no channel to post on, whatever key it holds.
// The key then guards against script that reached our page some other way,
// and the view's address is checked once more below, should a navigation ever
// slip past the policy.
void take_message(Bridge& bridge, JSCValue* value, WebKitScriptMessageReply* reply) {
    BridgeReply answer(reply, jsc_value_get_context(value));
    GCharPtr message(jsc_value_is_object(value) ? jsc_value_to_json(value, 0) : nullptr);
    const char* page = bridge.web_view ? webkit_web_view_get_uri(bridge.web_view.get()) : nullptr;
    auto checked = check_bridge_message(
        message ? message.get() : "", bridge.key, page ? page : "",
        [&bridge](const std::string& name) { return bridge.commands.count(name) > 0; });

    if (auto* rejection = std::get_if<BridgeRejection>(&checked))
        return answer.reject(rejection->text);
    auto& call = std::get<BridgeCall>(checked);
    bridge.commands.at(call.command)(call.args, std::move(answer));
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer user_data) {
    // Nothing may unwind into WebKit. A command that throws has its reply
    // destroyed on the way out, which still settles the page's promise.
    try {
        take_message(*static_cast<Bridge*>(user_data), value, reply);
    } catch (...) {
    }
    return TRUE;
}

// `world` nullptr: the page's own script world.
void add_script(WebKitUserContentManager* manager, const std::string& source, const char* world) {
    auto frames = WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
    auto time = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
    UserScriptPtr script(
        world ? webkit_user_script_new_for_world(source.c_str(), frames, time, world, nullptr,
                                                 nullptr)
              : webkit_user_script_new(source.c_str(), frames, time, nullptr, nullptr));
    webkit_user_content_manager_add_script(manager, script.get());
}

// Both halves of the transport start with this: the key and the channel are
// for our own pages only, never for a page of another origin in the window.
std::string only_in_our_pages() {
    return std::string("  if (location.origin !== '") + kPagesOrigin + "') return;\n";
}

}  // namespace

BridgeReply::BridgeReply(WebKitScriptMessageReply* reply, JSCContext* context)
    : reply_(webkit_script_message_reply_ref(reply)), context_(retain(context)) {}

BridgeReply::~BridgeReply() {
    // A command that dropped its reply still settles the page's promise.
    try {
        if (reply_) reject("the command ended without an answer");
    } catch (...) {
    }
}

void BridgeReply::resolve(const nlohmann::json& value) { send(bridge_result_json(value)); }

void BridgeReply::reject(const std::string& text) { send(bridge_error_json(text)); }

void BridgeReply::send(const std::string& answer_json) {
    if (!reply_) return;
    auto value = adopt(jsc_value_new_string(context_.get(), answer_json.c_str()));
    webkit_script_message_reply_return_value(reply_.get(), value.get());
    reply_.reset();
}

// The two halves talk through DOM events on the document, with JSON text as
// their detail, since objects do not cross between script worlds.
std::string bridge_page_script(const std::string& key) {
    // The key is Z85, whose alphabet has no quote or backslash, so it can sit
    // in a string literal as it is.
    return "(() => {\n" + only_in_our_pages() + R"JS(  const waiting = new Map();
  let lastId = 0;
  document.addEventListener('quillfen-bridge-answer', (event) => {
    const { id, answer } = JSON.parse(event.detail);
    const call = waiting.get(id);
    if (!call) return;
    waiting.delete(id);
    const reply = JSON.parse(answer);
    if (reply.ok) call.resolve(reply.value);
    else call.reject(reply.error);
  });
  const send = (message) => new Promise((resolve, reject) => {
    const id = ++lastId;
    waiting.set(id, { resolve, reject });
    document.dispatchEvent(new CustomEvent('quillfen-bridge-call',
      { detail: JSON.stringify({ id, message }) }));
  });
  const internals = Object.freeze({ key: ')JS" +
           key + R"JS(', send });
  const invoke = (command, args) => send({ key: internals.key, command, args: args ?? {} });
  Object.defineProperty(window, '__HOST_INTERNALS__', { value: internals, enumerable: false });
  Object.defineProperty(window, '__HOST__', {
    value: Object.freeze({ core: Object.freeze({ invoke }) }),
    enumerable: false,
  });
})();)JS";
}

std::string bridge_channel_script() {
    return "(() => {\n" + only_in_our_pages() +
           R"JS(  const channel = window.webkit.messageHandlers.)JS" + kHandlerName + R"JS(;
  const answer = (id, text) => document.dispatchEvent(new CustomEvent('quillfen-bridge-answer',
    { detail: JSON.stringify({ id, answer: text }) }));
  document.addEventListener('quillfen-bridge-call', (event) => {
    const { id, message } = JSON.parse(event.detail);
    channel.postMessage(message ?? null).then((text) => answer(id, text),
      (error) => answer(id, JSON.stringify({ ok: false, error: String(error) })));
  });
})();)JS";
}

void install_bridge(WebKitUserContentManager* manager, Bridge& bridge) {
    add_script(manager, bridge_page_script(bridge.key), nullptr);
    add_script(manager, bridge_channel_script(), kChannelWorld);
    std::string signal = std::string("script-message-with-reply-received::") + kHandlerName;
    bridge.messages = SignalConnection(manager, signal.c_str(), G_CALLBACK(on_message), &bridge);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName,
                                                                           kChannelWorld);
}

}  // namespace quillfen
