#pragma once

// The HTTP edge: routes, cross-origin headers, the body size limit and the
// request log, over cpp-httplib. Every handler hands its request to the Api
// and writes back what it gives.

#include <memory>
#include <string>
#include <vector>

#include "api.hpp"
#include "log.hpp"
#include "result.hpp"

namespace httplib {
class Server;
}

namespace quillfen::server {

struct HttpSettings {
    std::vector<std::string> allow_origins;
    bool trust_proxy = false;
    // Threads that always wait for connections; more start while every one
    // is busy (a client slow to send holds one), up to threads + 2,048.
    int threads = 16;
    // A request body must have arrived this long after its headers.
    int body_seconds = 120;
};

class HttpServer {
public:
    HttpServer(Api& api, HttpSettings settings, Log& log);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds the socket and gives the real port (port 0 picks a free one).
    Result<int> bind(const std::string& host, int port);
    // Serves until stop(); the requests under way are finished first.
    bool run();
    void stop();

private:
    Result<int> bind_socket(const std::string& host, int port);

    std::unique_ptr<httplib::Server> server_;
    int listening_socket_ = -1;
};

// "http://127.0.0.1:8787", IPv6 addresses in brackets.
std::string server_url(const std::string& host, int port);

}  // namespace quillfen::server
