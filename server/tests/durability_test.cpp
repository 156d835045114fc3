// What a device was told is stored stays stored: the server killed outright
// in the middle of a burst of syncs, and the server under hostile clients.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "engines.hpp"
#include "http_server.hpp"
#include "server_process.hpp"

namespace quillfen::server::testing {
namespace {

// Gives the variable's value only when atoi reads it as a positive number; unset, empty, zero,
// negative or non-numeric text all give the fallback, so zero trials can't be asked for this way.
int from_environment(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

// Turns a counter into a fixed-width millisecond time of day, so that comparing the strings orders
// them as the counters are ordered. For example, n = 3723004 gives hours 1, minutes 62 % 60 = 2,
// seconds 3723 % 60 = 3 and milliseconds 4, which is "T01:02:03.004Z". This ordering holds only
// for n below 86,400,000, where the hour field wraps.
std::string stamp(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "2026-05-01T%02d:%02d:%02d.%03dZ", n / 3600000 % 24,
                  n / 60000 % 60, n / 1000 % 60, n % 1000);
    return text;
}

// Builds one sync change for the entries store, carrying updatedAt both on the change and inside
// its data.
json entry(const std::string& id, const std::string& at) {
    return {{"store", "entries"},
            {"id", id},
            {"updatedAt", at},
            {"deleted", false},
            {"data", {{"id", id}, {"amount", 100}, {"updatedAt", at}}}};
}

// The newest updatedAt of every record that a 200 answered for, by account.
class Acknowledged {
 public:
    // Keeps, per id, the greatest stamp any answered batch carried, using string comparison, which
    // stamp's fixed width makes chronological. count_ grows by the whole batch, repeated shared
    // ids included, so it counts changes, not distinct records.
    void add(const std::string& account, const json& changes) {
        std::lock_guard lock(mutex_);
        auto& held = held_[account];
        for (const auto& c : changes) {
            std::string& at = held[c["id"].get<std::string>()];
            at = std::max(at, c["updatedAt"].get<std::string>());
        }
        count_ += changes.size();
    }
    // Returns a copy taken under the lock, so the caller can iterate while pushers still add.
    std::map<std::string, std::map<std::string, std::string>> held() {
        std::lock_guard lock(mutex_);
        return held_;
    }
    std::size_t count() {
        std::lock_guard lock(mutex_);
        return count_;
    }

