#include "page_path.hpp"

#include "app_identity.hpp"

namespace quillfen {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool is_pages_uri(std::string_view uri) {
    std::string_view origin = kPagesOrigin;
    if (uri.substr(0, origin.size()) != origin) return false;
    std::string_view rest = uri.substr(origin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // An escape needs two characters after the "%", so "%4" at the end, or "%zz", is copied as
        // written.
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = hex_value(text[i + 1]);
            int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::string resolve_page_path(std::string_view url,
                              const std::function<bool(const std::string&)>& exists) {
    // Query strings and fragments never choose the file: "/?add=in" is the page.
    size_t cut = url.find_first_of("?#");
    if (cut != std::string_view::npos) url = url.substr(0, cut);

    std::string_view origin = kPagesOrigin;
    if (url.substr(0, origin.size()) == origin) url.remove_prefix(origin.size());
    if (!url.empty() && url.back() == '/') url.remove_suffix(1);

    std::string path = percent_decode(url);
    for (const std::string& candidate : {path, path + ".html", path + "/index.html"}) {
        if (exists(candidate)) return candidate;
    }
    return "/index.html";
}

}  // namespace quillfen
