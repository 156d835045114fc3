#pragma once

// The server's settings: defaults, then the configuration file, then the
// command-line flags, each later one winning.

#include <optional>
#include <string>
#include <vector>

#include "api.hpp"
#include "mailer.hpp"
#include "result.hpp"

namespace quillfen::server {

struct Config {
    std::string host = "127.0.0.1";
    int port = 8787;
    std::string database;  // empty: the default SQLite file
    std::string mailer = "log";
    SmtpSettings smtp;     // url comes from `mailer`
    std::vector<std::string> allow_origins;  // besides pages://localhost
    Limits limits;
    // Take the client's address from the last X-Forwarded-For entry; only
    // behind a reverse proxy that sets it.
    bool trust_proxy = false;
    int threads = 16;
};

struct Flags {
    std::optional<std::string> config_file;
    std::optional<std::string> listen;
    std::optional<std::string> database;
    std::optional<std::string> mailer;
    std::vector<std::string> allow_origins;
    bool help = false;
};

// Accepts "--flag VALUE" and "--flag=VALUE".
Result<Flags> parse_flags(const std::vector<std::string>& args);

// "ADDRESS:PORT", the address an IPv4 address, a name, or an IPv6 address in
// brackets; port 0 asks for a free one.
Result<std::pair<std::string, int>> parse_listen(const std::string& text);

// The configuration file is one JSON object; see the README for its members.
Result<Config> apply_config_file(Config config, const std::string& text);
Result<Config> apply_flags(Config config, const Flags& flags);
// Checks what each source alone cannot: the mailer's settings, the origins.
Status check_config(const Config& config);

// sqlite: under $XDG_DATA_HOME/quillfen-server/, or ~/.local/share when unset.
std::string default_database(const char* xdg_data_home, const char* home);

extern const char* const kUsage;

}  // namespace quillfen::server