 private:
    std::mutex mutex_;
    std::map<std::string, std::map<std::string, std::string>> held_;
    std::size_t count_ = 0;
};

// number goes into each record id, so devices never write one another's unshared ids.
struct Client {
    std::string account, token;
    int number = 0;
};

// Pushes batches until the server stops answering: new records, and a newer
// version of records every device of the account writes.
void push_until_refused(int port, Client& client, Acknowledged& acknowledged,
                        std::atomic<int>& clock, std::atomic<bool>& stop) {
    // Each batch holds 40 ids unique to this device and batch, plus the same 5 shared ids that
    // every device rewrites. Every change takes a fresh tick of the common clock, so the newest
    // write of a shared id carries the greatest stamp.
    for (int batch = 0; !stop; ++batch) {
        json changes = json::array();
        for (int i = 0; i < 40; ++i) {
            changes.push_back(entry("c" + std::to_string(client.number) + "-" +
                                        std::to_string(batch) + "-" + std::to_string(i),
                                    stamp(++clock)));
        }
        for (int i = 0; i < 5; ++i)
            changes.push_back(entry("shared-" + std::to_string(i), stamp(++clock)));
        auto reply = post_to(port, "/api/sync", json{{"cursor", 0}, {"changes", changes}}.dump(),
                             client.token);
        // post_to gives status 0 when no answer arrives, as after the kill. So only batches the
        // server answered 200 reach acknowledged, and the first refusal ends the loop.
        if (reply.status != 200) return;
        acknowledged.add(client.account, changes);
    }
}

class CrashTest : public ::testing::TestWithParam<std::string> {};

// Every trial kills the same database's server at a random moment. A final server must then hand
// each account every record that some 200 covered, at least as new as acknowledged.
TEST_P(CrashTest, EveryAnsweredChangeSurvivesSigkillDuringABurstOfSyncs) {
    const int trials = from_environment("QUILLFEN_SERVER_CRASH_TRIALS", 3);
    auto url = fresh_database(GetParam());
    ASSERT_TRUE(url) << url.error().message;
    // The default seed of 15 makes the sequence of kill delays repeatable between runs.
    std::mt19937 random(from_environment("QUILLFEN_SERVER_CRASH_SEED", 15));
    Acknowledged acknowledged;
    std::atomic<int> clock{0};
    // Two accounts with two devices each.
    std::vector<Client> clients;

    for (int trial = 0; trial < trials; ++trial) {
        // Each trial starts a new process on the same database, so later trials also depend on
        // earlier kills having left it usable.
        ServerProcess server({"--listen", "127.0.0.1:0", "--database", *url});
        int port = server.port();
        ASSERT_GT(port, 0) << server.all_stderr();
        // Accounts are made only in the first trial; later trials reuse the same tokens across
        // restarts.
        if (clients.empty()) {
            for (int a = 0; a < 2; ++a) {
                std::string email = "crash" + std::to_string(a) + "@example.com";
                std::string first = sign_up_by_log(server, port, email);
                auto second = post_to(port, "/api/login",
                                      json{{"email", email}, {"password", "correct horse"}}.dump());
                ASSERT_FALSE(first.empty()) << server.all_stderr();
                // Devices are numbered 0 to 3: account a gets 2a and 2a+1.
                clients.push_back(Client{email, first, a * 2});
                clients.push_back(Client{email, second.body.value("token", ""), a * 2 + 1});
            }
        }
        std::atomic<bool> stop{false};
        std::vector<std::thread> pushers;
        for (auto& client : clients) {
            // client is captured by reference, which holds because clients is not resized while
            // the threads run.
            pushers.emplace_back(
                [&, port] { push_until_refused(port, client, acknowledged, clock, stop); });
        }
        // Waits 200 to 799 ms, so the kill falls at a different point of the burst in each trial.
        std::this_thread::sleep_for(std::chrono::milliseconds(200 + random() % 600));
        // The kill comes before stop is set, so requests in flight are cut off mid-write; the
        // pushers then end on the refused replies, or on stop between batches.
        server.stop(SIGKILL);
        stop = true;
        for (auto& t : pushers) t.join();
    }
    ASSERT_GT(acknowledged.count(), 0u);

    // A new device of each account pulls everything from a restarted server.
    ServerProcess server({"--listen", "127.0.0.1:0", "--database", *url});
    int port = server.port();
    ASSERT_GT(port, 0) << server.all_stderr();
    std::size_t found = 0, acked_records = 0;
    for (const auto& [account, held] : acknowledged.held()) {
        auto login = post_to(port, "/api/login",
                             json{{"email", account}, {"password", "correct horse"}}.dump());
        std::string token = login.body.value("token", "");
        ASSERT_FALSE(token.empty()) << login.body;
        std::map<std::string, std::string> pulled;
        std::int64_t cursor = 0;
        // Pages through the cursor until more is false; the 1000-page cap bounds a server that
        // never says so.
        for (int page = 0; page < 1000; ++page) {
            auto reply =
                post_to(port, "/api/sync",
                        json{{"cursor", cursor}, {"changes", json::array()}}.dump(), token);
            ASSERT_EQ(reply.status, 200) << reply.body;
            for (const auto& c : reply.body["changes"]) {
                // emplace fails on an id already pulled, so a record repeated across pages is
                // reported.
                EXPECT_TRUE(pulled.emplace(c["id"], c["updatedAt"]).second) << "twice: " << c["id"];
            }
            cursor = reply.body["cursor"];
            if (!reply.body["more"].get<bool>()) break;
        }
        acked_records += held.size();
        for (const auto& [id, at] : held) {
            auto it = pulled.find(id);
            if (it == pulled.end()) {
                ADD_FAILURE() << account << " lost " << id;
                continue;
            }
            // The stored version may be newer than the acknowledged one, since a write cut off
            // without an answer can still have been committed, but it must never be older.
            EXPECT_GE(it->second, at) << account << " has an older " << id;
            ++found;
        }
    }
    std::printf(
        "%s: %d kills, %zu changes answered 200 (%zu records), %zu of those records found\n",
        GetParam().c_str(), trials, acknowledged.count(), acked_records, found);
    // Unlike the killed ones, this server is stopped normally and must exit with 0.
    EXPECT_EQ(server.stop(), 0);
}

// A TCP connection to the server that the test drives byte by byte.
class RawConnection {
 public:
    // Connects to loopback on construction; if socket or connect fails, fd_ is -1 and every other
    // method does nothing, which ok() reports.
    explicit RawConnection(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~RawConnection() {
        if (fd_ >= 0) close(fd_);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;
    bool ok() const { return fd_ >= 0; }
    void send_text(const std::string& text) {
        // MSG_NOSIGNAL makes a write to a connection the server already closed return an error
        // instead of raising SIGPIPE in the test process.
        if (fd_ >= 0) (void)::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
    }
    // SHUT_WR signals the end of what the client sends while the socket can still read a reply.
    void half_close() {
        if (fd_ >= 0) shutdown(fd_, SHUT_WR);
    }
    // Whatever arrives until the server closes, or nothing new for `quiet`.
    std::string read_until_closed(std::chrono::seconds quiet) {
        // SO_RCVTIMEO makes recv fail after quiet seconds of silence, so the loop ends on a close
        // (0), on that timeout, or on any error (-1).
        timeval limit{static_cast<long>(quiet.count()), 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        std::string text;
        char buffer[4096];
        ssize_t n = 0;
        while (fd_ >= 0 && (n = recv(fd_, buffer, sizeof buffer, 0)) > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }

 private:
    int fd_;
};

class HostileTest : public ::testing::TestWithParam<std::string> {};

// Sync traffic and health checks run while 1,000 idle connections, 50 trickling bodies and 100
// truncated or half-closed requests press on the server. Health must stay fast, and the stored
// data must hold every answered change.
TEST_P(HostileTest, HealthKeepsAnsweringAndNoAnsweredChangeIsLostUnderHostileClients) {
    auto url = fresh_database(GetParam());
    ASSERT_TRUE(url) << url.error().message;
    ServerProcess server({"--listen", "127.0.0.1:0", "--database", *url});
    const int port = server.port();
    ASSERT_GT(port, 0) << server.all_stderr();
    Client client{"hostile@example.com", sign_up_by_log(server, port, "hostile@example.com"), 0};
    ASSERT_FALSE(client.token.empty()) << server.all_stderr();

    std::atomic<bool> stop{false};
    Acknowledged acknowledged;
    std::atomic<int> clock{0};
    // Restarts push_until_refused after a non-200, so one refused batch doesn't end the pushing
    // before stop.
    std::thread pusher([&] {
        while (!stop) push_until_refused(port, client, acknowledged, clock, stop);
    });
    // Health, asked every 100 ms: the slowest answer, and how many failed.
    std::atomic<int> health_failures{0};
    std::atomic<long> slowest_health_ms{0};
    std::thread health([&] {
        while (!stop) {
            // A new client for each check makes every check open its own connection beside the
            // hostile ones; the 5 s timeouts bound a hang.
            httplib::Client c("127.0.0.1", port);
            c.set_connection_timeout(5);
            c.set_read_timeout(5);
            auto start = std::chrono::steady_clock::now();
            auto reply = c.Get("/api/health");
            long ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - start)
                                            .count());
            if (!reply || reply->status != 200) ++health_failures;
            // A plain load and store is enough because only this thread writes slowest_health_ms.
            if (ms > slowest_health_ms) slowest_health_ms = ms;
            std::this_thread::sleep_for(100ms);
        }
    });

    // The head ends after one header line; each use appends Content-Length and the blank line that
    // ends the headers.
    const std::string head =
        "POST /api/sync HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
        "Authorization: Bearer " +
        client.token + "\r\n";
    // 1,000 connections that say nothing.
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 1000; ++i) idle.push_back(std::make_unique<RawConnection>(port));
    // Bodies that promise much and come a byte at a time.
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 50; ++i) {
        slow.push_back(std::make_unique<RawConnection>(port));
        // Promises 8,000,000 bytes, sends a few, and is kept alive below by one space every 200
        // ms.
        slow.back()->send_text(head + "Content-Length: 8000000\r\n\r\n{\"cursor\":0,");
    }
    // Requests cut off half-way, and whole ones whose sender closes its side.
    for (int i = 0; i < 50; ++i) {
        // cut and whole are closed when each iteration ends, right after their half-close.
        RawConnection cut(port);
        cut.send_text(head + "Content-Length: 500\r\n\r\n{\"cursor\":0,\"chan");
        cut.half_close();
        RawConnection whole(port);
        whole.send_text(head + "Content-Length: 29\r\n\r\n{\"cursor\":0,\"changes\":[]}  ");
        whole.half_close();
    }
    // Keeps the pressure on for 8 seconds while pushing and health checks go on.
    const auto until = std::chrono::steady_clock::now() + 8s;
    while (std::chrono::steady_clock::now() < until) {
        for (auto& c : slow) c->send_text(" ");
        std::this_thread::sleep_for(200ms);
    }
    stop = true;
    pusher.join();
    health.join();
    std::size_t opened = 0;
    // opened counts the connections whose connect succeeded; all 1000 must have.
    for (const auto& c : idle) opened += c->ok() ? 1 : 0;
    idle.clear();
    slow.clear();

