// Every endpoint and every status over real HTTP, on both engines, each
// checking what the database holds after the call.

#include <gtest/gtest.h>

#include "engines.hpp"
#include "secrets.hpp"

namespace quillfen::server::testing {
namespace {

// Every test runs once for each engine name in kEngines, each on its own TestServer built in
// SetUp.
class ApiTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        // The secrets have to be started before any server is built; ASSERT ends the test here if
        // they are not.
        ASSERT_TRUE(start_secrets());
        server_ = std::make_unique<TestServer>(GetParam(), generous());
        ASSERT_TRUE(server_->ok()) << server_->error();
    }
    // As LimitsTest shows, the first number caps account steps per address, the second caps them
    // across addresses, and the third is the window in seconds; these values are high enough that
    // no test here reaches them.
    static Limits generous() { return Limits{1000, 10000, 900}; }

    TestServer& s() { return *server_; }
    // Reads storage directly; a storage error fails the test through EXPECT and then reads as no
    // user.
    std::optional<User> user(const std::string& email) {
        auto found = s().storage().find_user(email);
        EXPECT_TRUE(found) << (found ? "" : found.error().message);
        return found ? *found : std::nullopt;
    }
    // Both helpers dereference the Result unchecked, so they assume the storage call succeeds.
    std::int64_t tokens(std::int64_t id) { return *s().storage().token_count(id); }
    std::vector<Version> records(std::int64_t id) { return *s().storage().records(id); }

    std::unique_ptr<TestServer> server_;
};

// The registration most tests start from; its address is already lowercase and without blanks, the
// form in which storage keeps it.
const json kRegister = {{"name", "Asha"}, {"email", "asha@example.com"}, {"password", "correct horse"}};

TEST_P(ApiTest, RegisterStoresAnUnconfirmedAccountAndMailsAVerifyCode) {
    // The address comes with blanks around it and capitals, yet the look-up below must find it in
    // lowercase.
    auto reply = s().post("/api/register", json{{"name", "Asha"},
                                                {"email", "  Asha@Example.COM "},
                                                {"password", "correct horse"}});
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, json::object());

    auto stored = user("asha@example.com");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->name, "Asha");
    // A new account stays unconfirmed until its verify code is used.
    EXPECT_FALSE(stored->confirmed);
    // Argon2id, 19 MiB, 2 passes; never the password itself.
    EXPECT_EQ(stored->password_hash.rfind("$argon2id$v=19$m=19456,t=2,", 0), 0u)
        << stored->password_hash;

    // Exactly one mail, carrying a six-digit verify code to the normalised address.
    auto mails = s().mail().sent();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].to, "asha@example.com");
    EXPECT_EQ(mails[0].purpose, "verify");
    ASSERT_EQ(mails[0].code.size(), 6u);
    auto code = *s().storage().find_code(stored->id, "verify");
    ASSERT_TRUE(code);
    // The code is kept only as a salted hash tied to its purpose; code_hash with the stored salt
    // must reproduce it from the mailed digits.
    EXPECT_NE(code->hash, mails[0].code);
    EXPECT_EQ(code->hash, code_hash(code->salt, "verify", mails[0].code));
    // Registering opens no session.
    EXPECT_EQ(tokens(stored->id), 0);
}

TEST_P(ApiTest, RegisterAgainBeforeConfirmingTakesTheNewNameAndPasswordAndANewCode) {
    s().post("/api/register", kRegister);
    std::string first = s().mail().last_code("asha@example.com", "verify");
    auto reply = s().post("/api/register", json{{"name", "Asha K"},
                                                {"email", "asha@example.com"},
                                                {"password", "another password"}});
    EXPECT_EQ(reply.status, 200);
    auto stored = user("asha@example.com");
    EXPECT_EQ(stored->name, "Asha K");
    // The stored hash now matches the second password.
    EXPECT_TRUE(password_matches(stored->password_hash, "another password"));
    EXPECT_EQ(s().mail().sent().size(), 2u);
    std::string second = s().mail().last_code("asha@example.com", "verify");
    auto code = *s().storage().find_code(stored->id, "verify");
    EXPECT_EQ(code->hash, code_hash(code->salt, "verify", second));
    // Two random six-digit codes can come out equal, and then the first still works, so the
    // refusal of the old code is checked only when they differ.
    if (first != second) {
        auto old = s().post("/api/verify", json{{"email", "asha@example.com"}, {"code", first}});
        EXPECT_EQ(old.status, 400);
    }
}

