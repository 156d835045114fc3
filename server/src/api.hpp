#pragma once

// The nine account-server endpoints, without HTTP: each takes the request's
// body, bearer header and client address and gives a status and a JSON body.
// The HTTP layer only moves these in and out.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "log.hpp"
#include "mailer.hpp"
#include "storage.hpp"

namespace quillfen::server {

struct Limits {
    std::int64_t per_address = 10;  // account steps per address per window
    std::int64_t per_ip = 100;      // account steps per client address per window
    std::int64_t window_seconds = 15 * 60;
};

struct ApiRequest {
    std::string body;
    std::string authorization;
    std::string client_ip;
};

struct ApiReply {
    int status = 200;
    std::string body = "{}";
};

class Api {
public:
    using Clock = std::function<std::int64_t()>;  // seconds since the epoch

    Api(Storage& storage, Mailer& mailer, Limits limits, Clock clock, Log& log);

    // `endpoint` is the path after "/api/", such as "sync" or "account/delete".
    // Never throws: any failure becomes a 500 with the detail in the log.
    ApiReply handle(std::string_view endpoint, const ApiRequest& request) noexcept;
    ApiReply health() noexcept;

private:
    ApiReply do_register(const ApiRequest& request);
    ApiReply do_login(const ApiRequest& request);
    ApiReply do_verify(const ApiRequest& request);
    ApiReply do_resend(const ApiRequest& request);
    ApiReply do_forgot(const ApiRequest& request);
    ApiReply do_reset(const ApiRequest& request);
    ApiReply do_sync(const ApiRequest& request);
    ApiReply do_logout(const ApiRequest& request);
    ApiReply do_delete(const ApiRequest& request);

    // Every account step: counted against the client's address, read, and
    // counted against the address it names; a refusal is thrown to handle().
    template <class Body>
    Body open_step(const ApiRequest& request, Result<Body> (*read)(std::string_view),
                   std::int64_t now);
    // A new token for a device, and the reply that hands it over.
    ApiReply start_session(const User& user, const std::string& device, std::int64_t now);
    const std::string& dummy_hash();

    Storage& storage_;
    Mailer& mailer_;
    Limits limits_;
    Clock clock_;
    Log& log_;
    std::once_flag dummy_once_;
    std::string dummy_hash_;
};

}  // namespace quillfen::server
