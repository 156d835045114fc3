// The pure rules, table by table.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "rules.hpp"

namespace quillfen::server {
namespace {

using nlohmann::json;

TEST(Addresses, AreTrimmedLowerCasedAndCheckedForShape) {
    EXPECT_EQ(normalize_email("  Asha@Example.COM \t"), "asha@example.com");
    // The accented capital keeps its case because only ASCII letters are folded.
    EXPECT_EQ(normalize_email("\u00c9LAN@x.in"), "\u00c9lan@x.in");  // only ASCII letters fold
    struct Case {
        std::string email;
        bool valid;
    };
    // The length limit is 254 characters: 242 plus the 12 of "@example.com" passes, and 243 plus
    // 12 (255) fails. The NUL case is built with an explicit length of 7 so the embedded zero byte
    // stays in the string.
    const Case cases[] = {
        {"a@b.co", true},
        {"first.last@sub.example.in", true},
        {"a@b@c.de", true},  // the client's own rule lets this through too
        {"", false},
        {"a@b", false},
        {"@b.co", false},
        {"a@.co", false},
        {"a@b.", false},
        {"a b@c.de", false},
        {"a@b.co\r\nBcc: x@y.z", false},  // no header injection into the mail
        {std::string("a\0@b.co", 7), false},
        {std::string(243, 'a') + "@example.com", false},  // 255 characters
        {std::string(242, 'a') + "@example.com", true},   // 254
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_email(c.email), c.valid) << c.email;
}

// utf8_length counts code points, not bytes. "éé" is 4 bytes but 2 characters, and ₹ (3 bytes)
// plus the emoji (4 bytes) is also 2. Seven ₹ signs are 21 bytes, yet register refuses them as 7
// characters, under the minimum of 8. Login does not apply the length rule.
TEST(Passwords, AreCountedInCharactersNotBytes) {
    EXPECT_EQ(utf8_length("abc"), 3u);
    EXPECT_EQ(utf8_length("\u00e9\u00e9"), 2u);
    EXPECT_EQ(utf8_length("\u20b9\U0001F600"), 2u);
    EXPECT_FALSE(read_register(json{{"email", "a@b.co"}, {"password", "\u20b9\u20b9\u20b9\u20b9\u20b9\u20b9\u20b9"}}.dump()));
    EXPECT_TRUE(read_register(json{{"email", "a@b.co"}, {"password", "\u20b9\u20b9\u20b9\u20b9\u20b9\u20b9\u20b9\u20b9"}}.dump()));
    EXPECT_TRUE(read_login(json{{"email", "a@b.co"}, {"password", "short"}}.dump()));
}

TEST(AccountRequests, AreReadOrRefusedWithASentence) {
    struct Case {
        const char* what;
        std::function<Result<bool>(std::string_view)> read;
        std::string body;
        const char* error;  // nullptr: accepted
    };
    // ok wraps each reader so every reader yields a Result<bool>, which lets readers with
    // different result types share one table while their errors pass through unchanged.
    auto ok = [](auto f) {
        return [f](std::string_view body) -> Result<bool> {
            auto r = f(body);
            if (!r) return r.error();
            return true;
        };
    };
    auto reg = ok(read_register);
    auto verify = ok(read_verify);
    auto resend = ok(read_resend);
    auto del = ok(read_delete);
    // A missing or null name is accepted, blanks around a code are trimmed, and every refusal
    // carries status 400 with the exact sentence shown.
    const Case cases[] = {
        {"register without a name", reg, R"({"email":"a@b.co","password":"12345678"})", nullptr},
        {"register with a null name", reg, R"({"name":null,"email":"a@b.co","password":"12345678"})", nullptr},
        {"register not JSON", reg, "{", "The request body is not valid JSON."},
        {"register a list", reg, "[1]", "The request body must be a JSON object."},
        {"register without email", reg, R"({"password":"12345678"})", "The request needs \"email\" as text."},
        {"register bad email", reg, R"({"email":"nope","password":"12345678"})", "Enter your email address."},
        {"register short", reg, R"({"email":"a@b.co","password":"1234567"})", "Use a password of at least 8 characters."},
        {"verify code with blanks", verify, R"({"email":"a@b.co","code":" 123456 "})", nullptr},
        {"verify five digits", verify, R"({"email":"a@b.co","code":"12345"})", "Enter the 6-digit code from the email."},
        {"verify seven digits", verify, R"({"email":"a@b.co","code":"1234567"})", "Enter the 6-digit code from the email."},
        {"verify code a number", verify, R"({"email":"a@b.co","code":123456})", "The request needs \"code\" as text."},
        {"verify device a number", verify, R"({"email":"a@b.co","code":"123456","device":1})", "The request needs \"device\" as text."},
        {"resend verify", resend, R"({"email":"a@b.co","purpose":"verify"})", nullptr},
        {"resend other", resend, R"({"email":"a@b.co","purpose":"login"})", "The purpose must be \"verify\" or \"reset\"."},
        {"delete with an empty password", del, R"({"password":""})", nullptr},
        {"delete without password", del, "{}", "The request needs \"password\" as text."},
    };
    for (const auto& c : cases) {
        auto result = c.read(c.body);
        if (c.error == nullptr) {
            EXPECT_TRUE(result) << c.what << ": " << (result ? "" : result.error().message);
        } else {
            ASSERT_FALSE(result) << c.what;
            EXPECT_EQ(result.error().message, c.error) << c.what;
            EXPECT_EQ(result.error().status, 400) << c.what;
        }
    }
    // Reading a verify request trims and normalizes the email, and trims the tab and space from
    // the code.
    auto verify_read = read_verify(R"({"email":" A@B.co ","code":"\t654321 "})");
    ASSERT_TRUE(verify_read);
    EXPECT_EQ(verify_read->email, "a@b.co");
    EXPECT_EQ(verify_read->code, "654321");
}

TEST(SyncRequests, SkipMalformedChangesAndRefuseMalformedBodies) {
    const std::string at = "2026-01-01T00:00:00.000Z";
    // Of these 11 entries, only b1, e1 and c1 are kept. The other 8 are counted as skipped: the
    // settings change, a numeric, empty or NUL-holding id, a numeric stamp, a text "deleted",
    // array data, and a bare number.
    json changes = json::array({
        {{"store", "books"}, {"id", "b1"}, {"updatedAt", at}, {"deleted", false}, {"data", {{"name", "Shop"}}}},
        {{"store", "entries"}, {"id", "e1"}, {"updatedAt", at}, {"deleted", true}, {"data", nullptr}},
        {{"store", "categories"}, {"id", "c1"}, {"updatedAt", at}, {"data", {{"name", "Food"}}}},  // no deleted: a write
        {{"store", "settings"}, {"id", "s"}, {"updatedAt", at}, {"deleted", false}, {"data", json::object()}},
        {{"store", "books"}, {"id", 3}, {"updatedAt", at}, {"deleted", false}, {"data", json::object()}},
        {{"store", "books"}, {"id", ""}, {"updatedAt", at}, {"deleted", false}, {"data", json::object()}},
        {{"store", "books"}, {"id", "b2"}, {"updatedAt", 5}, {"deleted", false}, {"data", json::object()}},
        {{"store", "books"}, {"id", "b3"}, {"updatedAt", at}, {"deleted", "no"}, {"data", json::object()}},
        {{"store", "books"}, {"id", "b4"}, {"updatedAt", at}, {"deleted", false}, {"data", json::array()}},
        {{"store", "books"}, {"id", std::string("b\0", 2)}, {"updatedAt", at}, {"deleted", false}, {"data", json::object()}},
        42,
    });
    auto read = read_sync(json{{"cursor", 7}, {"changes", changes}}.dump());
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->cursor, 7);
    ASSERT_EQ(read->changes.size(), 3u);
    EXPECT_EQ(read->skipped, 8u);
    EXPECT_EQ(read->changes[0].id, "b1");
    EXPECT_EQ(json::parse(read->changes[0].data), (json{{"name", "Shop"}}));
    EXPECT_TRUE(read->changes[1].deleted);
    // The data of a deletion is kept as the text "null".
    EXPECT_EQ(read->changes[1].data, "null");
    EXPECT_FALSE(read->changes[2].deleted);

