// The real executable, started by its flags as scripts and users start it.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <set>

#include "engines.hpp"
#include "pg_cluster.hpp"
#include "server_process.hpp"

namespace quillfen::server::testing {
namespace {

// Serializes the body to JSON text and hands it to post_to with the optional bearer token and
// extra headers, so each test can pass structured bodies.
Reply call(int port, const std::string& path, const json& body, const std::string& token = "",
           const httplib::Headers& extra = {}) {
    return post_to(port, path, body.dump(), token, extra);
}

// Each test below runs once for each engine name in kEngines, and that name picks which kind of
// fresh database the server gets.
class ProcessTest : public ::testing::TestWithParam<std::string> {};

TEST_P(ProcessTest, ServesFromItsFlagsMailsByLogAndStopsCleanlyOnSigterm) {
    auto url = fresh_database(GetParam());
    ASSERT_TRUE(url) << url.error().message;
    // Port 0 lets the system pick a free port, and the log mailer lets sign_up_by_log read the
    // code from the server's output instead of needing a real mail relay.
    ServerProcess server({"--listen", "127.0.0.1:0", "--database", *url, "--mailer", "log"});
    int port = server.port();
    ASSERT_GT(port, 0) << server.all_stderr();

    httplib::Client client("127.0.0.1", port);
    auto health = client.Get("/api/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);

    std::string token = sign_up_by_log(server, port, "asha@example.com");
    // The assertion expects a token of exactly 64 characters, the form bearer_token accepts in
    // rules_test.
    ASSERT_EQ(token.size(), 64u) << server.all_stderr();
    auto synced = call(port, "/api/sync", json{{"cursor", 0}, {"changes", json::array()}}, token);
    EXPECT_EQ(synced.status, 200);

    // A clean stop on SIGTERM must give exit status 0.
    EXPECT_EQ(server.stop(SIGTERM), 0) << server.all_stderr();

    // What it stored is there for the next process on the same database.
    ServerProcess again({"--listen=127.0.0.1:0", "--database=" + *url});
    // The second process uses the "--flag=value" spelling, so both flag forms are exercised
    // against the same database, and the token from the first process must still work.
    int port2 = again.port();
    ASSERT_GT(port2, 0) << again.all_stderr();
    EXPECT_EQ(call(port2, "/api/sync", json{{"cursor", 0}, {"changes", json::array()}}, token).status, 200);
    EXPECT_EQ(again.stop(SIGINT), 0);
}

TEST_P(ProcessTest, SigtermLetsARequestUnderWayFinish) {
    auto url = fresh_database(GetParam());
    ASSERT_TRUE(url) << url.error().message;
    ServerProcess server({"--listen", "127.0.0.1:0", "--database", *url});
    int port = server.port();
    ASSERT_GT(port, 0) << server.all_stderr();
    std::string token = sign_up_by_log(server, port, "asha@example.com");
    ASSERT_FALSE(token.empty());

    // Half a request is on the wire when the signal comes; the rest follows.
    std::string body = json{{"cursor", 0},
                            {"changes", json::array({{{"store", "books"}, {"id", "b1"},
                                                      {"updatedAt", "2026-01-01T00:00:00.000Z"},
                                                      {"deleted", false}, {"data", {{"name", "Shop"}}}}})}}
                           .dump();
    // The request is built by hand and sent on a raw socket so it can be cut in two around the
    // signal, which a client library would not allow.
    std::string head = "POST /api/sync HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                       "Authorization: Bearer " + token + "\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Only half the body goes out, so the server holds an unfinished request when the signal
    // arrives.
    std::string first = head + body.substr(0, body.size() / 2);
    ASSERT_EQ(write(fd, first.data(), first.size()), static_cast<ssize_t>(first.size()));
    std::this_thread::sleep_for(300ms);  // the server has taken the connection
    kill(server.pid(), SIGTERM);
    // The server's stderr must show it has begun stopping before the rest of the body is sent, so
    // the request really spans the shutdown.
    ASSERT_TRUE(server.wait_for(true, std::regex("^stopping on SIGTERM")));
    std::this_thread::sleep_for(200ms);
    std::string rest = body.substr(body.size() / 2);
    ASSERT_EQ(write(fd, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    std::string answer;
    char chunk[4096];
    ssize_t n = 0;
    while ((n = read(fd, chunk, sizeof chunk)) > 0) answer.append(chunk, static_cast<std::size_t>(n));
    close(fd);
    // rfind with position 0 checks that the answer starts with the 200 status line.
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    EXPECT_EQ(server.wait(), 0) << server.all_stderr();

    auto storage = open_storage(*url);
    ASSERT_TRUE(storage);
    auto user = (*(*storage)->find_user("asha@example.com"))->id;
    // The one change carried by the split request must have been stored before the process exited.
    EXPECT_EQ((*storage)->records(user)->size(), 1u);
}

// The name generator returns the parameter itself, so test names end in the engine name rather
// than an index.
INSTANTIATE_TEST_SUITE_P(Engines, ProcessTest, ::testing::ValuesIn(kEngines),
                         [](const auto& info) { return info.param; });

TEST(ProcessFlags, FlagsWinOverTheConfigurationFile) {
    auto url = fresh_database("sqlite");
    ASSERT_TRUE(url);
    char pattern[] = "/tmp/quillfen-config-XXXXXX";
    // mkstemp creates a unique file from the XXXXXX template, and the descriptor is closed so
    // ofstream can reopen the file by name.
    int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        std::ofstream config(pattern);
        // Every setting in the file is either overridden by a flag or added to by one: port 1 and
        // a database in a folder that does not exist would both stop a start that used them.
        config << json{{"listen", "127.0.0.1:1"},
                       {"database", "sqlite:/nonexistent/folder/db.sqlite"},
                       {"allowOrigins", {"https://app.example.com"}}}
                      .dump();
    }
    ServerProcess server({"--config", pattern, "--listen", "127.0.0.1:0", "--database", *url,
                          "--allow-origin", "https://other.example.com"});
    int port = server.port();
    // The file is removed once the port is known, since the server has read its configuration by
    // then.
    unlink(pattern);
    ASSERT_GT(port, 1) << server.all_stderr();
    // The origin from the file, the one from the flag and the built-in one must all be echoed
    // back, so an --allow-origin flag adds to the file's list rather than replacing it.
    for (const std::string origin : {"https://app.example.com", "https://other.example.com", "pages://localhost"}) {
        auto reply = call(port, "/api/forgot", json{{"email", "a@b.co"}}, "", {{"Origin", origin}});
        EXPECT_EQ(reply.header("Access-Control-Allow-Origin"), origin);
    }
    EXPECT_EQ(server.stop(), 0);
}

TEST(ProcessFlags, BadSettingsStopTheStartWithAMessage) {
    const std::vector<std::vector<std::string>> cases = {
        {"--allow-origin", "*"},
        {"--allow-origin", "null"},
        {"--listen", "127.0.0.1"},
        {"--listen", "127.0.0.1:70000"},
        {"--mailer", "carrier-pigeon"},
        {"--mailer", "smtp://relay.example.com:587"},  // no sender in a configuration file
        {"--database", "mysql://localhost/db"},
        {"--frobnicate"},
        {"--config", "/nonexistent/quillfen.json"},
    };
    for (const auto& args : cases) {
        std::vector<std::string> full = args;
        // A valid listen address is added so each case fails on its own bad setting only. For the
        // two --listen cases it is removed again, so the bad address is the only one given.
        full.insert(full.end(), {"--listen=127.0.0.1:0"});
        if (args[0] == "--listen") full.pop_back();
        ServerProcess server(full);
        int status = server.wait();
        EXPECT_NE(status, 0) << args[0];
        // A refused start must exit nonzero, never print "listening on", and explain itself on
        // stderr with the "quillfen-server: " prefix.
        EXPECT_EQ(server.all_stderr().find("listening on"), std::string::npos) << args[0];
        EXPECT_NE(server.all_stderr().find("quillfen-server: "), std::string::npos) << args[0];
    }
}

// Several processes on one PostgreSQL database: sequence numbers, tokens and
// codes live in the database, so it does not matter which process answers.
TEST(TwoProcesses, OnOnePostgresqlDatabaseActAsOne) {
    auto url = fresh_database("postgresql");
    ASSERT_TRUE(url) << url.error().message;
    ServerProcess first({"--listen", "127.0.0.1:0", "--database", *url});
    ServerProcess second({"--listen", "127.0.0.1:0", "--database", *url});
    int ports[2] = {first.port(), second.port()};
    ASSERT_GT(ports[0], 0) << first.all_stderr();
    ASSERT_GT(ports[1], 0) << second.all_stderr();

    // Signed up through one, signed in through the other.
    std::string a = sign_up_by_log(first, ports[0], "asha@example.com");
    // This signs in through the other process with the password the sign-up helper is expected to
    // have used.
    auto login = call(ports[1], "/api/login", json{{"email", "asha@example.com"}, {"password", "correct horse"}});
    std::string b = login.body.value("token", "");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());

    // Four devices push at once, two through each process.
    std::vector<std::thread> pushers;
    // Four devices send 5 batches of 100 writes each, 2000 in all, with ids from d0-0 to d3-499
    // that never repeat. Devices 0 and 2 use the first port and 1 and 3 the second, while devices
    // 0 and 1 use token a and 2 and 3 use token b.
    for (int device = 0; device < 4; ++device) {
        pushers.emplace_back([&, device] {
            for (int batch = 0; batch < 5; ++batch) {
                json changes = json::array();
                for (int i = 0; i < 100; ++i) {
                    std::string id = "d" + std::to_string(device) + "-" + std::to_string(batch * 100 + i);
                    changes.push_back({{"store", "entries"}, {"id", id}, {"updatedAt", "2026-01-01T00:00:00.000Z"},
                                       {"deleted", false}, {"data", {{"id", id}}}});
                }
                // Reply statuses are not checked here; the stored totals afterwards show whether
                // every write landed.
                call(ports[device % 2], "/api/sync", json{{"cursor", 0}, {"changes", changes}},
                     device < 2 ? a : b);
            }
        });
    }
    for (auto& t : pushers) t.join();

    auto storage = open_storage(*url);
    ASSERT_TRUE(storage) << storage.error().message;
    auto user = (*(*storage)->find_user("asha@example.com"))->id;
    auto records = *(*storage)->records(user);
    ASSERT_EQ(records.size(), 2000u);
    std::set<std::int64_t> numbers;
    for (const auto& r : records) numbers.insert(r.seq);
    EXPECT_EQ(numbers.size(), 2000u);  // never one number twice
    // There are 2000 distinct numbers and the largest is 2000, so if numbering starts at 1 none
    // was skipped even with two processes writing at once.
    EXPECT_EQ(*numbers.rbegin(), 2000);

    // Pulled from either process, a third device gets every record once.
    std::string c = call(ports[0], "/api/login", json{{"email", "asha@example.com"}, {"password", "correct horse"}})
                        .body.value("token", "");
    for (int port : ports) {
        std::set<std::string> seen;
        std::int64_t cursor = 0;
        // The loop stops early once a reply says there is no more, and each pass resumes from the
        // cursor the previous reply returned.
        for (int round = 0; round < 5; ++round) {
            auto reply = call(port, "/api/sync", json{{"cursor", cursor}, {"changes", json::array()}}, c);
            ASSERT_EQ(reply.status, 200);
            for (const auto& ch : reply.body["changes"]) seen.insert(ch["id"].get<std::string>());
            cursor = reply.body["cursor"];
            if (!reply.body["more"].get<bool>()) break;
        }
        EXPECT_EQ(seen.size(), 2000u);
    }
    // Logging out through one process ends the token for both.
    EXPECT_EQ(call(ports[1], "/api/logout", json::object(), a).status, 200);
    // The token was ended through the second process, and the first process now refuses it with
    // 401.
    EXPECT_EQ(call(ports[0], "/api/sync", json{{"cursor", 0}, {"changes", json::array()}}, a).status, 401);
    EXPECT_EQ(first.stop(), 0);
    EXPECT_EQ(second.stop(), 0);
}

TEST(PgClusterSetup, RunsAsAnUnprivilegedUserWhenTheTestsRunAsRoot) {
    auto cluster = PgCluster::shared();
    ASSERT_TRUE(cluster) << cluster.error().message;
    struct stat info {};
    // The owner of the cluster's data folder shows which user initdb ran as.
    ASSERT_EQ(stat(((*cluster)->folder() + "/data").c_str(), &info), 0);
    if (geteuid() == 0) {
        EXPECT_EQ((*cluster)->run_as(), "nobody");
        EXPECT_NE(info.st_uid, 0u);
    } else {
        EXPECT_EQ(info.st_uid, geteuid());
    }
    // Only a Unix socket: no TCP port.
    EXPECT_EQ(access(((*cluster)->folder() + "/.s.PGSQL.5432").c_str(), F_OK), 0);
}

}  // namespace
}  // namespace quillfen::server::testing
