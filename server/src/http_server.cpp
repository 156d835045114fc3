#include "http_server.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include <httplib.h>
#include <sys/socket.h>

#include "rules.hpp"

namespace quillfen::server {

namespace {

constexpr const char* kJson = "application/json";

constexpr std::size_t kExtraThreads = 2048;

// The connections' threads. cpp-httplib gives each connection one thread
// until it closes, so a fixed pool is used up by as many clients that
// connect and say nothing, or send their body a byte at a time, and then
// nobody else is answered, /api/health included. Here `base` threads always
// wait; while jobs outnumber the waiting threads more start, up to `most`,
// and those leave again after a while with nothing to do.
class ConnectionThreads final : public httplib::TaskQueue {
public:
    ConnectionThreads(std::size_t base, std::size_t most) : most_(most) {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < base; ++i) start(true);
    }

    void enqueue(std::function<void()> job) override {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        if (jobs_.size() > waiting_ && threads_ < most_) start(false);
        work_.notify_one();
    }

    // Finishes every job taken so far, then returns.
    void shutdown() override {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        work_.notify_all();
        gone_.wait(lock, [&] { return threads_ == 0; });
    }

private:
    // Called with the mutex held. A thread that cannot start leaves its job
    // queued for the others.
    void start(bool stays) {
        try {
            std::thread([this, stays] { run(stays); }).detach();
            ++threads_;
        } catch (const std::system_error&) {
        }
    }

    void run(bool stays) {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++waiting_;
            auto ready = [&] { return stopping_ || !jobs_.empty(); };
            bool woken = stays ? (work_.wait(lock, ready), true)
                               : work_.wait_for(lock, std::chrono::seconds(10), ready);
            --waiting_;
            if (jobs_.empty()) {
                if (stopping_ || !woken) break;
                continue;
            }
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
        --threads_;
        gone_.notify_all();
    }

    const std::size_t most_;
    std::mutex mutex_;
    std::condition_variable work_, gone_;
    std::deque<std::function<void()>> jobs_;
    std::size_t threads_ = 0, waiting_ = 0;
    bool stopping_ = false;
};

std::string status_sentence(int status) {
    switch (status) {
        case 408: return "The request took too long to arrive.";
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
    svr.new_task_queue = [threads] {
        return new ConnectionThreads(static_cast<std::size_t>(threads),
                                     static_cast<std::size_t>(threads) + kExtraThreads);
    };
    // The endpoints refuse a body over kMaxBodyBytes themselves, after
    // reading it (see below); past this, cpp-httplib refuses without reading.
    svr.set_payload_max_length(4 * kMaxBodyBytes);
    svr.set_read_timeout(30);
    // One request per connection. A refused body (late, cut short) leaves
    // unread bytes behind that must not be read as the next request, and a
    // connection kept open for a next request holds a thread: the reverse
    // proxy in front keeps the clients' connections alive instead.
    svr.set_keep_alive_max_count(1);
    svr.set_write_timeout(30);

    auto origins = std::make_shared<const std::vector<std::string>>(settings.allow_origins);
    const bool trust_proxy = settings.trust_proxy;

    const auto body_time = std::chrono::seconds(settings.body_seconds);
    auto endpoint = [&api, origins, trust_proxy, body_time](const httplib::Request& req,
                                                            httplib::Response& res,
                                                            const httplib::ContentReader& read) {
        try {
            // The body is read here rather than before the handler, so a
            // client that sends it slower than it should is cut off.
            const auto deadline = std::chrono::steady_clock::now() + body_time;
            std::string body;
            bool late = false, too_big = false;
            bool whole = read([&](const char* data, std::size_t length) {
                if (std::chrono::steady_clock::now() > deadline) {
                    late = true;
                    return false;
                }
                // Read on without keeping it, so the client is still
                // listening when the refusal comes.
                if (too_big || body.size() + length > kMaxBodyBytes) {
                    too_big = true;
                    std::string().swap(body);
                    return true;
                }
                body.append(data, length);
                return true;
            });
            const bool oversized =
                too_big || req.get_header_value<std::uint64_t>("Content-Length") > kMaxBodyBytes;
            int refusal = late ? 408 : 400;
            if (!late && oversized) {
                refusal = 413;
                whole = false;
            }
            if (!whole) {
                res.status = refusal;
                res.set_content(error_json(status_sentence(res.status)), kJson);
                add_cors(req, res, *origins);
                return;
            }
            ApiRequest request{std::move(body), req.get_header_value("Authorization"),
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
        svr.Post(path, httplib::Server::HandlerWithContentReader(endpoint));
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
    // cpp-httplib listens with a queue of 5 waiting connections; past that
    // the kernel drops new ones for a second or more while the accepting
    // thread waits for a processor. The socket is kept here to lengthen it.
    server_->set_socket_options([this](int socket) {
        // cpp-httplib's own options, which let a restart bind at once while
        // the last run's connections linger.
        int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        setsockopt(socket, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
        listening_socket_ = socket;
    });
    auto bound = bind_socket(host, port);
    if (bound && listening_socket_ >= 0) ::listen(listening_socket_, SOMAXCONN);
    return bound;
}

Result<int> HttpServer::bind_socket(const std::string& host, int port) {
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
