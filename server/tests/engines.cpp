/*
 * Supplies what the database tests share. fresh_database gives a new SQLite file in a per-process
 * temporary folder, or a new database in the shared PostgreSQL cluster. post_to and read turn a
 * loopback httplib call into a Reply with parsed JSON. TestServer wires storage, KeptMail, Api and
 * HttpServer together and runs the server on its own thread. The two sign-up helpers get the
 * verification code from the kept mail or from a server process's log.
 */
#include "engines.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "pg_cluster.hpp"
#include "server_process.hpp"

namespace quillfen::server::testing {

namespace {

// One temporary folder for this process's SQLite files, removed at exit.
struct TempFolder {
    std::string path;
    // mkdtemp fills in the XXXXXX of pattern in place; if it fails, path stays empty and the
    // destructor removes nothing.
    TempFolder() {
        char pattern[] = "/tmp/quillfen-sqlite-XXXXXX";
        path = mkdtemp(pattern) ? pattern : "";
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

const std::string& sqlite_folder() {
    // A function-local static, so the folder is made on the first SQLite use and removed at
    // process exit.
    static TempFolder folder;
    return folder.path;
}

}  // namespace

Result<std::string> fresh_database(const std::string& engine) {
    if (engine == "sqlite") {
        // The atomic counter gives every call a distinct file name, even from concurrent threads.
        static std::atomic<int> n{0};
        return "sqlite:" + sqlite_folder() + "/test-" + std::to_string(++n) + ".sqlite";
    }
    auto cluster = PgCluster::shared();
    if (!cluster) return cluster.error();
    return (*cluster)->create_database();
}

std::string sign_up_by_log(ServerProcess& server, int port, const std::string& email) {
    post_to(port, "/api/register",
            json{{"name", "Asha"}, {"email", email}, {"password", "correct horse"}}.dump());
    // Escapes . and + in the address so it matches literally, then waits for the mail line with a
    // six-digit code, which capture group 1 holds.
    auto mail = server.wait_for(false, std::regex("^mail to=" + std::regex_replace(email, std::regex(R"([.+])"), R"(\$&)") +
                                                  R"( purpose=verify code=(\d{6})$)"));
    if (!mail) return "";
    auto reply = post_to(port, "/api/verify", json{{"email", email}, {"code", (*mail)[1].str()}}.dump());
    return reply.body.value("token", "");
}

Status KeptMail::send(const Mail& mail) {
    // A failing mailer records nothing, so last_code won't return a code from a refused send.
    if (fail) return Error{"the relay refused"};
    std::lock_guard lock(mutex_);
    sent_.push_back(mail);
    return success();
}

std::vector<Mail> KeptMail::sent() {
    std::lock_guard lock(mutex_);
    return sent_;
}

std::string KeptMail::last_code(const std::string& to, const std::string& purpose) {
    std::lock_guard lock(mutex_);
    // Searches newest first, so a resent code wins over an older one.
    for (auto it = sent_.rbegin(); it != sent_.rend(); ++it) {
        if (it->to == to && it->purpose == purpose) return it->code;
    }
    return "";
}

std::string Reply::header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
}

TestServer::TestServer(const std::string& engine, Limits limits, std::vector<std::string> origins) {
    auto url = fresh_database(engine);
    if (!url) {
        error_ = url.error().message;
        return;
    }
    // The Result is kept whole, so on failure its message goes to error_ and the constructor
    // returns before any server exists.
    storage_ = std::make_unique<Result<std::unique_ptr<Storage>>>(open_storage(*url));
    if (!*storage_) {
        error_ = storage_->error().message;
        return;
    }
    // The clock lambda reads now_, so advance() moves the time the Api sees.
    api_ = std::make_unique<Api>(*storage_->value(), mail_, limits, [this] { return now_.load(); }, log_);
    http_ = std::make_unique<HttpServer>(*api_, HttpSettings{std::move(origins), false, 8}, log_);
    auto port = http_->bind("127.0.0.1", 0);
    if (!port) {
        error_ = port.error().message;
        return;
    }
    port_ = *port;
    // The thread starts only after every step succeeded; the destructor stops and joins only when
    // it did.
    thread_ = std::thread([this] { http_->run(); });
}

TestServer::~TestServer() {
    if (thread_.joinable()) {
        // stop comes before join, since run would not return otherwise.
        http_->stop();
        thread_.join();
    }
}

namespace {

Reply read(const httplib::Result& result) {
    Reply reply;
    // With no response, status stays 0 and the body null.
    if (!result) return reply;
    reply.status = result->status;
    reply.headers = result->headers;
    // With exceptions off, a body that isn't JSON becomes a discarded value rather than throwing.
    reply.body = json::parse(result->body, nullptr, false);
    return reply;
}

}  // namespace

Reply post_to(int port, const std::string& path, const std::string& body, const std::string& token,
              const httplib::Headers& headers) {
    httplib::Client client("127.0.0.1", port);
    // A 60 s read timeout lets slow requests under load still be answered.
    client.set_read_timeout(60);
    httplib::Headers all = headers;
    if (!token.empty()) all.emplace("Authorization", "Bearer " + token);
    return read(client.Post(path.c_str(), all, body, "application/json"));
}

Reply TestServer::post(const std::string& path, const std::string& body, const std::string& token,
                       const httplib::Headers& headers) {
    return post_to(port_, path, body, token, headers);
}

Reply TestServer::options(const std::string& path, const std::string& origin) {
    httplib::Client client("127.0.0.1", port_);
    return read(client.Options(path.c_str(), {{"Origin", origin},
                                              {"Access-Control-Request-Method", "POST"}}));
}

Reply TestServer::get(const std::string& path) {
    httplib::Client client("127.0.0.1", port_);
    return read(client.Get(path.c_str()));
}

std::string TestServer::sign_up(const std::string& email, const std::string& password,
                                const std::string& name) {
    post("/api/register", json{{"name", name}, {"email", email}, {"password", password}});
    auto reply = post("/api/verify", json{{"email", email},
                                          {"code", mail_.last_code(email, "verify")},
                                          {"device", "Desktop app · Linux"}});
    return reply.body.value("token", "");
}

std::string TestServer::sign_in(const std::string& email, const std::string& password) {
    auto reply = post("/api/login", json{{"email", email}, {"password", password}, {"device", "test"}});
    return reply.body.value("token", "");
}

}  // namespace quillfen::server::testing
