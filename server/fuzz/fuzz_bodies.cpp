// libFuzzer over the account steps' bodies and the authorization header.
// The first byte picks the reader, the rest is the body. A body is either
// refused with a 4xx sentence or read into values every engine can store.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "rules.hpp"

using namespace quillfen::server;

namespace {

void require(bool holds) {
    if (!holds) std::abort();
}

// What PostgreSQL's text and libpq's parameters can carry unchanged.
// Limits count characters, as the user typed them.
void storable(const std::string& text, std::size_t max_characters) {
    require(text.find('\0') == std::string::npos);
    require(utf8_length(text) <= max_characters);
}

void address(const std::string& email) {
    storable(email, kMaxEmailLength);
    require(is_valid_email(email));
    require(normalize_email(email) == email);
}

template <class T>
bool refused_plainly(const Result<T>& read) {
    if (read) return false;
    require(read.error().status == 400 || read.error().status == 413);
    require(!read.error().message.empty());
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 8) {
        case 0: {
            auto r = read_register(body);
            if (refused_plainly(r)) break;
            address(r->email);
            storable(r->name, kMaxNameLength);
            storable(r->password, kMaxPasswordLength);
            require(utf8_length(r->password) >= kMinPasswordLength);
            break;
        }
        case 1: {
            auto r = read_login(body);
            if (refused_plainly(r)) break;
            address(r->email);
            storable(r->device, kMaxDeviceLength);
            break;
        }
        case 2: {
            auto r = read_verify(body);
            if (refused_plainly(r)) break;
            address(r->email);
            storable(r->code, 64);
            storable(r->device, kMaxDeviceLength);
            break;
        }
        case 3: {
            auto r = read_resend(body);
            if (refused_plainly(r)) break;
            address(r->email);
            require(r->purpose == "verify" || r->purpose == "reset");
            break;
        }
        case 4: {
            auto r = read_forgot(body);
            if (refused_plainly(r)) break;
            address(r->email);
            break;
        }
        case 5: {
            auto r = read_reset(body);
            if (refused_plainly(r)) break;
            address(r->email);
            storable(r->code, 64);
            storable(r->device, kMaxDeviceLength);
            require(utf8_length(r->password) >= kMinPasswordLength);
            break;
        }
        case 6: {
            auto r = read_delete(body);
            refused_plainly(r);
            break;
        }
        case 7: {
            auto token = bearer_token(body);
            if (token) require(token->size() == 64);
            break;
        }
    }
    return 0;
}
