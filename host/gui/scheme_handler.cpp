#include "scheme_handler.hpp"

#include <libsoup/soup.h>

#include <memory>
#include <string>

#include "app_identity.hpp"
#include "content_type.hpp"
#include "embedded_pages.hpp"
#include "glib_ptr.hpp"
#include "page_path.hpp"

namespace quillfen {
namespace {

// The bytes take the string over and free it with themselves.
GBytesPtr bytes_from_string(std::string&& text) {
    auto owned = std::make_unique<std::string>(std::move(text));
    GBytesPtr bytes(g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); },
        owned.get()));
    owned.release();
    return bytes;
}

void finish_with_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const char* format,
                       const char* subject) {
    GErrorPtr error(g_error_new(G_IO_ERROR, code, format, subject));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

// Check, resolve, decompress, type, answer. The HTML goes out exactly as
// stored: no security policy or other header is added to what the build
// embedded.
void answer_pages_request(WebKitURISchemeRequest* request) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    // Serving the page under another host (pages://evil/, pages://LOCALHOST/)
    // would start it under an origin whose storage is empty and that has no
    // bridge: a window that looks like ours and never works.
    if (!is_pages_uri(uri))
        return finish_with_error(request, G_IO_ERROR_NOT_FOUND, "Nothing is served at %s", uri);
    std::string path = resolve_page_path(uri, has_embedded_file);
    const EmbeddedFile* file = find_embedded_file(path);
    std::optional<std::string> body = file ? decompress_embedded_file(*file) : std::nullopt;
    if (!body)
        return finish_with_error(request, G_IO_ERROR_INVALID_DATA,
                                 "The embedded file %s is damaged", path.c_str());

    std::string type = content_type_for(path, *body);
    gssize size = static_cast<gssize>(body->size());
    GBytesPtr bytes = bytes_from_string(std::move(*body));
    auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    auto response = adopt(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());

    // The response takes ownership of the header map.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", kPagesOrigin);
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);

    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Nothing may unwind into WebKit; only running out of memory can throw here,
// and it does so before the request is answered.
void on_pages_request(WebKitURISchemeRequest* request, gpointer) {
    try {
        answer_pages_request(request);
    } catch (...) {
        finish_with_error(request, G_IO_ERROR_FAILED, "Could not serve %s",
                          webkit_uri_scheme_request_get_uri(request));
    }
}

}  // namespace

void register_pages_scheme(WebKitWebContext* context) {
    webkit_web_context_register_uri_scheme(context, "pages", on_pages_request, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "pages");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "pages");
}

}  // namespace quillfen
