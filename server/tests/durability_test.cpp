// What a device was told is stored stays stored: the server killed outright
// in the middle of a burst of syncs, and the server under hostile clients.

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <random>
#include <thread>

#include "engines.hpp"
#include "server_process.hpp"

namespace quillfen::server::testing {
namespace {

int from_environment(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

std::string stamp(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "2026-05-01T%02d:%02d:%02d.%03dZ", n / 3600000 % 24,
                  n / 60000 % 60, n / 1000 % 60, n % 1000);
    return text;
}

json entry(const std::string& id, const std::string& at) {
    return {{"store", "entries"}, {"id", id},        {"updatedAt", at},
            {"deleted", false},   {"data", {{"id", id}, {"amount", 100}, {"updatedAt", at}}}};
}

// The newest updatedAt of every record that a 200 answered for, by account.
class Acknowledged {
public:
    void add(const std::string& account, const json& changes) {
        std::lock_guard lock(mutex_);
        auto& held = held_[account];
        for (const auto& c : changes) {
            std::string& at = held[c["id"].get<std::string>()];
            at = std::max(at, c["updatedAt"].get<std::string>());
        }
        count_ += changes.size();
    }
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

struct Client {
    std::string account, token;
    int number = 0;
};

// Pushes batches until the server stops answering: new records, and a newer
// version of records every device of the account writes.
void push_until_refused(int port, Client& client, Acknowledged& acknowledged, std::atomic<int>& clock,
                        std::atomic<bool>& stop) {
    for (int batch = 0; !stop; ++batch) {
        json changes = json::array();
        for (int i = 0; i < 40; ++i) {
            changes.push_back(entry("c" + std::to_string(client.number) + "-" + std::to_string(batch) + "-" +
                                        std::to_string(i),
                                    stamp(++clock)));
        }
        for (int i = 0; i < 5; ++i) changes.push_back(entry("shared-" + std::to_string(i), stamp(++clock)));
        auto reply = post_to(port, "/api/sync", json{{"cursor", 0}, {"changes", changes}}.dump(), client.token);
        if (reply.status != 200) return;
        acknowledged.add(client.account, changes);
    }
}

class CrashTest : public ::testing::TestWithParam<std::string> {};

TEST_P(CrashTest, EveryAnsweredChangeSurvivesSigkillDuringABurstOfSyncs) {
    const int trials = from_environment("QUILLFEN_SERVER_CRASH_TRIALS", 3);
    auto url = fresh_database(GetParam());
    ASSERT_TRUE(url) << url.error().message;
    std::mt19937 random(from_environment("QUILLFEN_SERVER_CRASH_SEED", 15));
    Acknowledged acknowledged;
    std::atomic<int> clock{0};
    // Two accounts with two devices each.
    std::vector<Client> clients;

    for (int trial = 0; trial < trials; ++trial) {
        ServerProcess server({"--listen", "127.0.0.1:0", "--database", *url});
        int port = server.port();
        ASSERT_GT(port, 0) << server.all_stderr();
        if (clients.empty()) {
            for (int a = 0; a < 2; ++a) {
                std::string email = "crash" + std::to_string(a) + "@example.com";
                std::string first = sign_up_by_log(server, port, email);
                auto second = post_to(port, "/api/login", json{{"email", email}, {"password", "correct horse"}}.dump());
                ASSERT_FALSE(first.empty()) << server.all_stderr();
                clients.push_back(Client{email, first, a * 2});
                clients.push_back(Client{email, second.body.value("token", ""), a * 2 + 1});
            }
        }
        std::atomic<bool> stop{false};
        std::vector<std::thread> pushers;
        for (auto& client : clients) {
            pushers.emplace_back([&, port] { push_until_refused(port, client, acknowledged, clock, stop); });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200 + random() % 600));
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
        auto login = post_to(port, "/api/login", json{{"email", account}, {"password", "correct horse"}}.dump());
        std::string token = login.body.value("token", "");
        ASSERT_FALSE(token.empty()) << login.body;
        std::map<std::string, std::string> pulled;
        std::int64_t cursor = 0;
        for (int page = 0; page < 1000; ++page) {
            auto reply = post_to(port, "/api/sync", json{{"cursor", cursor}, {"changes", json::array()}}.dump(), token);
            ASSERT_EQ(reply.status, 200) << reply.body;
            for (const auto& c : reply.body["changes"]) {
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
            EXPECT_GE(it->second, at) << account << " has an older " << id;
            ++found;
        }
    }
    std::printf("%s: %d kills, %zu changes answered 200 (%zu records), %zu of those records found\n",
                GetParam().c_str(), trials, acknowledged.count(), acked_records, found);
    EXPECT_EQ(server.stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, CrashTest, ::testing::ValuesIn(kEngines),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace quillfen::server::testing
