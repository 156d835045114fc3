#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace quillfen {

// True when the URL lies under exactly pages://localhost: no other host (not
// even "LOCALHOST"), no port and no user. Anything else is not our origin.
bool is_pages_uri(std::string_view uri);

// Turns a request URL on the private scheme into the embedded path to serve.
// `exists` answers whether the embedded map holds a path. The answer is always
// a path that exists when "/index.html" exists: unknown paths fall back to it.
std::string resolve_page_path(std::string_view url,
                              const std::function<bool(const std::string&)>& exists);

// Decodes %XX escapes; a malformed escape is kept as written.
std::string percent_decode(std::string_view text);

}  // namespace quillfen
