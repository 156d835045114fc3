#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace quillfen {

// Settles one page call exactly once; a call may be answered later, from the
// main loop, after a dialog has closed.
class BridgeReply {
 public:
    BridgeReply(WebKitScriptMessageReply* reply, JSCContext* context);
    BridgeReply(BridgeReply&&) noexcept;
    BridgeReply& operator=(BridgeReply&&) = delete;
    ~BridgeReply();

    void resolve(const nlohmann::json& value);
    void reject(const std::string& text);

 private:
    void send(const std::string& answer_json);
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
};

using BridgeCommand = std::function<void(const nlohmann::json& args, BridgeReply reply)>;
using BridgeCommandTable = std::map<std::string, BridgeCommand>;

struct Bridge {
    std::string key;
    WebKitWebView* web_view = nullptr;  // the main window's view, which the calls come from
    BridgeCommandTable commands;
};

// Injects __HOST_INTERNALS__ and __HOST__ into every page before its scripts
// run, and takes the calls they make. `bridge` must outlive the manager.
void install_bridge(WebKitUserContentManager* manager, Bridge* bridge);

// The page-side transport, written with this start's key.
std::string bridge_page_script(const std::string& key);

}  // namespace quillfen
