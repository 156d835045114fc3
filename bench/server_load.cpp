// Load benchmark of quillfen-server: 50 devices (25 accounts with two devices
// each) send 2,000 changes each in one request, 200 of them to records both
// devices of the account change, then every device pulls everything until
// `more` is false. Runs against SQLite and against PostgreSQL, and on
// PostgreSQL once more through two server processes on one database, which
// must end with the same records as one process.
//
// Prints changes taken in per second, request times (median and 99th
// percentile) and the processor time a 2,000-change request costs the server
// and PostgreSQL: on a machine that others load too, that figure holds still
// while the request times do not. Goals on a 2-core machine: 20,000 changes per second taken in
// on SQLite, and a 2,000-change request answered within 250 ms at the 99th
// percentile.
//
// Usage: server_load [PATH-TO-quillfen-server]  (default: beside this program)

#include <httplib.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <nlohmann/json.hpp>

#include "pg_cluster.hpp"
#include "server_process.hpp"
#include "storage.hpp"

using namespace quillfen::server;
using namespace quillfen::server::testing;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// Twenty-five accounts times two devices times 2,000 changes gives 100,000 changes per run; print
// divides by these same constants.
constexpr int kAccounts = 25;
constexpr int kDevicesPerAccount = 2;
constexpr int kChangesPerDevice = 2000;
// The first kShared indices of each push use the ids "shared-0" to "shared-199", identical for
// both devices of an account, so every account has 200 records that both of its devices change.
constexpr int kShared = 200;  // records both devices of an account change
constexpr int kClientThreads = 4;

// sign_up, sign_in and holdings all find an account by this address, so all three must build it
// the same way.
std::string email_of(int account) { return "bench" + std::to_string(account) + "@example.com"; }

// The same bodies every run, so two runs must end with the same records.
std::string push_body(int account, int device) {
    // Changes are built in index order; unshared ids are unique per account, device and index,
    // e.g. "a3-d1-e500" for account 3, device 1, index 500.
    json changes = json::array();
    for (int i = 0; i < kChangesPerDevice; ++i) {
        bool shared = i < kShared;
        std::string id = shared ? "shared-" + std::to_string(i)
                                : "a" + std::to_string(account) + "-d" + std::to_string(device) +
                                      "-e" + std::to_string(i);
        // Which device wins a shared record depends on the record, not on
        // the order the requests arrive in.
        int ms = shared ? ((i + device) % 2) * 500 + device : 0;
        // For shared record 0, device 0 gets .000 and device 1 gets .501; for record 1, device 0
        // gets .500 and device 1 gets .001. The later stamp therefore alternates between the
        // devices from record to record, and the +device term keeps the two stamps of a record
        // from ever being equal.
        char at[32];
        std::snprintf(at, sizeof at, "2026-04-%02dT10:00:00.%03dZ", 1 + i % 28, ms);
        const std::string stamp = at;
        json data = {{"id", id},           {"bookId", "book-personal"},
                     {"date", "2026-04-" + std::to_string(10 + i % 18)},
                     {"type", i % 3 == 0 ? "in" : "out"},
                     {"amount", 100 + i * 7},
                     {"note", "Bench entry " + std::to_string(i) + " from device " + std::to_string(device)},
                     {"category", "Food"},
                     {"partyId", ""},
                     {"updatedAt", stamp}};
        // Deletions fall only on unshared indices ending in 49 or 99, that is 249, 299, … 1999: 36
        // per device, each sent with null data.
        bool deleted = !shared && i % 50 == 49;
        changes.push_back({{"key", "entries:" + id}, {"store", "entries"}, {"id", id},
                           {"updatedAt", stamp}, {"deleted", deleted},
                           {"data", deleted ? json(nullptr) : data}});
    }
    // run builds each body once, before any timing starts, so serialising it stays out of the
    // measured request times.
    return json{{"cursor", 0}, {"changes", changes}}.dump();
}

// Nearest-rank percentile on a sorted copy: for 50 push times, p = 0.99 gives ceil(49.5) − 1 =
// index 49, the slowest, and p = 0.5 gives ceil(25) − 1 = index 24; empty input reports 0 instead
// of indexing.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    std::size_t index = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size()))) - 1;
    return values[std::min(index, values.size() - 1)];
}

// Processor time (user and system) of one process so far, in milliseconds.
double cpu_ms(pid_t pid) {
    // If the file cannot be read, text stays empty, rfind finds no bracket and the result is 0.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Fields after the command name, which is in brackets and may hold blanks.
    auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    // close + 2 skips the bracket and the blank after it, so the stream starts at field 3, the
    // state; the loop counts from 3 to stay in step with the stat field numbers.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; fields >> field; ++i) {
        // Fields 14 and 15 are user and system time in clock ticks; at 100 ticks per second, 250
        // ticks become 2,500 ms.
        if (i == 14 || i == 15) ticks += std::stod(field);
        if (i == 15) break;
    }
    return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Parses the same way as cpu_ms but stops at field 4, the parent pid, right after the state; 0