    struct Case {
        std::string body;
        int status;
    };
    json too_many = json::array();
    // This builds 2001 changes, one more than 2000, which is refused with 413 rather than 400.
    for (int i = 0; i < 2001; ++i) too_many.push_back(changes[0]);
    const Case refused[] = {
        {R"({"changes":[]})", 400},
        {R"({"cursor":-3,"changes":[]})", 400},
        {R"({"cursor":"3","changes":[]})", 400},
        {R"({"cursor":true,"changes":[]})", 400},
        {R"({"cursor":0,"changes":null})", 400},
        {json{{"cursor", 0}, {"changes", too_many}}.dump(), 413},
        {std::string(70, '[') + std::string(70, ']'), 400},
    };
    for (const auto& c : refused) {
        auto r = read_sync(c.body);
        ASSERT_FALSE(r) << c.body.substr(0, 80);
        EXPECT_EQ(r.error().status, c.status) << c.body.substr(0, 80);
    }
}

// A record's data is stored as compact JSON text of the very value sent:
// whitespace goes, escapes are written afresh, numbers keep their value.
TEST(SyncRequests, KeepEachRecordAsCompactJsonOfTheValueSent) {
    struct Case {
        const char* sent;
        const char* kept;  // nullptr: only the value is compared
    };
    const Case cases[] = {
        {R"({ "name" : "Shop" , "tags" : [1, 2, {"x": null, "y": true}] })",
         R"({"name":"Shop","tags":[1,2,{"x":null,"y":true}]})"},
        {R"({"a":{},"b":[],"c":[[]],"d":false})", R"({"a":{},"b":[],"c":[[]],"d":false})"},
        {R"({"q":"a\"b\\c\/d\n\t\r\b\f\u0001\u001f\u007f"})",
         R"({"q":"a\"b\\c/d\n\t\r\b\f\u0001\u001f)" "\x7f" R"("})"},
        {R"({"k\"ey":1,"\u00e9":2})", "{\"k\\\"ey\":1,\"\u00e9\":2}"},
        {R"({"t":"\u20b9 \ud83d\ude00 \u00e9"})", "{\"t\":\"\u20b9 \U0001F600 \u00e9\"}"},
        {R"({"min":-9223372036854775808,"max":18446744073709551615,"zero":0})",
         R"({"min":-9223372036854775808,"max":18446744073709551615,"zero":0})"},
        {R"({"a":1.5,"b":-0.25,"c":1e300,"d":2.0,"e":0.1})", nullptr},
    };
    for (const auto& c : cases) {
        json body = {{"cursor", 0},
                     {"changes", json::array({{{"store", "books"},
                                               {"id", "b1"},
                                               {"updatedAt", "2026"},
                                               {"data", json::parse(c.sent)}}})}};
        // The record as raw text, so its spacing and escapes reach the reader.
        std::string text = body.dump();
        // The compact dump of the data is swapped for the raw text sent, so its spacing and
        // escapes reach read_sync. This works because the body dump embeds the data in the same
        // compact form that parsed.dump() produces.
        const std::string parsed_data = json::parse(c.sent).dump();
        text.replace(text.find(parsed_data), parsed_data.size(), c.sent);
        auto read = read_sync(text);
        ASSERT_TRUE(read) << c.sent << ": " << read.error().message;
        ASSERT_EQ(read->changes.size(), 1u) << c.sent;
        const std::string& kept = read->changes[0].data;
        if (c.kept) {
            EXPECT_EQ(kept, c.kept) << c.sent;
        }
        EXPECT_EQ(json::parse(kept), json::parse(c.sent)) << c.sent;
    }
}

