/*
 * Builds the server's Config from three sources. parse_flags reads the command line into Flags,
 * apply_config_file overlays a JSON settings object, and apply_flags overlays the flags. Both
 * apply steps take a Config by value and return the changed copy or an error, so they chain, and
 * check_config then validates the combined result. Most settings replace what came before, but
 * flag origins are appended to whatever the config holds.
 */
#include "config.hpp"

#include <charconv>

#include <nlohmann/json.hpp>

#include "rules.hpp"

namespace quillfen::server {

using nlohmann::json;

const char* const kUsage =
    "Usage: quillfen-server [--config FILE] [--listen ADDRESS:PORT] [--database URL]\n"
    "                       [--mailer log|smtp://HOST:PORT] [--allow-origin ORIGIN]...\n"
    "  --listen        default 127.0.0.1:8787; port 0 picks a free port\n"
    "  --database      sqlite:PATH or postgresql://...; default a SQLite file under\n"
    "                  $XDG_DATA_HOME/quillfen-server/\n"
    "  --mailer        log (codes to standard output, the default) or an SMTP relay\n"
    "  --allow-origin  another origin allowed to call the API (repeatable)\n";

Result<Flags> parse_flags(const std::vector<std::string>& args) {
    Flags flags;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        // Only arguments starting with -- may carry =value, split at the first =, so
        // --listen=[::1]:80 keeps its colons in the value, while -h=x stays an unknown name.
        if (auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        // Help is recorded but parsing goes on, so a later bad option still returns an error.
        if (name == "--help" || name == "-h") {
            flags.help = true;
            continue;
        }
        const bool known = name == "--config" || name == "--listen" || name == "--database" ||
                           name == "--mailer" || name == "--allow-origin";
        if (!known) return Error{"Unknown option " + name + "."};
        if (!value) {
            if (i + 1 >= args.size()) return Error{"The option " + name + " needs a value."};
            // The next argument is taken whatever it looks like: --listen --mailer makes --mailer
            // the listen value.
            value = args[++i];
        }
        // Repeating a flag keeps the last value, except --allow-origin, which collects all of
        // them.
        if (name == "--config") flags.config_file = *value;
        if (name == "--listen") flags.listen = *value;
        if (name == "--database") flags.database = *value;
        if (name == "--mailer") flags.mailer = *value;
        if (name == "--allow-origin") flags.allow_origins.push_back(*value);
    }
    return flags;
}

Result<std::pair<std::string, int>> parse_listen(const std::string& text) {
    // Split at the last colon so an IPv6 host keeps its own: [::1]:8787 gives host [::1],
    // unwrapped to ::1, and port 8787; a colon at 0 means an empty host.
    auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        return Error{"Listen on ADDRESS:PORT, for example 127.0.0.1:8787."};
    }
    std::string host = text.substr(0, colon);
    if (host.front() == '[') {
        // At least one character must sit between the brackets, so [] is refused.
        if (host.back() != ']' || host.size() < 3) return Error{"An IPv6 address goes in brackets."};
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string::npos) {
        return Error{"An IPv6 address goes in brackets, for example [::1]:8787."};
    }
    std::string port_text = text.substr(colon + 1);
    int port = -1;
    // from_chars takes no '+' or spaces, a negative number fails the range check, the end check
    // refuses trailing text such as 80x, and an empty port fails with an error code.
    auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    if (ec != std::errc() || end != port_text.data() + port_text.size() || port < 0 ||
        port > 65535) {
        return Error{"The port must be a number from 0 to 65535."};
    }
    return std::pair{host, port};
}

namespace {

Status set_listen(Config& config, const std::string& text) {
    auto listen = parse_listen(text);
    if (!listen) return listen.error();
    config.host = listen->first;
    config.port = listen->second;
    return success();
}

// Accepts any JSON integer of 0 or more; callers add their own bounds, as threads does.
Result<std::int64_t> positive(const json& value, const char* what) {
    if (!value.is_number_integer() || value.get<std::int64_t>() < 0) {
        return Error{std::string(what) + " must be a whole number, 0 or more."};
    }
    return value.get<std::int64_t>();
}

}  // namespace

