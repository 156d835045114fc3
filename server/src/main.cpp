// quillfen-server: the account server. Reads its settings, opens the
// database, and serves the API until SIGTERM or SIGINT.

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include <pthread.h>
#include <sys/resource.h>

#include "api.hpp"
#include "config.hpp"
#include "http_server.hpp"
#include "log.hpp"
#include "mailer.hpp"
#include "secrets.hpp"
#include "storage.hpp"

using namespace quillfen::server;

namespace {

// Flags are parsed first because they may name the configuration file. The built-in defaults are
// then overlaid by that file and then by the flags, and the merged result is checked last, after
// the default database has been filled in.
Result<Config> load_config(int argc, char** argv) {
    auto flags = parse_flags(std::vector<std::string>(argv + 1, argv + argc));
    if (!flags) return flags.error();
    if (flags->help) {
        std::cout << kUsage;
        // --help prints the usage and ends the process with status 0 before any file is read.
        std::exit(0);
    }
    Config config;
    if (flags->config_file) {
        std::ifstream in(*flags->config_file);
        if (!in) return Error{"Could not read the configuration file " + *flags->config_file + "."};
        std::stringstream text;
        text << in.rdbuf();
        auto read = apply_config_file(config, text.str());
        if (!read) return Error{*flags->config_file + ": " + read.error().message};
        config = *read;
    }
    auto merged = apply_flags(config, *flags);
    if (!merged) return merged.error();
    if (merged->database.empty()) {
        merged->database = default_database(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
        std::error_code ignored;
        std::filesystem::create_directories(
            std::filesystem::path(merged->database.substr(7)).parent_path(), ignored);
    }
    if (auto checked = check_config(*merged); !checked) return checked.error();
    return merged;
}

}  // namespace

// Exits with 2 when the settings cannot be loaded, with 1 when a later start-up step fails, and
// otherwise with 0 or 1 depending on whether run() reports a clean stop.
int main(int argc, char** argv) {
    Log log(std::cerr);
    auto config = load_config(argc, argv);
    if (!config) {
        std::cerr << "quillfen-server: " << config.error().message << "\n" << kUsage;
        return 2;
    }
    if (!start_secrets()) {
        log.line("quillfen-server: libsodium could not start.");
        return 1;
    }

    // Signals are taken by one thread of ours, not by whichever request
    // thread they happen to hit: blocked here, before any thread starts.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    // Threads started after this inherit the mask, so SIGTERM and SIGINT stay pending until the
    // sigwait below takes them. Ignoring SIGPIPE makes a write to a connection the client has
    // closed fail with an error instead of ending the process.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    // Each client's connection is a descriptor; the usual soft limit of 1,024
    // would refuse clients long before the threads run out.
    rlimit files{};
    // The soft limit is raised to the hard limit; if either call fails, the server runs with the
    // limit it already had.
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    auto storage = open_storage(config->database);
    if (!storage) {
        log.line("quillfen-server: " + storage.error().message);
        return 1;
    }
    std::unique_ptr<Mailer> mailer;
    if (config->mailer == "log") {
        mailer = std::make_unique<LogMailer>(std::cout);
    } else {
        SmtpSettings smtp = config->smtp;
        smtp.url = config->mailer;
        mailer = std::make_unique<SmtpMailer>(smtp);
    }
    Api api(**storage, *mailer, config->limits,
            [] { return static_cast<std::int64_t>(std::time(nullptr)); }, log);
    HttpServer server(api, HttpSettings{config->allow_origins, config->trust_proxy, config->threads},
                      log);
    // Binding before the signal thread starts and before the first log line lets a requested port
    // of 0 be logged as the port actually chosen.
    auto port = server.bind(config->host, config->port);
    if (!port) {
        log.line("quillfen-server: " + port.error().message);
        return 1;
    }

    std::thread([&server, &log, stop_signals] {
        int signal = 0;
        sigwait(&stop_signals, &signal);
        log.line(std::string("stopping on ") + (signal == SIGTERM ? "SIGTERM" : "SIGINT") +
                 ", finishing the requests under way");
        // stop() makes the blocking run() in the main thread return.
        server.stop();
    }).detach();

    log.line("database " + std::string(config->database.rfind("sqlite:", 0) == 0 ? "sqlite" : "postgresql") +
             ", mailer " + (config->mailer == "log" ? "log" : "smtp"));
    log.line("listening on " + server_url(config->host, *port));
    bool clean = server.run();
    log.line("stopped");
    return clean ? 0 : 1;
}