// A body may nest 64 deep, the record's data included, and no deeper.
TEST(SyncRequests, AreRefusedPastSixtyFourLevelsOfNesting) {
    // For depth 64 there are 61 wrapping objects around the 1, and with the body, list and change
    // that makes 64 levels.
    auto body_of_depth = [](int depth) {
        // The body, the list and the change are three levels.
        std::string data;
        for (int i = 0; i < depth - 3; ++i) data += R"({"a":)";
        data += "1";
        data += std::string(static_cast<std::size_t>(depth - 3), '}');
        return R"({"cursor":0,"changes":[{"store":"books","id":"b1","updatedAt":"2026","data":)" +
               data + "}]}";
    };
    auto deepest = read_sync(body_of_depth(64));
    ASSERT_TRUE(deepest) << deepest.error().message;
    EXPECT_EQ(deepest->changes.size(), 1u);
    for (int depth : {65, 1000}) {
        auto refused = read_sync(body_of_depth(depth));
        ASSERT_FALSE(refused) << depth;
        EXPECT_EQ(refused.error().status, 400);
        EXPECT_EQ(refused.error().message, "The request is nested too deeply.");
    }
}

// The scheme word is matched without regard to case and a trailing space is dropped. The token
// must be exactly 64 characters; 63 or 65 are refused, and so are G and uppercase C, while
// lowercase c passes.
TEST(BearerTokens, AreTakenOnlyInTheFormThisServerHandsOut) {
    const std::string token(64, 'c');
    EXPECT_EQ(bearer_token("Bearer " + token), token);
    EXPECT_EQ(bearer_token("bearer " + token + " "), token);
    for (const std::string& header : std::vector<std::string>{"", "Bearer", "Bearer " + token.substr(1),
                                     "Basic " + token, "Bearer " + std::string(64, 'G'),
                                     "Bearer " + std::string(64, 'C'), "Bearer " + token + "0"}) {
        EXPECT_FALSE(bearer_token(header)) << header;
    }
}