// when the file cannot be read.
pid_t parent_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string state;
    pid_t parent = 0;
    fields >> state >> parent;
    return parent;
}

// Processor time of the PostgreSQL cluster's processes (the postmaster's
// children, the servers' connections among them) so far.
double cluster_cpu_ms(const std::string& folder) {
    // The first value in postmaster.pid is the postmaster's pid; without it the cluster counts as
    // 0 ms, and print then leaves the PostgreSQL figure out.
    std::ifstream pid_file(folder + "/data/postmaster.pid");
    pid_t postmaster = 0;
    if (!(pid_file >> postmaster)) return 0;
    double total = 0;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            // Names in /proc that are not numbers become 0 and are skipped; only direct children
            // of the postmaster that exist at the moment of a reading are summed, so a process
            // counts only in the readings where it is present.
            pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
            if (pid > 0 && parent_of(pid) == postmaster) total += cpu_ms(pid);
        }
        closedir(proc);
    }
    return total;
}

// One client: its account and device numbers, the port of the server it talks to, the bearer token
// from sign-up or sign-in, and its prebuilt push body.
struct Device {
    int account, device, port;
    std::string token, body;
};

// Totals of one run: wall time of each phase, processor time of the servers and of PostgreSQL
// during the pushes only, every request's duration, changes pulled, and failures of every phase
// including sign-up and sign-in.
struct Figures {
    double push_seconds = 0, pull_seconds = 0;
    double server_cpu_ms = 0, database_cpu_ms = 0;  // during the pushes
    std::vector<double> push_ms, pull_ms;
    std::size_t pulled = 0;
    int failures = 0;
};

// Registers the account, then uses server.wait_for to get a line for this address, with its dots
// escaped so they match literally, and sends the six captured digits to /api/verify; returns the
// token, or "" after counting a failure.
std::string sign_up(ServerProcess& server, int port, const std::string& email, int& failures) {
    httplib::Client client("127.0.0.1", port);
    client.Post("/api/register", json{{"email", email}, {"password", "bench password"}}.dump(),
                "application/json");
    auto mail = server.wait_for(false, std::regex("^mail to=" + std::regex_replace(email, std::regex(R"(\.)"), R"(\.)") +
                                                  R"( purpose=verify code=(\d{6})$)"));
    if (!mail) {
        ++failures;
        return "";
    }
    auto reply = client.Post("/api/verify", json{{"email", email}, {"code", (*mail)[1].str()}}.dump(),
                             "application/json");
    if (!reply || reply->status != 200) {
        ++failures;
        return "";
    }
    // A 200 reply without a "token" field also gives "".
    return json::parse(reply->body).value("token", "");
}

// Logs in with the password that sign_up registered, so device 0 of the account must already be
// signed up.
std::string sign_in(int port, const std::string& email, int& failures) {
    httplib::Client client("127.0.0.1", port);
    auto reply = client.Post("/api/login", json{{"email", email}, {"password", "bench password"}}.dump(),
                             "application/json");
    if (!reply || reply->status != 200) {
        ++failures;
        return "";
    }
    return json::parse(reply->body).value("token", "");
}