// sign_up leaves a confirmed account with one mail sent; a second registration whose address
// differs only in case must change neither name nor password and send nothing.
TEST_P(ApiTest, RegisterWithAConfirmedAddressIs409AndChangesNothing) {
    s().sign_up("asha@example.com");
    auto before = user("asha@example.com");
    auto reply = s().post("/api/register", json{{"name", "Mallory"},
                                                {"email", "ASHA@example.com"},
                                                {"password", "mallory's password"}});
    EXPECT_EQ(reply.status, 409);
    EXPECT_FALSE(reply.body.value("error", "").empty());
    auto after = user("asha@example.com");
    EXPECT_EQ(after->name, "Asha");
    EXPECT_EQ(after->password_hash, before->password_hash);
    EXPECT_EQ(s().mail().sent().size(), 1u);
}

TEST_P(ApiTest, MalformedAccountRequestsAre400AndStoreNothing) {
    // 243 letters plus the 12 of "@example.com" make 255, one over the 254 allowed.
    const std::string long_email = std::string(243, 'a') + "@example.com";  // 255
    struct Case {
        const char* what;
        std::string path;
        std::string body;
    };
    // Each case must be refused on its own. The seven-character password written with é takes two
    // bytes per letter in UTF-8, 14 bytes in all, and is still refused, so the minimum of 8 counts
    // characters, not bytes.
    const Case cases[] = {
        {"not JSON", "/api/register", "{name: 1"},
        {"an array", "/api/register", "[]"},
        {"no email", "/api/register", R"({"name":"A","password":"correct horse"})"},
        {"email a number", "/api/register", R"({"name":"A","email":5,"password":"correct horse"})"},
        {"email without a dot", "/api/register", R"({"email":"a@b","password":"correct horse"})"},
        {"email with a blank", "/api/register", R"({"email":"a b@c.de","password":"correct horse"})"},
        {"email over 254", "/api/register",
         json{{"email", long_email}, {"password", "correct horse"}}.dump()},
        {"seven characters", "/api/register", R"({"email":"a@b.co","password":"1234567"})"},
        {"seven characters in fourteen bytes", "/api/register",
         json{{"email", "a@b.co"}, {"password", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"}}.dump()},
        {"password over 1024", "/api/register",
         json{{"email", "a@b.co"}, {"password", std::string(1025, 'p')}}.dump()},
        {"password not text", "/api/register", R"({"email":"a@b.co","password":12345678})"},
        {"name not text", "/api/register", R"({"name":[],"email":"a@b.co","password":"12345678"})"},
        {"name too long", "/api/register",
         json{{"name", std::string(201, 'n')}, {"email", "a@b.co"}, {"password", "12345678"}}.dump()},
        {"NUL in the name", "/api/register",
         json{{"name", std::string("a\0b", 3)}, {"email", "a@b.co"}, {"password", "12345678"}}.dump()},
        {"nested too deeply", "/api/register", std::string(100, '[') + std::string(100, ']')},
        {"login without password", "/api/login", R"({"email":"a@b.co"})"},
        {"verify with five digits", "/api/verify", R"({"email":"a@b.co","code":"12345"})"},
        {"verify with a letter", "/api/verify", R"({"email":"a@b.co","code":"12345a"})"},
        {"resend for another purpose", "/api/resend", R"({"email":"a@b.co","purpose":"login"})"},
        {"forgot with no body", "/api/forgot", ""},
        {"reset with a short password", "/api/reset",
         R"({"email":"a@b.co","code":"123456","password":"short"})"},
    };
    for (const auto& c : cases) {
        auto reply = s().post(c.path, c.body);
        EXPECT_EQ(reply.status, 400) << c.what;
        EXPECT_FALSE(reply.body.value("error", "").empty()) << c.what;
        // No case may have left an account behind, not even one that got past part of the checks.
        EXPECT_FALSE(user("a@b.co")) << c.what;
    }
    EXPECT_TRUE(s().mail().sent().empty());
    // The wording of the short-password error is exact, since it is shown to the user as it
    // stands.
    EXPECT_EQ(s().post("/api/register", json{{"email", "a@b.co"}, {"password", "1234567"}})
                  .body.value("error", ""),
              "Use a password of at least 8 characters.");
}

TEST_P(ApiTest, VerifyWithTheRightCodeConfirmsAndSignsIn) {
    s().post("/api/register", kRegister);
    std::string code = s().mail().last_code("asha@example.com", "verify");
    // Blanks and capitals around both the address and the code must still match.
    auto reply = s().post("/api/verify", json{{"email", "Asha@example.com "},
                                              {"code", " " + code + " "},
                                              {"device", "Desktop app · Linux"}});
    ASSERT_EQ(reply.status, 200);
    std::string token = reply.body.value("token", "");
    // The token is 64 characters; only its SHA-256 in hex is stored, as the look-ups below show.
    EXPECT_EQ(token.size(), 64u);
    EXPECT_EQ(reply.body["user"], (json{{"email", "asha@example.com"}, {"name", "Asha"}}));

    auto stored = user("asha@example.com");
    EXPECT_TRUE(stored->confirmed);
    // Verifying confirms the account and opens exactly one session.
    EXPECT_EQ(tokens(stored->id), 1);
    EXPECT_FALSE(*s().storage().find_code(stored->id, "verify"));  // used up
    // Only the token's SHA-256 is kept.
    EXPECT_FALSE(*s().storage().find_session(token));
    EXPECT_TRUE(*s().storage().find_session(sha256_hex(token)));
}

// Each case registers its own address, so the codes and tries of one case cannot reach the next.
TEST_P(ApiTest, CodesAreRefusedWhenWrongExpiredOrTriedTooOften) {
    struct Case {
        const char* what;
        std::function<std::string(TestServer&, const std::string& email, const std::string& right)>
            code;
        int tries_after;
    };
    // Gives a six-digit code that surely differs from the right one.
    auto wrong_of = [](const std::string& right) {
        return right == "000000" ? std::string("000001") : std::string("000000");
    };
    // Expected tries per case: one wrong guess counts 1; an expired code counts nothing; after
    // five wrong guesses even the right code is refused and the count stays at 5, so a refused
    // right code is not counted.
    const Case cases[] = {
        {"a wrong code", [&](TestServer&, const std::string&, const std::string& right) {
             return wrong_of(right);
         }, 1},
        {"a code past 10 minutes", [](TestServer& t, const std::string&, const std::string& right) {
             // 600 seconds later the code is already refused, so a code is good for less than ten
             // full minutes after it was sent.
             t.advance(10 * 60);
             return right;
         }, 0},
        {"the right code after five wrong tries",
         [&](TestServer& t, const std::string& email, const std::string& right) {
             for (int i = 0; i < 5; ++i) {
                 t.post("/api/verify", json{{"email", email}, {"code", wrong_of(right)}});
             }
             return right;
         }, 5},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string email = "asha" + std::to_string(++n) + "@example.com";
        s().post("/api/register", json{{"name", "A"}, {"email", email}, {"password", "correct horse"}});
        std::string code = c.code(s(), email, s().mail().last_code(email, "verify"));
        auto reply = s().post("/api/verify", json{{"email", email}, {"code", code}});
        EXPECT_EQ(reply.status, 400) << c.what;
        EXPECT_FALSE(reply.body.value("error", "").empty()) << c.what;
        auto stored = user(email);
        EXPECT_FALSE(stored->confirmed) << c.what;
        EXPECT_EQ(tokens(stored->id), 0) << c.what;
        // The code survives every refusal; only its tries change.
        auto kept = *s().storage().find_code(stored->id, "verify");
        ASSERT_TRUE(kept) << c.what;
        EXPECT_EQ(kept->tries, c.tries_after) << c.what;
    }
}

TEST_P(ApiTest, ACodeWorksOnceAndOnlyForItsPurpose) {
    s().post("/api/register", kRegister);
    // A reset code can be sent to an account not yet confirmed, and it leaves the verify code in
    // place.
    s().post("/api/resend", json{{"email", "asha@example.com"}, {"purpose", "reset"}});
    std::string verify = s().mail().last_code("asha@example.com", "verify");
    std::string reset = s().mail().last_code("asha@example.com", "reset");
    // The reset code is tried on the verify step only when it differs from the verify code, since
    // equal digits would match.
    if (reset != verify) {
        EXPECT_EQ(s().post("/api/verify", json{{"email", "asha@example.com"}, {"code", reset}}).status,
                  400);
        EXPECT_FALSE(user("asha@example.com")->confirmed);
    }
    EXPECT_EQ(s().post("/api/verify", json{{"email", "asha@example.com"}, {"code", verify}}).status,
              200);
    // The same code a second time is refused, because a used code is deleted.
    EXPECT_EQ(s().post("/api/verify", json{{"email", "asha@example.com"}, {"code", verify}}).status,
              400);
    EXPECT_EQ(tokens(user("asha@example.com")->id), 1);
    // The reset code still waits for its own step.
    EXPECT_TRUE(*s().storage().find_code(user("asha@example.com")->id, "reset"));
    // An address without an account gets the same refusal.
    EXPECT_EQ(s().post("/api/verify", json{{"email", "nobody@example.com"}, {"code", verify}}).status,
              400);
}

// sign_up has already opened one session, so one token exists before any login here.
TEST_P(ApiTest, LoginRefusesWrongPasswordsAndUnknownAddressesAlike) {
    s().sign_up("asha@example.com", "correct horse");
    auto id = user("asha@example.com")->id;
    auto wrong = s().post("/api/login", json{{"email", "asha@example.com"}, {"password", "battery"}});
    auto unknown = s().post("/api/login", json{{"email", "ravi@example.com"}, {"password", "battery"}});
    EXPECT_EQ(wrong.status, 401);
    EXPECT_EQ(unknown.status, 401);
    EXPECT_EQ(wrong.body.value("error", ""), "Wrong email or password.");
    // Same status and same body for a wrong password and an unknown address, so the reply does not
    // show whether an address has an account.
    EXPECT_EQ(unknown.body, wrong.body);
    EXPECT_EQ(tokens(id), 1);

    auto right = s().post("/api/login", json{{"email", " ASHA@example.com"},
                                             {"password", "correct horse"},
                                             {"device", "Desktop app · Linux"}});
    EXPECT_EQ(right.status, 200);
    EXPECT_EQ(right.body.value("token", "").size(), 64u);
    EXPECT_EQ(right.body["user"]["email"], "asha@example.com");
    // A successful login adds a session beside the one sign_up opened.
    EXPECT_EQ(tokens(id), 2);
}

TEST_P(ApiTest, LoginToAnUnconfirmedAddressMailsACodeAndGivesNoToken) {
    s().post("/api/register", kRegister);
    auto id = user("asha@example.com")->id;
    auto reply = s().post("/api/login", json{{"email", "asha@example.com"}, {"password", "correct horse"}});
    EXPECT_EQ(reply.status, 200);
    EXPECT_FALSE(reply.body.contains("token"));
    // A second mail, with a fresh verify code from this login, follows the registration's.
    EXPECT_EQ(s().mail().sent().size(), 2u);
    EXPECT_EQ(tokens(id), 0);
    // The code it sent confirms the address.
    auto verify = s().post("/api/verify", json{{"email", "asha@example.com"},
                                               {"code", s().mail().last_code("asha@example.com", "verify")}});
    EXPECT_EQ(verify.status, 200);
    EXPECT_TRUE(user("asha@example.com")->confirmed);
}

TEST_P(ApiTest, ResendAndForgotAnswerTheSameWithOrWithoutAnAccount) {
    s().sign_up("asha@example.com");
    const std::size_t before = s().mail().sent().size();
    struct Case {
        std::string path;
        json body;
        bool mails;
        const char* purpose;
    };
    // Only a reset code for an existing account goes out, whether through forgot or resend; an
    // unknown address and a verify resend for a confirmed account mail nothing, and every reply is
    // the same empty object.
    const Case cases[] = {
        {"/api/forgot", {{"email", "ravi@example.com"}}, false, ""},
        {"/api/resend", {{"email", "ravi@example.com"}, {"purpose", "verify"}}, false, ""},
        {"/api/resend", {{"email", "ravi@example.com"}, {"purpose", "reset"}}, false, ""},
        {"/api/resend", {{"email", "asha@example.com"}, {"purpose", "verify"}}, false, ""},
        {"/api/forgot", {{"email", "Asha@Example.com"}}, true, "reset"},
        {"/api/resend", {{"email", "asha@example.com"}, {"purpose", "reset"}}, true, "reset"},
    };
    std::size_t expected = before;
    for (const auto& c : cases) {
        auto reply = s().post(c.path, c.body);
        EXPECT_EQ(reply.status, 200) << c.path << " " << c.body;
        EXPECT_EQ(reply.body, json::object()) << c.path << " " << c.body;
        if (c.mails) ++expected;
        auto mails = s().mail().sent();
        ASSERT_EQ(mails.size(), expected) << c.path << " " << c.body;
        if (c.mails) {
            EXPECT_EQ(mails.back().purpose, c.purpose);
        }
    }
    // Asking for codes never creates an account for an unknown address.
    EXPECT_FALSE(user("ravi@example.com"));
    auto code = *s().storage().find_code(user("asha@example.com")->id, "reset");
    EXPECT_TRUE(code);
}

TEST_P(ApiTest, ResetSetsThePasswordAndRevokesEveryOtherToken) {
    std::string old_token = s().sign_up("asha@example.com", "correct horse");
    std::string second = s().sign_in("asha@example.com", "correct horse");
    auto id = user("asha@example.com")->id;
    ASSERT_EQ(tokens(id), 2);

    s().post("/api/forgot", json{{"email", "asha@example.com"}});
    auto reply = s().post("/api/reset", json{{"email", "asha@example.com"},
                                             {"code", s().mail().last_code("asha@example.com", "reset")},
                                             {"password", "battery staple"},
                                             {"device", "Desktop app · Linux"}});
    ASSERT_EQ(reply.status, 200);
    std::string token = reply.body.value("token", "");
    EXPECT_EQ(reply.body["user"]["email"], "asha@example.com");
    // After the reset only the session it opens remains.
    EXPECT_EQ(tokens(id), 1);
    EXPECT_TRUE(*s().storage().find_session(sha256_hex(token)));

    const json empty_sync = {{"cursor", 0}, {"changes", json::array()}};
    // Both earlier tokens are now refused with 401 on sync, while the new one works.
    EXPECT_EQ(s().post("/api/sync", empty_sync, old_token).status, 401);
    EXPECT_EQ(s().post("/api/sync", empty_sync, second).status, 401);
    EXPECT_EQ(s().post("/api/sync", empty_sync, token).status, 200);
    // sign_in gives an empty string when the login is refused, so this shows the old password no
    // longer works.
    EXPECT_EQ(s().sign_in("asha@example.com", "correct horse"), "");
    EXPECT_NE(s().sign_in("asha@example.com", "battery staple"), "");
    EXPECT_TRUE(password_matches(user("asha@example.com")->password_hash, "battery staple"));
    // The reset code is gone once used.
    EXPECT_FALSE(*s().storage().find_code(id, "reset"));
}

TEST_P(ApiTest, ResetWithAWrongCodeKeepsThePasswordAndTheTokens) {
    std::string token = s().sign_up("asha@example.com", "correct horse");
    auto id = user("asha@example.com")->id;
    const auto hash = user("asha@example.com")->password_hash;
    s().post("/api/forgot", json{{"email", "asha@example.com"}});
    std::string right = s().mail().last_code("asha@example.com", "reset");
    // The wrong code is picked so it cannot equal the mailed one.
    auto reply = s().post("/api/reset", json{{"email", "asha@example.com"},
                                             {"code", right == "999999" ? "999998" : "999999"},
                                             {"password", "battery staple"}});
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(user("asha@example.com")->password_hash, hash);
    EXPECT_EQ(tokens(id), 1);
    // The failed reset counts one try against the reset code.
    EXPECT_EQ(s().storage().find_code(id, "reset")->value().tries, 1);
}

TEST_P(ApiTest, ResetOfAnAddressWithoutAnAccountIs400AndCreatesNothing) {
    auto reply = s().post("/api/reset", json{{"email", "ravi@example.com"},
                                             {"code", "123456"},
                                             {"password", "battery staple"}});
    EXPECT_EQ(reply.status, 400);
    // A reset for an unknown address must not create an account along the way.
    EXPECT_FALSE(user("ravi@example.com"));
}

TEST_P(ApiTest, SyncRefusesMissingMalformedUnknownAndRevokedTokensWith401) {
    std::string token = s().sign_up("asha@example.com");
    const std::string body = R"({"cursor":0,"changes":[{"store":"books","id":"b1","updatedAt":"2026-01-01T00:00:00.000Z","deleted":false,"data":{"name":"Shop"}}]})";
    const std::string unknown(64, 'a');
    struct Case {
        const char* what;
        httplib::Headers headers;
    };
    // Each case reaches the sync endpoint with only these headers: none, another scheme, a token
    // too short, and a well-formed one naming no session.
    const Case cases[] = {
        {"no header", {}},
        {"not bearer", {{"Authorization", "Basic " + token}}},
        {"short token", {{"Authorization", "Bearer abc"}}},
        {"unknown token", {{"Authorization", "Bearer " + unknown}}},
    };
    auto id = user("asha@example.com")->id;
    for (const auto& c : cases) {
        auto reply = s().post("/api/sync", body, "", c.headers);
        EXPECT_EQ(reply.status, 401) << c.what;
        EXPECT_FALSE(reply.body.value("error", "").empty()) << c.what;
    }
    // None of the refused calls may have stored the change.
    EXPECT_TRUE(records(id).empty());

    // Logout revokes the token, after which it is refused like an unknown one and still stores
    // nothing.
    EXPECT_EQ(s().post("/api/logout", "{}", token).status, 200);
    EXPECT_EQ(s().post("/api/sync", body, token).status, 401);
    EXPECT_TRUE(records(id).empty());
}

TEST_P(ApiTest, MalformedSyncBodiesAre400AndStoreNothing) {
    std::string token = s().sign_up("asha@example.com");
    auto id = user("asha@example.com")->id;
    // In turn: not JSON, a non-object, no cursor, a negative, a text and a fractional cursor, no
    // changes, and changes that is an object instead of an array.
    const char* bodies[] = {
        "not json",
        "[]",
        R"({"changes":[]})",
        R"({"cursor":-1,"changes":[]})",
        R"({"cursor":"5","changes":[]})",
        R"({"cursor":1.5,"changes":[]})",
        R"({"cursor":0})",
        R"({"cursor":0,"changes":{"store":"books"}})",
    };
    for (const char* body : bodies) {
        auto reply = s().post("/api/sync", body, token);
        EXPECT_EQ(reply.status, 400) << body;
        EXPECT_FALSE(reply.body.value("error", "").empty()) << body;
    }
    EXPECT_TRUE(records(id).empty());
}

// Builds one change in the shape the client sends, with data carrying its own id and time; name
// lets a test make the data large.
json book(const std::string& id, const std::string& at, const std::string& name = "Shop") {
    return {{"key", "books:" + id}, {"store", "books"}, {"id", id}, {"updatedAt", at},
            {"deleted", false}, {"data", {{"id", id}, {"name", name}, {"updatedAt", at}}}};
}

TEST_P(ApiTest, SyncOverTheLimitsIsRefusedWholeWith413) {
    std::string token = s().sign_up("asha@example.com");
    auto id = user("asha@example.com")->id;
    json many = json::array();
    // 2001 changes, one over the limit; the whole request is refused, none of it stored.
    for (int i = 0; i < 2001; ++i) many.push_back(book("b" + std::to_string(i), "2026-01-01T00:00:00.000Z"));
    auto too_many = s().post("/api/sync", json{{"cursor", 0}, {"changes", many}}, token);
    EXPECT_EQ(too_many.status, 413);
    EXPECT_FALSE(too_many.body.value("error", "").empty());

    // One change with 9 MiB of data is refused for its size.
    json big = json::array({book("b1", "2026-01-01T00:00:00.000Z", std::string(9 * 1024 * 1024, 'x'))});
    auto too_big = s().post("/api/sync", json{{"cursor", 0}, {"changes", big}}, token);
    EXPECT_EQ(too_big.status, 413);
    EXPECT_FALSE(too_big.body.value("error", "").empty());
    EXPECT_TRUE(records(id).empty());

    // Dropping one leaves exactly 2000, which must pass, so the count limit is inclusive.
    many.erase(many.begin());  // exactly 2000 go through
    EXPECT_EQ(s().post("/api/sync", json{{"cursor", 0}, {"changes", many}}, token).status, 200);
    EXPECT_EQ(records(id).size(), 2000u);
}

TEST_P(ApiTest, SyncSkipsMalformedChangesAndKeepsTheOthers) {
    std::string token = s().sign_up("asha@example.com");
    auto id = user("asha@example.com")->id;
    const std::string at = "2026-01-01T00:00:00.000Z";
    // Between two good books: a settings and an outbox record, a numeric id, no id, text as data,
    // no updatedAt, an id of 257 characters and a non-object, then a deleted entry with null data.
    json changes = json::array({
        book("good1", at),
        {{"store", "settings"}, {"id", "theme"}, {"updatedAt", at}, {"deleted", false}, {"data", {{"v", 1}}}},
        {{"store", "outbox"}, {"id", "x"}, {"updatedAt", at}, {"deleted", false}, {"data", json::object()}},
        {{"store", "books"}, {"id", 7}, {"updatedAt", at}, {"deleted", false}, {"data", json::object()}},
        {{"store", "books"}, {"updatedAt", at}, {"deleted", false}, {"data", json::object()}},
        {{"store", "books"}, {"id", "nodata"}, {"updatedAt", at}, {"deleted", false}, {"data", "text"}},
        {{"store", "books"}, {"id", "notime"}, {"deleted", false}, {"data", json::object()}},
        {{"store", "books"}, {"id", std::string(257, 'i')}, {"updatedAt", at}, {"deleted", false}, {"data", json::object()}},
        "not an object",
        {{"store", "entries"}, {"id", "gone"}, {"updatedAt", at}, {"deleted", true}, {"data", nullptr}},
        book("good2", at),
    });
    auto reply = s().post("/api/sync", json{{"cursor", 0}, {"changes", changes}}, token);
    ASSERT_EQ(reply.status, 200);
    auto kept = records(id);
    // Only the two books and the deleted entry are kept; records() orders by store then id, which
    // fixes the positions below.
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0].store + ":" + kept[0].id, "books:good1");
    EXPECT_EQ(kept[1].store + ":" + kept[1].id, "books:good2");
    EXPECT_EQ(kept[2].store + ":" + kept[2].id, "entries:gone");
    EXPECT_TRUE(kept[2].deleted);
    // A deleted record keeps its null data as the text "null".
    EXPECT_EQ(kept[2].data, "null");
    // Stored data parses back to exactly the JSON that was sent.
    EXPECT_EQ(json::parse(kept[0].data), changes[0]["data"]);
}

TEST_P(ApiTest, LogoutRevokesTheTokenItCarries) {
    std::string token = s().sign_up("asha@example.com");
    std::string other = s().sign_in("asha@example.com");
    auto id = user("asha@example.com")->id;
    auto reply = s().post("/api/logout", "{}", token);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, json::object());
    // Only the carried token is revoked; the other session stays.
    EXPECT_EQ(tokens(id), 1);
    EXPECT_FALSE(*s().storage().find_session(sha256_hex(token)));
    // Once revoked the token is 401, and so is a logout with no token, neither touching the
    // remaining session.
    EXPECT_EQ(s().post("/api/logout", "{}", token).status, 401);
    EXPECT_EQ(s().post("/api/logout", "{}").status, 401);
    EXPECT_EQ(tokens(id), 1);
    EXPECT_EQ(s().post("/api/sync", json{{"cursor", 0}, {"changes", json::array()}}, other).status, 200);
}

