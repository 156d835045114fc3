#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "glib_ptr.hpp"

namespace quillfen {

using ScriptMessageReplyPtr = GLibPtr<WebKitScriptMessageReply, webkit_script_message_reply_unref>;

// Settles one page call exactly once; a call may be answered later, from the
// main loop, after a dialog has closed.
class BridgeReply {
 public:
    BridgeReply(WebKitScriptMessageReply* reply, JSCContext* context);
    BridgeReply(BridgeReply&&) noexcept = default;
    BridgeReply& operator=(BridgeReply&&) = delete;
    ~BridgeReply();

    void resolve(const nlohmann::json& value);
    void reject(const std::string& text);

 private:
    void send(const std::string& answer_json);
    ScriptMessageReplyPtr reply_;
    GObjectPtr<JSCContext> context_;
};

using BridgeCommand = std::function<void(const nlohmann::json& args, BridgeReply reply)>;
using BridgeCommandTable = std::map<std::string, BridgeCommand>;

struct Bridge {
    std::string key;
    GObjectPtr<WebKitWebView> web_view;  // the main window's view, which the calls come from
    BridgeCommandTable commands;
    SignalConnection messages;  // ends with the bridge, however long WebKit keeps the manager
};

// Injects __HOST_INTERNALS__ and __HOST__ into our own pages before their
// scripts run, and takes the calls they make.
void install_bridge(WebKitUserContentManager* manager, Bridge& bridge);

// The page-side transport, written with this start's key; it runs in the
// page's own script world.
std::string bridge_page_script(const std::string& key);

// The half of the transport that holds the message channel; it runs in a
// script world of its own, which the page's scripts cannot reach.
std::string bridge_channel_script();

}  // namespace quillfen
