/*
 * Starts one throwaway PostgreSQL cluster per test process, on first demand, and makes new
 * databases in it. shared runs start once under call_once and keeps its Status, so every later
 * caller gets the same pointer or the same error. start finds the binaries, makes a temporary
 * folder, and runs initdb and pg_ctl through run, switching to the user nobody when running as
 * root. The cluster listens only on a Unix socket in that folder, which uri points to. At static
 * destruction it is stopped and its folder removed.
 */
#include "pg_cluster.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include <pqxx/pqxx>

extern char** environ;

namespace quillfen::server::testing {

namespace fs = std::filesystem;

namespace {

// The newest PostgreSQL that Debian installed, or QUILLFEN_PG_BIN.
std::string find_bin() {
    // The environment variable is used as given, without checking that initdb is there.
    if (const char* bin = std::getenv("QUILLFEN_PG_BIN")) return bin;
    std::string best;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        auto candidate = entry.path() / "bin";
        // Of the version folders holding an initdb, the one whose path compares greatest as a
        // string wins.
        if (fs::exists(candidate / "initdb") && candidate.string() > best) best = candidate.string();
    }
    return best;
}

// Runs a program without a shell, its output appended to `log`; gives its
// exit status.
int run(std::vector<std::string> argv, const std::string& log) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output is appended to the log and standard error joins it; standard input is
    // /dev/null, so the program can't wait on input.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp looks args[0] up on PATH, so runuser resolves; the child inherits this
    // environment.
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return -1;
    // Gives -1 when spawning or waiting fails or the program died of a signal, else its exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_tail(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return "";
    std::string text;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
    // Keeps only the last 2000 bytes, the part of a log that shows why a step failed.
    return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

}  // namespace

Result<PgCluster*> PgCluster::shared() {
    static std::unique_ptr<PgCluster> cluster;
    static std::once_flag once;
    static Status started = success();
    // call_once runs start exactly once even with concurrent first callers, and later calls reuse
    // its stored result.
    std::call_once(once, [] {
        cluster.reset(new PgCluster());
        started = cluster->start();
    });
    if (!started) return started.error();
    return cluster.get();
}

Status PgCluster::start() {
    bin_ = find_bin();
    if (bin_.empty()) {
        return Error{"PostgreSQL is not installed (no /usr/lib/postgresql/*/bin/initdb); "
                     "scripts/install-deps --test installs it."};
    }
    char pattern[] = "/tmp/quillfen-pg-XXXXXX";
    if (!mkdtemp(pattern)) return Error{"Could not make a temporary folder for PostgreSQL."};
    folder_ = pattern;
    std::vector<std::string> as_user;
    // As root, the folder is handed to nobody and every command is prefixed with runuser, so the
    // cluster runs as that user.
    if (geteuid() == 0) {
        passwd* nobody = getpwnam("nobody");
        if (!nobody) return Error{"Running as root, but there is no user nobody to run PostgreSQL."};
        if (chown(folder_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
            return Error{"Could not hand " + folder_ + " to the user nobody."};
        }
        run_as_ = "nobody";
        as_user = {"runuser", "-u", "nobody", "--"};
    } else {
        passwd* me = getpwuid(geteuid());
        run_as_ = me ? me->pw_name : "";
    }
    // 0755 lets the cluster's user and clients reach the folder and the socket inside it.
    chmod(folder_.c_str(), 0755);
    const std::string log = folder_ + "/setup.log";
    const std::string data = folder_ + "/data";

    auto command = [&](std::vector<std::string> argv) {
        std::vector<std::string> full = as_user;
        full.insert(full.end(), argv.begin(), argv.end());
        return full;
    };
    // The log must be writable by the cluster's user too.
    int fd = open(log.c_str(), O_WRONLY | O_CREAT, 0666);
    if (fd >= 0) {
        fchmod(fd, 0666);
        close(fd);
    }
    // Trust authentication lets the uri connect with a user name and no password; --no-sync skips
    // flushing the new files.
    if (run(command({bin_ + "/initdb", "-D", data, "-U", "quillfen", "-A", "trust", "-E", "UTF8",
                     "--locale=C", "--no-sync"}),
            log) != 0) {
        return Error{"initdb failed:\n" + read_tail(log)};
    }
    // An empty listen_addresses means no TCP; only the socket in the folder is served. Turning off
    // fsync, synchronous commit and full-page writes trades durability for speed in a cluster that
    // is thrown away. max_connections=200 leaves room for many concurrent test connections.
    const std::string options = "-c listen_addresses='' -c unix_socket_directories='" + folder_ +
                                "' -c fsync=off -c synchronous_commit=off "
                                "-c full_page_writes=off -c max_connections=200";
    // -w with -t 60 makes pg_ctl return only once the server accepts connections, or fail after 60
    // s.
    if (run(command({bin_ + "/pg_ctl", "-D", data, "-l", folder_ + "/server.log", "-w", "-t",
                     "60", "-o", options, "start"}),
            log) != 0) {
        return Error{"pg_ctl start failed:\n" + read_tail(log) + read_tail(folder_ + "/server.log")};
    }
    running_ = true;
    return success();
}

// Nothing was made if start failed before mkdtemp; the cluster is stopped only if it started, with
// its output discarded.
PgCluster::~PgCluster() {
    if (folder_.empty()) return;
    if (running_) {
        std::vector<std::string> argv;
        if (run_as_ == "nobody" && geteuid() == 0) argv = {"runuser", "-u", "nobody", "--"};
        argv.insert(argv.end(),
                    {bin_ + "/pg_ctl", "-D", folder_ + "/data", "-m", "fast", "-w", "stop"});
        run(argv, "/dev/null");
    }
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

std::string PgCluster::uri(const std::string& database) const {
    return "postgresql:///" + database + "?host=" + folder_ + "&user=quillfen";
}

Result<std::string> PgCluster::create_database() {
    // The process id and a counter make the name unique within this cluster.
    std::string name = "quillfen_" + std::to_string(getpid()) + "_" + std::to_string(++next_database_);
    try {
        pqxx::connection admin(uri("postgres"));
        pqxx::nontransaction tx(admin);
        // CREATE DATABASE takes no parameters; the name is ours, made above.
        tx.exec0("CREATE DATABASE " + tx.quote_name(name));
    } catch (const std::exception& e) {
        return Error{std::string("Could not create a database: ") + e.what()};
    }
    return uri(name);
}

}  // namespace quillfen::server::testing