    std::printf(
        "%s: %zu idle connections, slowest health answer %ld ms, %d failed; %zu changes answered "
        "200\n",
        GetParam().c_str(), opened, slowest_health_ms.load(), health_failures.load(),
        acknowledged.count());
    EXPECT_EQ(opened, 1000u);
    EXPECT_EQ(health_failures, 0);
    EXPECT_LT(slowest_health_ms, 2000);
    EXPECT_GT(acknowledged.count(), 0u);
    EXPECT_EQ(server.stop(), 0) << server.all_stderr().substr(0, 2000);

    // With the server stopped, the storage is read directly, so what is checked is what was
    // written and not what a server answers.
    auto storage = open_storage(*url);
    ASSERT_TRUE(storage) << storage.error().message;
    auto user = (*(*storage)->find_user(client.account))->id;
    std::map<std::string, std::string> held;
    auto records = (*storage)->records(user);
    ASSERT_TRUE(records) << records.error().message;
    for (const auto& r : *records) held[r.id] = r.updated_at;
    auto answered = acknowledged.held();
    for (const auto& [id, at] : answered[client.account]) {
        auto it = held.find(id);
        ASSERT_NE(it, held.end()) << "lost " << id;
        EXPECT_GE(it->second, at) << id;
    }
}

TEST(SlowBodies, ABodyStillArrivingPastItsTimeIsCutOffWith408) {
    auto url = fresh_database("sqlite");
    ASSERT_TRUE(url);
    auto storage = open_storage(*url);
    ASSERT_TRUE(storage) << storage.error().message;
    std::ostringstream log_text;
    Log log(log_text);
    KeptMail mail;
    Api api(
        **storage, mail, Limits{}, [] { return std::int64_t{1'800'000'000}; }, log);
    // The server runs in this process, so the test controls its settings and its stopping.
    HttpServer http(api, HttpSettings{{}, false, 2, 1}, log);
    auto port = http.bind("127.0.0.1", 0);
    ASSERT_TRUE(port);
    std::thread serving([&] { http.run(); });

    RawConnection slow(*port);
    slow.send_text(
        "POST /api/sync HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
        "Content-Length: 1000\r\n\r\n{");
    const auto start = std::chrono::steady_clock::now();
    // One space every 250 ms for 5 s keeps the body arriving without ever reaching the promised
    // 1000 bytes.
    std::thread trickle([&] {
        for (int i = 0; i < 20; ++i) {
            std::this_thread::sleep_for(250ms);
            slow.send_text(" ");
        }
    });
    std::string answer = slow.read_until_closed(10s);
    const auto waited = std::chrono::steady_clock::now() - start;
    trickle.join();
    // rfind at position 0 only matches at the start, so the answer must begin with the 408 status
    // line.
    EXPECT_EQ(answer.rfind("HTTP/1.1 408", 0), 0u) << answer;
    EXPECT_NE(answer.find("The request took too long to arrive."), std::string::npos) << answer;
    // The answer must come well before the trickle ends after about 5 s.
    EXPECT_LT(waited, 4s);
    // Others are still answered.
    EXPECT_EQ(post_to(*port, "/api/sync", R"({"cursor":0,"changes":[]})").status, 401);
    http.stop();
    serving.join();
}

// The engine name from kEngines becomes the suffix of each test name.
INSTANTIATE_TEST_SUITE_P(Engines, HostileTest, ::testing::ValuesIn(kEngines),
                         [](const auto& info) { return info.param; });

INSTANTIATE_TEST_SUITE_P(Engines, CrashTest, ::testing::ValuesIn(kEngines),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace quillfen::server::testing