// A live, non-deleted change to the entries store, with data {} unless given.
Change write(const std::string& id, const std::string& at, const std::string& data = "{}") {
    return Change{"entries", id, at, false, data};
}
// A stored version marked by its data, with the sequence number and origin it was written with.
Version held(const std::string& id, const std::string& at, std::int64_t seq, std::int64_t origin) {
    return Version{"entries", id, at, false, "{\"held\":true}", seq, origin};
}

TEST(Merging, TheNewerChangeWinsByTextOrderAndLosersGetTheWinnerBack) {
    struct Case {
        const char* what;
        std::string incoming;
        std::optional<std::string> stored;
        bool wins;
    };
    const Case cases[] = {
        {"nothing stored", "2026-01-01T00:00:00.000Z", std::nullopt, true},
        {"newer", "2026-01-01T00:00:00.001Z", "2026-01-01T00:00:00.000Z", true},
        {"older", "2025-12-31T23:59:59.999Z", "2026-01-01T00:00:00.000Z", false},
        {"equal", "2026-01-01T00:00:00.000Z", "2026-01-01T00:00:00.000Z", false},
    };
    for (const auto& c : cases) {
        std::map<std::string, Version> stored;
        if (c.stored) stored.emplace("entries:e1", held("e1", *c.stored, 4, 9));
        // The stored map is keyed "store:id". The current sequence is 10 and the origin is 1, so a
        // winning change takes number 11 and origin 1 and plan.seq moves to 11. A tie counts as a
        // loss, and a losing change gets the stored version sent back.
        MergePlan plan = plan_merge({write("e1", c.incoming)}, stored, 10, 1);
        EXPECT_EQ(plan.writes.size(), c.wins ? 1u : 0u) << c.what;
        EXPECT_EQ(plan.sent_back.size(), c.wins ? 0u : 1u) << c.what;
        EXPECT_EQ(plan.seq, c.wins ? 11 : 10) << c.what;
        if (c.wins) {
            EXPECT_EQ(plan.writes[0].seq, 11) << c.what;
            EXPECT_EQ(plan.writes[0].origin, 1) << c.what;
        } else {
            EXPECT_EQ(plan.sent_back[0].updated_at, *c.stored) << c.what;
        }
    }
}

TEST(Merging, SeveralChangesOfOneRecordInOneRequestEndWithTheNewest) {
    // Trace from sequence 0: 01-02 wins and takes 1, 01-01 loses to it, then 01-03 wins and takes
    // 2. Only one write remains, carrying the last number used.
    MergePlan plan = plan_merge({write("e1", "2026-01-02"), write("e1", "2026-01-01"), write("e1", "2026-01-03")},
                                {}, 0, 1);
    ASSERT_EQ(plan.writes.size(), 1u);
    EXPECT_EQ(plan.writes[0].updated_at, "2026-01-03");
    EXPECT_EQ(plan.writes[0].seq, 2);
    EXPECT_EQ(plan.seq, 2);
    // The loser in between needs nothing back: the record's final version came from this request.
    EXPECT_TRUE(plan.sent_back.empty());
}

