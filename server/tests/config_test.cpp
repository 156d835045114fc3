/*
 * Exercises the server's configuration path: parse_flags turns command-line words into Flags,
 * parse_listen splits a listen address into host and port, apply_config_file lays a JSON file over
 * a Config, apply_flags lays Flags over that, and check_config decides whether the result is
 * usable. The Settings tests trace the precedence order: defaults first, then the file, then
 * flags. default_database derives the SQLite location from a data directory and a home directory.
 */
#include <gtest/gtest.h>

#include "config.hpp"

namespace quillfen::server {
namespace {

// Each flag is taken both as "--name value" and as "--name=value". Repeated --allow-origin values
// build up in the order given rather than replacing one another.
TEST(Flags, AreReadInBothFormsAndUnknownOnesRefused) {
    auto flags = parse_flags({"--listen", "0.0.0.0:9000", "--database=sqlite:/var/q.db", "--mailer",
                              "smtp://relay:587", "--allow-origin", "https://a.example",
                              "--allow-origin=https://b.example", "--config", "/etc/q.json"});
    // parse_flags returns an expected-style result, so on failure the error's message is printed
    // to explain it.
    ASSERT_TRUE(flags) << flags.error().message;
    EXPECT_EQ(*flags->listen, "0.0.0.0:9000");
    EXPECT_EQ(*flags->database, "sqlite:/var/q.db");
    EXPECT_EQ(*flags->mailer, "smtp://relay:587");
    EXPECT_EQ(*flags->config_file, "/etc/q.json");
    EXPECT_EQ(flags->allow_origins, (std::vector<std::string>{"https://a.example", "https://b.example"}));
    // Each of these is refused: a flag with no value after it, an unknown flag (--port), and a
    // bare word without dashes.
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"--listen"}, {"--port", "1"}, {"listen", "1"}, {"--database"}}) {
        EXPECT_FALSE(parse_flags(bad)) << bad[0];
    }
}

// IPv6 hosts must be bracketed, and the brackets are stripped; an unbracketed "::1:8787" is
// refused. Ports run from 0 to 65535, so 0 is accepted while 65536, -1 and trailing characters are
// not. An empty host or an empty port is refused too.
TEST(Listen, TakesAddressAndPort) {
    struct Case {
        std::string text;
        std::optional<std::pair<std::string, int>> parsed;
    };
    const Case cases[] = {
        {"127.0.0.1:8787", std::pair<std::string, int>{"127.0.0.1", 8787}},
        {"0.0.0.0:0", std::pair<std::string, int>{"0.0.0.0", 0}},
        {"localhost:80", std::pair<std::string, int>{"localhost", 80}},
        {"[::1]:8787", std::pair<std::string, int>{"::1", 8787}},
        {"::1:8787", std::nullopt},
        {"127.0.0.1", std::nullopt},
        {":8787", std::nullopt},
        {"127.0.0.1:", std::nullopt},
        {"127.0.0.1:65536", std::nullopt},
        {"127.0.0.1:-1", std::nullopt},
        {"127.0.0.1:80x", std::nullopt},
    };
    for (const auto& c : cases) {
        auto parsed = parse_listen(c.text);
        // Success must match whether a result is expected, and the parsed value is compared only
        // when both sides have one.
        EXPECT_EQ(parsed.ok(), c.parsed.has_value()) << c.text;
        if (parsed && c.parsed) {
            EXPECT_EQ(*parsed, *c.parsed) << c.text;
        }
    }
}

TEST(Settings, FlagsWinOverTheFileWhichWinsOverTheDefaults) {
    auto file = apply_config_file(Config{}, R"({
        "listen": "0.0.0.0:9000", "database": "postgresql:///q", "mailer": "smtp://relay:587",
        "smtp": {"user": "u", "password": "p", "from": "codes@example.com"},
        "allowOrigins": ["https://a.example"], "trustProxy": true, "threads": 4,
        "rateLimits": {"perAddress": 5, "perIp": 50, "windowSeconds": 60}})");
    // The file uses camelCase keys. Its nested smtp and rateLimits objects fill Config's smtp and
    // limits members, and "listen" is split into host and port.
    ASSERT_TRUE(file) << file.error().message;
    EXPECT_EQ(file->host, "0.0.0.0");
    EXPECT_EQ(file->port, 9000);
    EXPECT_EQ(file->smtp.password, "p");
    EXPECT_EQ(file->limits.per_address, 5);
    EXPECT_EQ(file->limits.window_seconds, 60);
    EXPECT_TRUE(file->trust_proxy);

    // Flags left unset, here database, keep the file's value.
    Flags flags;
    flags.listen = "127.0.0.1:0";
    flags.mailer = "log";
    flags.allow_origins = {"https://b.example"};
    auto merged = apply_flags(*file, flags);
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->host, "127.0.0.1");
    EXPECT_EQ(merged->port, 0);
    EXPECT_EQ(merged->database, "postgresql:///q");
    EXPECT_EQ(merged->mailer, "log");
    // Scalar flags replace the file's values, but origins are appended after the file's: a.example
    // from the file, then b.example from the flag.
    EXPECT_EQ(merged->allow_origins, (std::vector<std::string>{"https://a.example", "https://b.example"}));
    // The merged config passes because the "log" mailer needs no SMTP sender.
    EXPECT_TRUE(check_config(*merged));

    Config defaults;
    EXPECT_EQ(defaults.host, "127.0.0.1");
    EXPECT_EQ(defaults.port, 8787);
    EXPECT_EQ(defaults.mailer, "log");
}

TEST(Settings, BadFilesAndValuesAreRefusedWithAReason) {
    // In order, these are refused: empty text, a top-level array, listen given as a number, an
    // unknown key, a negative limit, zero threads, and allowOrigins given as a string instead of
    // an array.
    for (const char* text : {"", "[]", R"({"listen": 8787})", R"({"colour": "blue"})",
                             R"({"rateLimits": {"perIp": -1}})", R"({"threads": 0})",
                             R"({"allowOrigins": "https://a.example"})"}) {
        EXPECT_FALSE(apply_config_file(Config{}, text)) << text;
    }
    // A wildcard origin is refused at check time, not at parse time.
    Config star;
    star.allow_origins = {"*"};
    EXPECT_FALSE(check_config(star));
    Config smtp_without_sender;
    smtp_without_sender.mailer = "smtp://relay:587";
    EXPECT_FALSE(check_config(smtp_without_sender));
    smtp_without_sender.smtp.from = "codes@example.com";
    EXPECT_TRUE(check_config(smtp_without_sender));
    // A mailer whose scheme is neither "log" nor smtp is refused.
    Config pigeon;
    pigeon.mailer = "pigeon://loft";
    EXPECT_FALSE(check_config(pigeon));
}

// An absolute data directory is used as given. A null or relative one falls back to
// <home>/.local/share, and either way the path ends in quillfen-server/quillfen.sqlite.
TEST(Settings, TheDefaultDatabaseLivesUnderXdgDataHome) {
    EXPECT_EQ(default_database("/data", "/home/a"), "sqlite:/data/quillfen-server/quillfen.sqlite");
    EXPECT_EQ(default_database(nullptr, "/home/a"),
              "sqlite:/home/a/.local/share/quillfen-server/quillfen.sqlite");
    EXPECT_EQ(default_database("relative", "/home/a"),
              "sqlite:/home/a/.local/share/quillfen-server/quillfen.sqlite");
}

}  // namespace
}  // namespace quillfen::server