TEST_P(ApiTest, AccountDeleteNeedsThePasswordAndRemovesEverything) {
    std::string token = s().sign_up("asha@example.com", "correct horse");
    std::string other = s().sign_in("asha@example.com", "correct horse");
    std::string bystander = s().sign_up("ravi@example.com", "ravi's password");
    auto id = user("asha@example.com")->id;
    auto ravi = user("ravi@example.com")->id;
    const json push = {{"cursor", 0}, {"changes", json::array({book("b1", "2026-01-01T00:00:00.000Z")})}};
    s().post("/api/sync", push, token);
    s().post("/api/sync", push, bystander);
    s().post("/api/forgot", json{{"email", "asha@example.com"}});

    // A wrong password is 403 and leaves the records and both sessions in place.
    auto wrong = s().post("/api/account/delete", json{{"password", "battery"}}, token);
    EXPECT_EQ(wrong.status, 403);
    EXPECT_FALSE(wrong.body.value("error", "").empty());
    EXPECT_EQ(records(id).size(), 1u);
    EXPECT_EQ(tokens(id), 2);
    // A token naming no session, or no token at all, is 401 and deletes nothing.
    EXPECT_EQ(s().post("/api/account/delete", json{{"password", "correct horse"}}, std::string(64, 'f')).status, 401);
    EXPECT_EQ(s().post("/api/account/delete", json{{"password", "correct horse"}}).status, 401);
    EXPECT_TRUE(user("asha@example.com"));

    auto right = s().post("/api/account/delete", json{{"password", "correct horse"}}, token);
    EXPECT_EQ(right.status, 200);
    EXPECT_EQ(right.body, json::object());
    EXPECT_FALSE(user("asha@example.com"));
    EXPECT_FALSE(*s().storage().find_user_by_id(id));
    EXPECT_TRUE(records(id).empty());
    EXPECT_EQ(tokens(id), 0);
    EXPECT_FALSE(*s().storage().find_code(id, "reset"));
    // The deleted account's other session is refused as well.
    EXPECT_EQ(s().post("/api/sync", push, other).status, 401);
    // Another account is untouched.
    EXPECT_EQ(records(ravi).size(), 1u);
    EXPECT_EQ(tokens(ravi), 1);
    // The address is free again.
    EXPECT_NE(s().sign_up("asha@example.com"), "");
}

