// Any message, from any page address, through the bridge's check: it never
// throws, a call it lets through carries this start's key, a known command
// and an object of arguments, and every answer it can give is JSON that
// parses again, whatever bytes went into it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

#include "bridge_message.hpp"

namespace {

void require(bool holds) {
    if (!holds) std::abort();
}

// A key as the host makes one: 20 characters of the Z85 alphabet.
constexpr const char* kKey = "rLyQ0x.Hf2[mA9*wB&4z";

bool known(const std::string& name) { return name == "save_file" || name == "print_page"; }

// The answer must read back as an object with `ok` and a value or an error.
void require_answer(const std::string& answer) {
    nlohmann::json parsed = nlohmann::json::parse(answer, nullptr, false);
    require(parsed.is_object() && parsed.contains("ok") && parsed["ok"].is_boolean());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider given(data, size);
    static const char* const kPages[] = {"pages://localhost/index.html",
                                         "pages://localhost",
                                         "pages://localhost.evil.test/",
                                         "https://example.com/",
                                         "",
                                         "pages://LOCALHOST/"};
    std::string page = given.ConsumeBool() ? kPages[given.ConsumeIntegralInRange<size_t>(0, 5)]
                                           : given.ConsumeRandomLengthString(64);
    std::string message = given.ConsumeRemainingBytesAsString();

    auto checked = quillfen::check_bridge_message(message, kKey, page, known);
    if (auto* call = std::get_if<quillfen::BridgeCall>(&checked)) {
        require(page.rfind("pages://localhost", 0) == 0);
        require(known(call->command));
        require(call->args.is_object());
        nlohmann::json parsed = nlohmann::json::parse(message);
        require(parsed.at("key") == kKey);
        require_answer(quillfen::bridge_result_json(call->args));
    } else {
        const std::string& text = std::get<quillfen::BridgeRejection>(checked).text;
        require(!text.empty());
        require_answer(quillfen::bridge_error_json(text));
    }
    // Whatever bytes a command hands back, as text or as an error.
    require_answer(quillfen::bridge_result_json(message));
    require_answer(quillfen::bridge_error_json(message));
    return 0;
}