TEST(Merging, ARecordNamedSeveralTimesIsSentBackOnceAndOnlyWhenNoneOfItsChangesWon) {
    struct Case {
        const char* what;
        std::optional<std::string> stored;
        std::vector<std::string> incoming;  // stamps, one record
        std::optional<std::string> written;
        bool sent_back;
    };
    // The stored version is sent back only when every change to the record lost. Any winner within
    // the request means the device already holds the final version.
    const Case cases[] = {
        {"two losers", "2026-01-05", {"2026-01-01", "2026-01-02"}, std::nullopt, true},
        {"a loser, then a winner", "2026-01-05", {"2026-01-01", "2026-01-06"}, "2026-01-06", false},
        {"a winner, then a loser to it", "2026-01-05", {"2026-01-07", "2026-01-06"}, "2026-01-07",
         false},
        {"nothing stored, a winner, then a loser", std::nullopt, {"2026-01-02", "2026-01-01"},
         "2026-01-02", false},
    };
    for (const auto& c : cases) {
        std::map<std::string, Version> stored;
        if (c.stored) stored.emplace("entries:e1", held("e1", *c.stored, 4, 9));
        std::vector<Change> incoming;
        for (const auto& at : c.incoming) incoming.push_back(write("e1", at));
        MergePlan plan = plan_merge(incoming, stored, 10, 1);
        ASSERT_EQ(plan.writes.size(), c.written ? 1u : 0u) << c.what;
        if (c.written) {
            EXPECT_EQ(plan.writes[0].updated_at, *c.written) << c.what;
        }
        ASSERT_EQ(plan.sent_back.size(), c.sent_back ? 1u : 0u) << c.what;
        if (c.sent_back) {
            EXPECT_EQ(plan.sent_back[0].updated_at, *c.stored) << c.what;
        }
    }
}

TEST(Replies, PageAtTheLimitAndCarryTheLosersWinners) {
    std::vector<Version> page;
    for (int i = 1; i <= 4; ++i) page.push_back(held("e" + std::to_string(i), "t", i * 2, 5));
    // With the head at 20 and a limit of 3, the page's numbers 2, 4, 6 and 8 give three changes,
    // more set to true, and the cursor at 6, the last number held.
    SyncReply limited = assemble_reply(page, {}, 20, 3);
    EXPECT_TRUE(limited.more);
    EXPECT_EQ(limited.changes.size(), 3u);
    EXPECT_EQ(limited.cursor, 6);  // the last one it holds

    // Under the limit, the reply adds the sent-back versions, skipping e2 because the page already
    // holds it, and the cursor jumps to the head at 20.
    SyncReply whole = assemble_reply(page, {held("e2", "t", 4, 5), held("x", "t", 1, 1)}, 20, 10);
    EXPECT_FALSE(whole.more);
    EXPECT_EQ(whole.cursor, 20);  // past this device's own changes too
    ASSERT_EQ(whole.changes.size(), 5u);  // e2 only once
    EXPECT_EQ(whole.changes.back().id, "x");

    // A cursor at or below the head is kept, while one beyond it (21 past 20) starts over from 0.
    EXPECT_EQ(effective_cursor(5, 20), 5);
    EXPECT_EQ(effective_cursor(20, 20), 20);
    EXPECT_EQ(effective_cursor(21, 20), 0);
}

TEST(Replies, AreJsonWithTheStoredDataPassedThrough) {
    SyncReply reply;
    reply.changes = {Version{"books", "b\"1", "2026", false, R"({"name":"<Shop>"})", 3, 1},
                     Version{"entries", "e1", "2026", true, "null", 4, 1}};
    reply.cursor = 4;
    // Stored data is inserted as JSON, not quoted text, so "null" becomes a JSON null, and more
    // defaults to false.
    json parsed = json::parse(reply_json(reply));
    EXPECT_EQ(parsed["changes"][0]["id"], "b\"1");
    EXPECT_EQ(parsed["changes"][0]["data"]["name"], "<Shop>");
    EXPECT_EQ(parsed["changes"][1]["deleted"], true);
    EXPECT_EQ(parsed["changes"][1]["data"], nullptr);
    EXPECT_EQ(parsed["cursor"], 4);
    EXPECT_EQ(parsed["more"], false);
}