// Runs `work` for every device on kClientThreads threads; gives the wall time.
template <class F>
double on_threads(std::vector<Device>& devices, F work) {
    // Each thread takes the next unclaimed index from the shared counter until the counter passes
    // the end, so every device is worked on exactly once and a slow device holds back only the
    // thread running it.
    std::atomic<std::size_t> next{0};
    auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < kClientThreads; ++t) {
        threads.emplace_back([&] {
            for (std::size_t i = next++; i < devices.size(); i = next++) work(devices[i]);
        });
    }
    for (auto& t : threads) t.join();
    // Wall time runs from before the first thread starts until the last one joins.
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Signs every device in, times all pushes, then all pulls; an empty cluster_folder means no
// PostgreSQL time is measured.
Figures run(std::vector<ServerProcess*> servers, std::vector<int> ports,
            const std::string& cluster_folder = "") {
    Figures f;
    std::vector<Device> devices;
    for (int a = 0; a < kAccounts; ++a) {
        for (int d = 0; d < kDevicesPerAccount; ++d) {
            // Devices are dealt over the ports by index: with two ports, device 0 of account a
            // (index 2a) goes to the first server and device 1 to the second, so an account's two
            // devices always push through different processes.
            int which = (a * kDevicesPerAccount + d) % static_cast<int>(ports.size());
            devices.push_back(Device{a, d, ports[which], "", push_body(a, d)});
        }
    }
    // Runs one device at a time in index order, so device 0 of each account has signed up before
    // device 1 signs in; sign_up watches the server chosen by the same index rule as the device's
    // port.
    for (auto& dev : devices) {
        int which = static_cast<int>(&dev - devices.data()) % static_cast<int>(ports.size());
        dev.token = dev.device == 0 ? sign_up(*servers[which], dev.port, email_of(dev.account), f.failures)
                                    : sign_in(dev.port, email_of(dev.account), f.failures);
    }

    auto servers_cpu_ms = [&] {
        double total = 0;
        for (auto* server : servers) total += cpu_ms(server->pid());
        return total;
    };
    // The readings come after sign-in, so the processor time of sign-ups and logins stays out of
    // the per-request figure.
    const double server_before = servers_cpu_ms();
    const double database_before = cluster_folder.empty() ? 0 : cluster_cpu_ms(cluster_folder);
    // Guards the Figures fields that the client threads share, in both phases.
    std::mutex mutex;
    f.push_seconds = on_threads(devices, [&](Device& dev) {
        httplib::Client client("127.0.0.1", dev.port);
        // Allows 120 s per reply, far above the request times being measured.
        client.set_read_timeout(120);
        auto start = Clock::now();
        auto reply = client.Post("/api/sync", {{"Authorization", "Bearer " + dev.token}}, dev.body,
                                 "application/json");
        // The time is taken before the lock, so waiting on other threads does not count toward the
        // request.
        double ms = ms_since(start);
        std::lock_guard lock(mutex);
        f.push_ms.push_back(ms);
        if (!reply || reply->status != 200) ++f.failures;
    });

    f.server_cpu_ms = servers_cpu_ms() - server_before;
    if (!cluster_folder.empty()) f.database_cpu_ms = cluster_cpu_ms(cluster_folder) - database_before;

    // Pulls start only after every push has returned; each device starts at cursor 0 and asks for
    // at most 50 pages.
    f.pull_seconds = on_threads(devices, [&](Device& dev) {
        httplib::Client client("127.0.0.1", dev.port);
        client.set_read_timeout(120);
        std::int64_t cursor = 0;
        for (int page = 0; page < 50; ++page) {
            auto start = Clock::now();
            auto reply = client.Post("/api/sync", {{"Authorization", "Bearer " + dev.token}},
                                     json{{"cursor", cursor}, {"changes", json::array()}}.dump(),
                                     "application/json");
            double ms = ms_since(start);
            // The lock lasts to the end of the iteration, so it also covers the failure count and
            // the pulled total.
            std::lock_guard lock(mutex);
            f.pull_ms.push_back(ms);
            if (!reply || reply->status != 200) {
                ++f.failures;
                return;
            }
            json body = json::parse(reply->body);
            f.pulled += body["changes"].size();
            // Each request goes on from the cursor the previous reply gave; a device stops when
            // more is false or after 50 pages.
            cursor = body["cursor"];
            if (!body["more"].get<bool>()) return;
        }
    });
    return f;
}

void print(const std::string& title, const Figures& f) {
    // 25 × 2 × 2,000 = 100,000 changes, all sent in the push phase; changes/s is this figure
    // divided by push_seconds.
    const double changes = kAccounts * kDevicesPerAccount * kChangesPerDevice;
    std::printf("%s\n", title.c_str());
    std::printf("  push: %.0f changes in %.2f s = %.0f changes/s; a 2,000-change request: median %.0f ms, p99 %.0f ms\n",
                changes, f.push_seconds, changes / f.push_seconds, percentile(f.push_ms, 0.5),
                percentile(f.push_ms, 0.99));
    // Per-request processor time is the phase's total divided by the 50 push requests, e.g. 5,000
    // ms of server time gives 100 ms.
    const double requests = kAccounts * kDevicesPerAccount;
    std::printf("  processor time of a 2,000-change request: %.0f ms in quillfen-server",
                f.server_cpu_ms / requests);
    // Left out when no cluster was measured, since database_cpu_ms then stays 0.
    if (f.database_cpu_ms > 0) std::printf(" + %.0f ms in PostgreSQL", f.database_cpu_ms / requests);
    std::printf("\n");
    std::printf("  pull: %zu changes in %zu requests, %.2f s = %.0f changes/s; a request: median %.0f ms, p99 %.0f ms\n",
                f.pulled, f.pull_ms.size(), f.pull_seconds, static_cast<double>(f.pulled) / f.pull_seconds,
                percentile(f.pull_ms, 0.5), percentile(f.pull_ms, 0.99));
    if (f.failures) std::printf("  FAILED REQUESTS: %d\n", f.failures);
}