Result<Config> apply_config_file(Config config, const std::string& text) {
    json file = json::parse(text, nullptr, false);
    if (file.is_discarded() || !file.is_object()) {
        return Error{"The configuration file must be one JSON object."};
    }
    try {
        for (const auto& [key, value] : file.items()) {
            // A get<> of the wrong JSON type throws json::exception, caught below as one
            // wrong-type error; the first bad or unknown key ends the read.
            if (key == "listen") {
                if (auto s = set_listen(config, value.get<std::string>()); !s) return s.error();
            } else if (key == "database") {
                config.database = value.get<std::string>();
            } else if (key == "mailer") {
                config.mailer = value.get<std::string>();
            } else if (key == "smtp") {
                // value() keeps the current setting for a missing key; an smtp that is not an
                // object throws and is caught below.
                config.smtp.user = value.value("user", config.smtp.user);
                config.smtp.password = value.value("password", config.smtp.password);
                config.smtp.from = value.value("from", config.smtp.from);
            } else if (key == "allowOrigins") {
                // Replaces the origin list, unlike the flags, which append.
                config.allow_origins = value.get<std::vector<std::string>>();
            } else if (key == "rateLimits") {
                for (const auto& [name, limit] : value.items()) {
                    auto n = positive(limit, ("rateLimits." + name).c_str());
                    if (!n) return n.error();
                    if (name == "perAddress") {
                        // A 0 passes here, and the API's limit() treats a max of 0 as no limit at
                        // all.
                        config.limits.per_address = *n;
                    } else if (name == "perIp") {
                        config.limits.per_ip = *n;
                    } else if (name == "windowSeconds") {
                        config.limits.window_seconds = *n;
                    } else {
                        return Error{"Unknown setting rateLimits." + name + "."};
                    }
                }
            } else if (key == "trustProxy") {
                config.trust_proxy = value.get<bool>();
            } else if (key == "threads") {
                auto n = positive(value, "threads");
                if (!n) return n.error();
                // A threads value of 0 passes positive() but is refused here.
                if (*n < 1 || *n > 256) return Error{"threads must be from 1 to 256."};
                config.threads = static_cast<int>(*n);
            } else {
                return Error{"Unknown setting " + key + " in the configuration file."};
            }
        }
    } catch (const json::exception&) {
        return Error{"A setting in the configuration file has the wrong type."};
    }
    return config;
}

Result<Config> apply_flags(Config config, const Flags& flags) {
    if (flags.listen) {
        if (auto s = set_listen(config, *flags.listen); !s) return s.error();
    }
    if (flags.database) config.database = *flags.database;
    if (flags.mailer) config.mailer = *flags.mailer;
    for (const auto& origin : flags.allow_origins) config.allow_origins.push_back(origin);
    return config;
}

Status check_config(const Config& config) {
    for (const auto& origin : config.allow_origins) {
        if (!is_acceptable_origin_setting(origin)) {
            return Error{"The origin \"" + origin +
                         "\" cannot be allowed: name one scheme://host[:port], never * or null."};
        }
    }
    if (config.mailer != "log") {
        if (config.mailer.rfind("smtp://", 0) != 0 && config.mailer.rfind("smtps://", 0) != 0) {
            return Error{"The mailer must be log or smtp://HOST:PORT."};
        }
        if (!is_valid_email(config.smtp.from)) {
            return Error{"An SMTP mailer needs smtp.from, the sender's address, in the configuration file."};
        }
    }
    return success();
}

std::string default_database(const char* xdg_data_home, const char* home) {
    std::string base;
    // Only an absolute XDG_DATA_HOME counts, as the XDG rules require; otherwise HOME/.local/share
    // is used, or ./.local/share with no HOME, giving
    // sqlite:./.local/share/quillfen-server/quillfen.sqlite when both are unset.
    if (xdg_data_home != nullptr && xdg_data_home[0] == '/') {
        base = xdg_data_home;
    } else {
        base = std::string(home != nullptr ? home : ".") + "/.local/share";
    }
    return "sqlite:" + base + "/quillfen-server/quillfen.sqlite";
}

}  // namespace quillfen::server