// The reply writes each text as nlohmann would, bytes that are not UTF-8
// replaced, so every reply is JSON a device can read.
TEST(Replies, WriteEveryTextAsJson) {
    // The NUL case uses an explicit length of 17 to keep its zero byte. The 0xff and 0xfe bytes
    // are invalid UTF-8.
    const std::string texts[] = {
        "plain-id-1",
        "quote\" and backslash\\",
        "tab\t newline\n return\r backspace\b formfeed\f",
        std::string("nul\0 and \x01 \x1f \x7f", 17),
        "\u20b9 \u00e9 \U0001F600",
        "bad \xff\xfe bytes",
        "",
    };
    for (const auto& text : texts) {
        SyncReply reply;
        reply.changes = {Version{"books", text, text, false, "{}", 1, 1}};
        const std::string out = reply_json(reply);
        const std::string expected =
            json(text).dump(-1, ' ', false, json::error_handler_t::replace);
        EXPECT_NE(out.find("\"id\":" + expected + ","), std::string::npos) << out;
        EXPECT_NE(out.find("\"updatedAt\":" + expected + ","), std::string::npos) << out;
        json parsed = json::parse(out, nullptr, false);
        ASSERT_FALSE(parsed.is_discarded()) << out;
        EXPECT_EQ(parsed["changes"][0]["id"], json::parse(expected)) << out;
    }
}

TEST(CrossOrigin, AllowsThePagesAndConfiguredOriginsExactly) {
    const std::vector<std::string> extra = {"https://app.example.com"};
    struct Case {
        std::string origin;
        bool allowed;
    };
    // Matching is exact: a longer host, another scheme or an added port all fail even though they
    // share a prefix with an allowed origin.
    const Case cases[] = {
        {"pages://localhost", true},
        {"https://app.example.com", true},
        {"https://app.example.com.evil.net", false},
        {"http://app.example.com", false},
        {"pages://localhost:1", false},
        {"null", false},
        {"*", false},
        {"", false},
    };
    for (const auto& c : cases) {
        auto decided = allowed_origin(c.origin, extra);
        EXPECT_EQ(decided.has_value(), c.allowed) << c.origin;
        if (decided) {
            EXPECT_EQ(*decided, c.origin);
        }
    }
    // Even configured, * and null are never allowed.
    EXPECT_FALSE(allowed_origin("null", {"null"}));
    EXPECT_FALSE(allowed_origin("*", {"*"}));
    // The setting check also refuses a bare host, a trailing slash and a space.
    for (const char* bad : {"*", "null", "", "example.com", "https://a.example/", "https://a b"}) {
        EXPECT_FALSE(is_acceptable_origin_setting(bad)) << bad;
    }
}

TEST(Codes, AreJudgedByHashTimeAndTries) {
    // The code expires at 1000 with no wrong tries yet. The verdict depends on the time, the tries
    // and whether the given text matches.
    const StoredCode code{"salt", "abcdef", 1000, 0};
    struct Case {
        const char* what;
        StoredCode stored;
        std::string given;
        std::int64_t now;
        CodeVerdict verdict;
    };
    // A code is good only while now is below the expiry, so 999 passes and 1000 is refused. Four
    // earlier wrong tries still allow a right code, but five refuse it.
    const Case cases[] = {
        {"right, in time", code, "abcdef", 999, CodeVerdict::Accepted},
        {"wrong", code, "abcdee", 999, CodeVerdict::Wrong},
        {"wrong length", code, "abc", 999, CodeVerdict::Wrong},
        {"right, expired", code, "abcdef", 1000, CodeVerdict::Refused},
        {"right, four wrong tries before", StoredCode{"salt", "abcdef", 1000, 4}, "abcdef", 5, CodeVerdict::Accepted},
        {"right, five wrong tries before", StoredCode{"salt", "abcdef", 1000, 5}, "abcdef", 5, CodeVerdict::Refused},
    };
    for (const auto& c : cases) EXPECT_EQ(judge_code(c.stored, c.given, c.now), c.verdict) << c.what;
    // window_start rounds down to a multiple of the window: 1799 with 900 gives 900, and 1800
    // gives 1800.
    EXPECT_EQ(window_start(1799, 900), 900);
    EXPECT_EQ(window_start(1800, 900), 1800);
}

}  // namespace
}  // namespace quillfen::server