// Every account's records, as (key -> updatedAt, deleted, data), by address.
std::map<std::string, std::map<std::string, std::string>> holdings(const std::string& url) {
    std::map<std::string, std::map<std::string, std::string>> out;
    auto storage = open_storage(url);
    if (!storage) return out;
    for (int a = 0; a < kAccounts; ++a) {
        auto user = (*storage)->find_user(email_of(a));
        if (!user || !*user) continue;
        auto records = (*storage)->records((*user)->id);
        if (!records) continue;
        for (const auto& r : *records) {
            out[email_of(a)][r.store + ":" + r.id] = r.updated_at + (r.deleted ? " deleted " : " ") + r.data;
        }
    }
    return out;
}

// Owns the processes of one configuration; raw and ports line up with processes index by index and
// are what run takes.
struct Started {
    std::vector<std::unique_ptr<ServerProcess>> processes;
    std::vector<ServerProcess*> raw;
    std::vector<int> ports;
};

bool start(Started& s, const std::string& binary, const std::string& config, const std::string& url, int count) {
    for (int i = 0; i < count; ++i) {
        s.processes.push_back(std::make_unique<ServerProcess>(
            std::vector<std::string>{"--config", config, "--listen", "127.0.0.1:0", "--database", url}, binary));
        int port = s.processes.back()->port();
        if (port <= 0) {
            std::fprintf(stderr, "the server did not start:\n%s", s.processes.back()->all_stderr().c_str());
            return false;
        }
        s.raw.push_back(s.processes.back().get());
        s.ports.push_back(port);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // With no argument, the server is looked for in the folder of this program's own executable,
    // found through /proc/self/exe.
    std::string binary = argc > 1 ? argv[1]
                                  : (std::filesystem::read_symlink("/proc/self/exe").parent_path() /
                                     "quillfen-server").string();
    // mkdtemp replaces the X's in place, so the array holds the created folder's name afterwards.
    char folder_pattern[] = "/tmp/quillfen-bench-XXXXXX";
    if (!mkdtemp(folder_pattern)) return 1;
    const std::string folder = folder_pattern;
    const std::string config = folder + "/server.json";
    // The benchmark signs 50 devices in from one address within a minute.
    std::ofstream(config) << R"({"rateLimits": {"perAddress": 1000, "perIp": 100000}})";

    std::printf("quillfen-server load: %d devices (%d accounts x %d), %d changes each, %d client threads\n",
                kAccounts * kDevicesPerAccount, kAccounts, kDevicesPerAccount, kChangesPerDevice,
                kClientThreads);
    int failures = 0;
    {
        // Each configuration's Started is destroyed at the end of its block, before the next
        // configuration starts.
        Started s;
        if (!start(s, binary, config, "sqlite:" + folder + "/bench.sqlite", 1)) return 1;
        Figures f = run(s.raw, s.ports);
        print("SQLite, one process", f);
        failures += f.failures;
    }
    // The SQLite run needs no cluster, so it comes first; if PostgreSQL then fails to start, the
    // program returns 1.
    auto cluster = PgCluster::shared();
    if (!cluster) {
        std::fprintf(stderr, "PostgreSQL could not start: %s\n", cluster.error().message.c_str());
        return 1;
    }
    // One fresh database is served by one process and the other by two, so the final check
    // compares the same pushes applied both ways.
    auto one = (*cluster)->create_database();
    auto two = (*cluster)->create_database();
    if (!one || !two) return 1;
    {
        Started s;
        if (!start(s, binary, config, *one, 1)) return 1;
        Figures f = run(s.raw, s.ports, (*cluster)->folder());
        print("PostgreSQL, one process", f);
        failures += f.failures;
    }
    {
        Started s;
        if (!start(s, binary, config, *two, 2)) return 1;
        Figures f = run(s.raw, s.ports, (*cluster)->folder());
        print("PostgreSQL, two processes on one database", f);
        failures += f.failures;
    }
    // Read back after all runs; the SQLite database takes no part in the comparison.
    auto held_one = holdings(*one);
    auto held_two = holdings(*two);
    std::size_t records = 0;
    for (const auto& [email, held] : held_one) records += held.size();
    // The two stores must match key for key and hold all 25 accounts; a store that cannot be
    // opened, or one that is read only in part, fails the check.
    const bool same = held_one == held_two && held_one.size() == kAccounts;
    std::printf("two processes hold the same records as one: %s (%zu records in %zu accounts)\n",
                same ? "yes" : "NO", records, held_one.size());
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    // The exit status is 0 only when no request failed in any run and the two stores match.
    return failures == 0 && same ? 0 : 1;
}
