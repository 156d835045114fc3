#pragma once

// What the tests that need a database share: a fresh, empty database of
// either engine, and a whole server on a free port of 127.0.0.1 with a mailer
// that keeps what it sent and a clock the test moves.

#include <atomic>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "api.hpp"
#include "http_server.hpp"
#include "log.hpp"
#include "mailer.hpp"
#include "storage.hpp"

namespace quillfen::server::testing {

using nlohmann::json;

inline const std::vector<std::string> kEngines = {"sqlite", "postgresql"};

// A database URL of a new, empty database; PostgreSQL's cluster is started on
// first use. A failure here fails the test: PostgreSQL is never skipped.
Result<std::string> fresh_database(const std::string& engine);

class ServerProcess;

// Signs an address up on a server process, reading the code from its log
// mailer's lines; gives the token, or "".
std::string sign_up_by_log(ServerProcess& server, int port, const std::string& email);

class KeptMail final : public Mailer {
public:
    Status send(const Mail& mail) override;
    std::vector<Mail> sent();
    // The code of the last mail of that purpose to that address, or "".
    std::string last_code(const std::string& to, const std::string& purpose);
    bool fail = false;

private:
    std::mutex mutex_;
    std::vector<Mail> sent_;
};

struct Reply {
    int status = 0;
    json body;
    httplib::Headers headers;
    std::string header(const std::string& name) const;
};

// One POST to a server on 127.0.0.1, with a bearer token when one is given.
Reply post_to(int port, const std::string& path, const std::string& body,
              const std::string& token = "", const httplib::Headers& headers = {});

class TestServer {
public:
    // Opens the storage and serves it; check ok() and error() after.
    explicit TestServer(const std::string& engine, Limits limits = {},
                        std::vector<std::string> origins = {});
    ~TestServer();

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    Storage& storage() { return *storage_->value(); }
    KeptMail& mail() { return mail_; }
    int port() const { return port_; }

    Reply post(const std::string& path, const std::string& body, const std::string& token = "",
               const httplib::Headers& headers = {});
    // Only for a json itself, so a string literal is sent as it is.
    template <class J, class = std::enable_if_t<std::is_same_v<J, json>>>
    Reply post(const std::string& path, const J& body, const std::string& token = "") {
        return post(path, body.dump(), token);
    }
    Reply options(const std::string& path, const std::string& origin);
    Reply get(const std::string& path);

    // Moves the server's clock on.
    void advance(std::int64_t seconds) { now_ += seconds; }

    // Registers, confirms and signs in one account; gives its token.
    std::string sign_up(const std::string& email, const std::string& password = "correct horse",
                        const std::string& name = "Asha");
    std::string sign_in(const std::string& email, const std::string& password = "correct horse");

private:
    std::string error_;
    std::atomic<std::int64_t> now_{1'800'000'000};
    std::ostringstream log_text_;
    Log log_{log_text_};
    KeptMail mail_;
    std::unique_ptr<Result<std::unique_ptr<Storage>>> storage_;
    std::unique_ptr<Api> api_;
    std::unique_ptr<HttpServer> http_;
    std::thread thread_;
    int port_ = 0;
};

}  // namespace quillfen::server::testing
