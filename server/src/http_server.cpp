#include "http_server.hpp"

#include <chrono>

#include <httplib.h>

#include "rules.hpp"

namespace quillfen::server {

namespace {

constexpr const char* kJson = "application/json";

std::string status_sentence(int status) {
    switch (status) {
        case 404: return "There is no such endpoint.";
        case 405: return "Use POST for this endpoint.";
        case 413: return "The request is too large.";
        case 400: return "The request could not be read.";
        default: return "Something went wrong on the server. Try again later.";
    }
}

// The cross-origin headers of one reply: only for an allowed origin, and
// then naming exactly that origin, never * or null.
void add_cors(const httplib::Request& req, httplib::Response& res,
              const std::vector<std::string>& extra) {
    // A refusal passes through its handler and then the error handler, and
    // a header sent twice makes the browser drop the whole reply.
    if (!req.has_header("Origin") || res.has_header("Vary")) return;
    auto origin = allowed_origin(req.get_header_value("Origin"), extra);
    res.set_header("Vary", "Origin");
    if (!origin) return;
    res.set_header("Access-Control-Allow-Origin", *origin);
    res.set_header("Access-Control-Allow-Methods", "POST");
    res.set_header("Access-Control-Allow-Headers", "content-type, authorization");
    res.set_header("Access-Control-Max-Age", "600");
}

std::string client_ip(const httplib::Request& req, bool trust_proxy) {
    if (trust_proxy && req.has_header("X-Forwarded-For")) {
        // The last entry is the one our own proxy added; earlier ones are
        // whatever the client claimed.
        std::string chain = req.get_header_value("X-Forwarded-For");
        auto comma = chain.rfind(',');
        std::string last = comma == std::string::npos ? chain : chain.substr(comma + 1);
        auto first = last.find_first_not_of(' ');
        auto end = last.find_last_not_of(' ');
        if (first != std::string::npos) return last.substr(first, end - first + 1);
    }
    return req.remote_addr;
}

}  // namespace

std::string server_url(const std::string& host, int port) {
    bool v6 = host.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

HttpServer::HttpServer(Api& api, HttpSettings settings, Log& log)
    : server_(std::make_unique<httplib::Server>()) {
    auto& svr = *server_;
    const int threads = settings.threads;
    svr.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
    svr.set_payload_max_length(kMaxBodyBytes);
    svr.set_read_timeout(30);
    svr.set_write_timeout(30);

    auto origins = std::make_shared<const std::vector<std::string>>(settings.allow_origins);
    const bool trust_proxy = settings.trust_proxy;

    auto endpoint = [&api, origins, trust_proxy](const httplib::Request& req,
                                                 httplib::Response& res) {
        try {
            ApiRequest request{req.body, req.get_header_value("Authorization"),
                               client_ip(req, trust_proxy)};
            std::string path = req.path.substr(std::string("/api/").size());
            ApiReply reply = api.handle(path, request);
            res.status = reply.status;
            res.set_content(reply.body, kJson);
        } catch (...) {
            res.status = 500;
            res.set_content(error_json(status_sentence(500)), kJson);
        }
        add_cors(req, res, *origins);
    };
    for (const char* path : {"/api/register", "/api/login", "/api/verify", "/api/resend",
                             "/api/forgot", "/api/reset", "/api/sync", "/api/logout",
                             "/api/account/delete"}) {
        svr.Post(path, endpoint);
    }

    svr.Get("/api/health", [&api, origins](const httplib::Request& req, httplib::Response& res) {
        ApiReply reply = api.health();
        res.status = reply.status;
        res.set_content(reply.body, kJson);
        add_cors(req, res, *origins);
    });

    // The browser's preflight before each cross-origin POST.
    svr.Options(R"(/api/.*)", [origins](const httplib::Request& req, httplib::Response& res) {
        auto origin = allowed_origin(req.get_header_value("Origin"), *origins);
        if (!origin) {
            res.status = 403;
            res.set_content(error_json("This origin may not use the API."), kJson);
            return;
        }
        res.status = 204;
        add_cors(req, res, *origins);
    });

    // Refusals that never reached a handler (no such path, a body over the
    // limit) still carry an `error` sentence and the cross-origin headers.
    svr.set_error_handler(httplib::Server::HandlerWithResponse(
        [origins](const httplib::Request& req, httplib::Response& res) {
            if (res.body.empty()) res.set_content(error_json(status_sentence(res.status)), kJson);
            add_cors(req, res, *origins);
            return httplib::Server::HandlerResponse::Handled;
        }));
    svr.set_exception_handler(
        [origins](const httplib::Request& req, httplib::Response& res, std::exception_ptr) {
            res.status = 500;
            res.set_content(error_json(status_sentence(500)), kJson);
            add_cors(req, res, *origins);
        });

    svr.set_logger([&log](const httplib::Request& req, const httplib::Response& res) {
        try {
            log.line(req.method + " " + req.path + " " + std::to_string(res.status) + " " +
                     std::to_string(req.body.size()) + "B");
        } catch (...) {
        }
    });
}

HttpServer::~HttpServer() = default;

Result<int> HttpServer::bind(const std::string& host, int port) {
    if (port == 0) {
        int bound = server_->bind_to_any_port(host);
        if (bound <= 0) return Error{"Could not listen on " + host + "."};
        return bound;
    }
    if (!server_->bind_to_port(host, port)) {
        return Error{"Could not listen on " + server_url(host, port) + " (in use?)."};
    }
    return port;
}

bool HttpServer::run() { return server_->listen_after_bind(); }

void HttpServer::stop() { server_->stop(); }

}  // namespace quillfen::server