TEST_P(ApiTest, HealthAnswersWhileTheDatabaseDoesAndUnknownPathsAre404) {
    auto health = s().get("/api/health");
    EXPECT_EQ(health.status, 200);
    auto missing = s().post("/api/nothing", "{}");
    EXPECT_EQ(missing.status, 404);
    // Even an unknown path answers with a JSON body holding an error.
    EXPECT_FALSE(missing.body.value("error", "").empty());
}

TEST_P(ApiTest, AFailedMailIs503AndTheClientIsToldPlainly) {
    s().mail().fail = true;
    auto reply = s().post("/api/register", kRegister);
    EXPECT_EQ(reply.status, 503);
    // The wording is exact, since it is shown to the user as it stands.
    EXPECT_EQ(reply.body.value("error", ""), "Could not send the email. Try again later.");
}

// Each test is named after the engine it ran on.
INSTANTIATE_TEST_SUITE_P(Engines, ApiTest, ::testing::ValuesIn(kEngines),
                         [](const auto& info) { return info.param; });

// Rate limits and cross-origin headers need servers set up their own way.
class LimitsTest : public ::testing::TestWithParam<std::string> {};

TEST_P(LimitsTest, AccountStepsPastTheLimitsAre429) {
    ASSERT_TRUE(start_secrets());
    {
        // Three account steps per address, a window of 900 seconds.
        TestServer s(GetParam(), Limits{3, 1000, 900});
        ASSERT_TRUE(s.ok()) << s.error();
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(s.post("/api/forgot", json{{"email", "asha@example.com"}}).status, 200);
        }
        // With capitals and a leading blank the fourth request still counts against the same
        // address.
        auto refused = s.post("/api/forgot", json{{"email", " ASHA@example.com"}});
        EXPECT_EQ(refused.status, 429);
        EXPECT_FALSE(refused.body.value("error", "").empty());
        // Another address is not held back, and the next window opens again.
        EXPECT_EQ(s.post("/api/forgot", json{{"email", "ravi@example.com"}}).status, 200);
        // 900 seconds later a new window opens and the address gets through again.
        s.advance(900);
        EXPECT_EQ(s.post("/api/forgot", json{{"email", "asha@example.com"}}).status, 200);
    }
    {
        // Four steps across addresses: the four logins fail with 401 yet still count, so the fifth
        // step, a registration, is 429 and creates no account.
        TestServer s(GetParam(), Limits{1000, 4, 900});
        ASSERT_TRUE(s.ok()) << s.error();
        for (int i = 0; i < 4; ++i) {
            auto email = "user" + std::to_string(i) + "@example.com";
            EXPECT_EQ(s.post("/api/login", json{{"email", email}, {"password", "x"}}).status, 401);
        }
        EXPECT_EQ(s.post("/api/register", kRegister).status, 429);
        EXPECT_FALSE(*s.storage().find_user("asha@example.com"));
    }
}

TEST_P(LimitsTest, CrossOriginHeadersNameOnlyAllowedOrigins) {
    TestServer s(GetParam(), Limits{}, {"https://app.example.com"});
    ASSERT_TRUE(s.ok()) << s.error();
    for (const std::string origin : {"pages://localhost", "https://app.example.com"}) {
        auto preflight = s.options("/api/sync", origin);
        EXPECT_EQ(preflight.status, 204) << origin;
        EXPECT_EQ(preflight.header("Access-Control-Allow-Origin"), origin);
        EXPECT_EQ(preflight.header("Access-Control-Allow-Methods"), "POST");
        EXPECT_EQ(preflight.header("Access-Control-Allow-Headers"), "content-type, authorization");
        auto answer = s.post("/api/forgot", R"({"email":"a@b.co"})", "", {{"Origin", origin}});
        EXPECT_EQ(answer.header("Access-Control-Allow-Origin"), origin);
        auto refusal = s.post("/api/sync", "{}", "", {{"Origin", origin}});
        EXPECT_EQ(refusal.status, 401);
        EXPECT_EQ(refusal.header("Access-Control-Allow-Origin"), origin);
        // A browser drops a reply that names its origin twice.
        EXPECT_EQ(refusal.headers.count("Access-Control-Allow-Origin"), 1u);
        // Vary appears once as well.
        EXPECT_EQ(refusal.headers.count("Vary"), 1u);
    }
    // None of these may be echoed: another site, the literal null, a star, and a name that only
    // begins with an accepted one, so origins match exactly.
    for (const std::string origin : {"https://evil.example", "null", "*", "pages://localhost.evil"}) {
        auto preflight = s.options("/api/sync", origin);
        EXPECT_NE(preflight.status, 204) << origin;
        EXPECT_EQ(preflight.header("Access-Control-Allow-Origin"), "") << origin;
        auto answer = s.post("/api/forgot", R"({"email":"a@b.co"})", "", {{"Origin", origin}});
        EXPECT_EQ(answer.header("Access-Control-Allow-Origin"), "") << origin;
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, LimitsTest, ::testing::ValuesIn(kEngines),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace quillfen::server::testing
