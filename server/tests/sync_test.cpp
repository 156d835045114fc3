// What a sync reply holds: who wins, what comes back, the cursor and paging,
// on both engines.

#include <gtest/gtest.h>

#include "engines.hpp"
#include "secrets.hpp"

namespace quillfen::server::testing {
namespace {

// Builds one change as the sync API takes it. The key is "store:id", data repeats id and
// updatedAt, and data is null when deleted is set, so a tombstone carries no fields.
json change(const std::string& store, const std::string& id, const std::string& at,
            const json& fields = json::object(), bool deleted = false) {
    json data = fields;
    data["id"] = id;
    data["updatedAt"] = at;
    return {{"key", store + ":" + id}, {"store", store},  {"id", id},
            {"updatedAt", at},         {"deleted", deleted}, {"data", deleted ? json(nullptr) : data}};
}

std::string at(int second) {
    char text[32];
    // The seconds value is split into minute and second, so at(75) gives "10:01:15.000Z". For
    // values below 3600 the strings sort in the same order as the numbers, which is what newer and
    // older compare.
    std::snprintf(text, sizeof text, "2026-03-01T10:%02d:%02d.000Z", second / 60, second % 60);
    return text;
}

// Runs every case once per storage engine named in kEngines. Each run gets a fresh server with one
// account signed in twice, as phone_ and laptop_, so two sessions share the same records.
class SyncTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        ASSERT_TRUE(start_secrets());
        server_ = std::make_unique<TestServer>(GetParam());
        ASSERT_TRUE(server_->ok()) << server_->error();
        phone_ = server_->sign_up("asha@example.com");
        laptop_ = server_->sign_in("asha@example.com");
        ASSERT_FALSE(phone_.empty());
        ASSERT_FALSE(laptop_.empty());
        // The account id lets stored read the records straight from storage, bypassing the API.
        account_ = (*server_->storage().find_user("asha@example.com"))->id;
    }

    // Every sync here is expected to succeed with status 200; the reply body is returned for the
    // case to inspect.
    json sync(const std::string& token, std::int64_t cursor, const json& changes = json::array()) {
        auto reply = server_->post("/api/sync", json{{"cursor", cursor}, {"changes", changes}}, token);
        EXPECT_EQ(reply.status, 200) << reply.body;
        return reply.body;
    }
    Version stored(const std::string& store, const std::string& id) {
        auto held = server_->storage().records(account_);
        for (auto& v : *held) {
            if (v.store == store && v.id == id) return v;
        }
        // A missing record fails the test but still returns an empty Version, so the case can go
        // on to report its other checks.
        ADD_FAILURE() << "no record " << store << ":" << id;
        return {};
    }

    std::unique_ptr<TestServer> server_;
    std::string phone_, laptop_;
    std::int64_t account_ = 0;
};

TEST_P(SyncTest, ANewerChangeWinsAndAnOlderOrEqualOneGetsTheStoredVersionBack) {
    sync(phone_, 0, json::array({change("entries", "e1", at(10), {{"amount", 100}})}));
    struct Case {
        const char* what;
        std::string when;
        bool wins;
    };
    // Ties go to the stored version: an equal updatedAt loses just as an older one does.
    const Case cases[] = {
        {"older", at(5), false},
        {"equal", at(10), false},
        {"newer", at(20), true},
    };
    std::string kept = at(10);
    int amount = 100;
    // The laptop has already seen everything, so the stored version comes
    // back only because its change lost.
    std::int64_t cursor = sync(laptop_, 0)["cursor"];
    for (const auto& c : cases) {
        json reply = sync(laptop_, cursor, json::array({change("entries", "e1", c.when, {{"amount", 7}})}));
        cursor = reply["cursor"];
        if (c.wins) {
            kept = c.when;
            amount = 7;
            // The winning change is the laptop's own, so nothing comes back.
            EXPECT_TRUE(reply["changes"].empty()) << c.what;
        } else {
            // The losing device gets exactly the stored version, carrying the timestamp and amount
            // kept so far.
            ASSERT_EQ(reply["changes"].size(), 1u) << c.what;
            EXPECT_EQ(reply["changes"][0]["updatedAt"], kept) << c.what;
            EXPECT_EQ(reply["changes"][0]["data"]["amount"], amount) << c.what;
        }
        Version v = stored("entries", "e1");
        EXPECT_EQ(v.updated_at, kept) << c.what;
        EXPECT_EQ(json::parse(v.data)["amount"], amount) << c.what;
    }
}

// Names and data travel to the database in bulk, as whole columns: text
// that means something to such a column's encoding (quotes, backslashes,
// commas, braces, the word NULL, blanks, letters beyond ASCII) must be
// stored, matched and sent back exactly as it came.
TEST_P(SyncTest, RecordsOfAnyTextAreStoredMatchedAndSentBackExactly) {
    const std::vector<std::string> ids = {
        R"(quote"in)", R"(back\slash)", "com,ma",   "{braces}",
        "NULL",        " spaced ",      "\u20b9 \u00e9 \U0001F600", R"(\"{,}\\)",
    };
    // Each note adds a backslash, a quote, a comma and braces after the id, so the data is also
    // checked, not just the names.
    auto note = [](const std::string& id) { return "Note of " + id + " \\ \" ,{}"; };
    json first = json::array();
    for (const auto& id : ids) first.push_back(change("entries", id, at(10), {{"note", note(id)}}));
    // The phone's sync returns nothing here; the checks read storage directly.
    sync(phone_, 0, first);
    for (const auto& id : ids) {
        Version v = stored("entries", id);
        EXPECT_EQ(json::parse(v.data)["note"], note(id)) << id;
        EXPECT_EQ(v.updated_at, at(10)) << id;
    }
    json pulled = sync(laptop_, 0);
    // Replies list changes in the order they were accepted, so index i of the pull matches ids[i].
    ASSERT_EQ(pulled["changes"].size(), ids.size());
    std::int64_t cursor = pulled["cursor"];
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(pulled["changes"][i]["id"], ids[i]);
        EXPECT_EQ(pulled["changes"][i]["data"]["note"], note(ids[i]));
    }
    // A newer change of each replaces it, an older one gets it back: both
    // find the stored record by its exact name.
    json second = json::array();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // Odd indices send at(20) and win; even indices send at(5) and lose. With eight ids, four
        // losers come back, each still at at(10).
        second.push_back(change("entries", ids[i], i % 2 ? at(20) : at(5), {{"note", "second"}}));
    }
    json reply = sync(laptop_, cursor, second);
    ASSERT_EQ(reply["changes"].size(), ids.size() / 2) << reply;
    for (const auto& back : reply["changes"]) EXPECT_EQ(back["updatedAt"], at(10)) << back;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        Version v = stored("entries", ids[i]);
        EXPECT_EQ(v.updated_at, i % 2 ? at(20) : at(10)) << ids[i];
        EXPECT_EQ(json::parse(v.data)["note"], i % 2 ? "second" : note(ids[i])) << ids[i];
    }
}

TEST_P(SyncTest, ADeviceGetsTheOthersChangesButNeverItsOwn) {
    json first = sync(phone_, 0, json::array({change("books", "b1", at(1), {{"name", "Shop"}}),
                                              change("entries", "e1", at(2), {{"amount", 5}})}));
    EXPECT_TRUE(first["changes"].empty());
    // Two accepted changes gave sequence numbers 1 and 2, so the cursor is the highest of them.
    // more is false because nothing else remains.
    EXPECT_EQ(first["cursor"], 2);
    EXPECT_EQ(first["more"], false);

    // The laptop's own p1 takes sequence 3 and is left out of its reply, but the cursor still
    // moves past it.
    json laptop = sync(laptop_, 0, json::array({change("parties", "p1", at(3), {{"name", "Ravi"}})}));
    ASSERT_EQ(laptop["changes"].size(), 2u);
    EXPECT_EQ(laptop["changes"][0]["store"], "books");
    EXPECT_EQ(laptop["changes"][0]["data"]["name"], "Shop");
    EXPECT_EQ(laptop["changes"][1]["id"], "e1");
    EXPECT_EQ(laptop["cursor"], 3);

    // Starting from cursor 2, the phone sees only the laptop's later p1.
    json phone = sync(phone_, first["cursor"]);
    ASSERT_EQ(phone["changes"].size(), 1u);
    EXPECT_EQ(phone["changes"][0]["id"], "p1");
    EXPECT_EQ(phone["cursor"], 3);
    // With both cursors at 3, neither device has anything left to receive.
    EXPECT_TRUE(sync(phone_, phone["cursor"])["changes"].empty());
    EXPECT_TRUE(sync(laptop_, laptop["cursor"])["changes"].empty());
}

TEST_P(SyncTest, ASessionThatStartsAfterTheNewestEndedGetsWhatThatOneSent) {
    // The change comes from the laptop session, which is then logged out.
    sync(laptop_, 0, json::array({change("entries", "e1", at(1), {{"amount", 5}})}));
    EXPECT_EQ(server_->post("/api/logout", json::object(), laptop_).status, 200);
    std::string again = server_->sign_in("asha@example.com");
    ASSERT_FALSE(again.empty());
    // The fresh session is not the one that sent e1, so a pull from cursor 0 returns it.
    json first = sync(again, 0);
    ASSERT_EQ(first["changes"].size(), 1u);
    EXPECT_EQ(first["changes"][0]["id"], "e1");
}

TEST_P(SyncTest, DeletionsAreKeptAsTombstonesAndReachTheOtherDevices) {
    sync(phone_, 0, json::array({change("entries", "e1", at(1), {{"amount", 5}})}));
    json laptop = sync(laptop_, 0);
    // Cursor 1 is the sequence number the phone's own e1 took.
    json deleted = sync(phone_, 1, json::array({change("entries", "e1", at(2), {}, true)}));
    Version v = stored("entries", "e1");
    EXPECT_TRUE(v.deleted);
    EXPECT_EQ(v.updated_at, at(2));
    // In storage the tombstone's data is the text "null"; in the reply below it is a JSON null.
    EXPECT_EQ(v.data, "null");
    json pulled = sync(laptop_, laptop["cursor"]);
    ASSERT_EQ(pulled["changes"].size(), 1u);
    EXPECT_EQ(pulled["changes"][0]["deleted"], true);
    EXPECT_EQ(pulled["changes"][0]["data"], nullptr);
    // An older write does not bring the record back; it learns of the deletion.
    json late = sync(laptop_, pulled["cursor"], json::array({change("entries", "e1", at(1), {{"amount", 9}})}));
    ASSERT_EQ(late["changes"].size(), 1u);
    EXPECT_EQ(late["changes"][0]["deleted"], true);
    EXPECT_TRUE(stored("entries", "e1").deleted);
}

TEST_P(SyncTest, EveryAcceptedChangeTakesTheNextSequenceNumber) {
    // Starting from an empty account, the two books take 1 and 2 in the order sent.
    json a = sync(phone_, 0, json::array({change("books", "b1", at(1)), change("books", "b2", at(1))}));
    EXPECT_EQ(a["cursor"], 2);
    EXPECT_EQ(stored("books", "b1").seq, 1);
    EXPECT_EQ(stored("books", "b2").seq, 2);
    // A losing change takes no number.
    json b = sync(laptop_, 2, json::array({change("books", "b1", at(0)), change("books", "b1", at(5))}));
    // Only the winning change takes a number, so the cursor moves from 2 to 3, not to 4.
    EXPECT_EQ(b["cursor"], 3);
    EXPECT_EQ(stored("books", "b1").seq, 3);
    EXPECT_EQ(stored("books", "b1").updated_at, at(5));
    // Nothing is sent back, although the first change lost, because the stored b1 is by then the
    // laptop's own.
    EXPECT_TRUE(b["changes"].empty()) << b;
}

TEST_P(SyncTest, RepliesHoldAtMostAThousandChangesWithMoreWhileOthersRemain) {
    json batch = json::array();
    for (int i = 0; i < 2000; ++i) batch.push_back(change("entries", "e" + std::to_string(i), at(1)));
    sync(phone_, 0, batch);
    batch = json::array();
    for (int i = 2000; i < 2500; ++i) batch.push_back(change("entries", "e" + std::to_string(i), at(1)));
    // The second push starts from cursor 2000, which its own first push reached.
    sync(phone_, 2000, batch);

    std::int64_t cursor = 0;
    std::vector<std::size_t> sizes;
    std::set<std::string> seen;
    // The round cap stops the loop if more never turns false.
    for (int round = 0; round < 10; ++round) {
        json reply = sync(laptop_, cursor);
        sizes.push_back(reply["changes"].size());
        for (const auto& c : reply["changes"]) seen.insert(c["id"].get<std::string>());
        EXPECT_GT(reply["cursor"].get<std::int64_t>(), cursor);
        cursor = reply["cursor"];
        if (!reply["more"].get<bool>()) break;
    }
    // 2500 changes under a limit of 1000 per reply arrive as 1000, 1000 and 500; more is true
    // after the first two replies and false after the last.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{1000, 1000, 500}));
    EXPECT_EQ(seen.size(), 2500u);
    // The last cursor equals the highest sequence number handed out.
    EXPECT_EQ(cursor, 2500);
}

TEST_P(SyncTest, ACursorTheAccountNeverHandedOutStartsOver) {
    sync(phone_, 0, json::array({change("books", "b1", at(1))}));
    // 99 is above any sequence number this account has, so the pull starts from 0: it gets b1, and
    // the cursor becomes 1.
    json reply = sync(laptop_, 99);
    ASSERT_EQ(reply["changes"].size(), 1u);
    EXPECT_EQ(reply["cursor"], 1);
}

// Hands every call to the real storage, except that the account is deleted
// right after its session is found: another device's account deletion that
// lands between a sync's token check and its writes.
class DeletedAfterTokenCheck final : public Storage {
public:
    // Holds a reference to the real storage and owns nothing, so the real storage must outlive
    // this wrapper.
    explicit DeletedAfterTokenCheck(Storage& real) : real_(real) {}

    // Looks up the session for real, and only when one is found deletes its user before returning
    // it. The caller therefore gets a valid session for an account that no longer exists.
    Result<std::optional<Session>> find_session(const std::string& token_hash) override {
        auto found = real_.find_session(token_hash);
        if (found && *found) {
            // The deletion itself is checked, so a storage failure here fails the test instead of
            // passing unnoticed.
            EXPECT_TRUE(real_.delete_user((*found)->user_id));
        }
        return found;
    }

    Status ping() override { return real_.ping(); }
    Result<std::optional<User>> find_user(const std::string& email) override {
        return real_.find_user(email);
    }
    Result<std::optional<User>> find_user_by_id(std::int64_t user) override {
        return real_.find_user_by_id(user);
    }
    Result<std::pair<Registration, std::int64_t>> register_user(
        const std::string& email, const std::string& name, const std::string& hash,
        std::int64_t now) override {
        return real_.register_user(email, name, hash, now);
    }
    Status confirm_user(std::int64_t user) override { return real_.confirm_user(user); }
    Status set_password(std::int64_t user, const std::string& hash) override {
        return real_.set_password(user, hash);
    }
    Status delete_user(std::int64_t user) override { return real_.delete_user(user); }
    Status put_code(std::int64_t user, const std::string& purpose, const StoredCode& code) override {
        return real_.put_code(user, purpose, code);
    }
    Result<CodeVerdict> use_code(std::int64_t user, const std::string& purpose,
                                 const std::function<CodeVerdict(const StoredCode&)>& judge) override {
        return real_.use_code(user, purpose, judge);
    }
    Result<std::optional<StoredCode>> find_code(std::int64_t user, const std::string& purpose) override {
        return real_.find_code(user, purpose);
    }
    Result<std::int64_t> add_token(std::int64_t user, const std::string& hash,
                                   const std::string& device, std::int64_t now) override {
        return real_.add_token(user, hash, device, now);
    }
    Status revoke_token(const std::string& hash) override { return real_.revoke_token(hash); }
    Status revoke_all_tokens(std::int64_t user) override { return real_.revoke_all_tokens(user); }
    Result<std::int64_t> token_count(std::int64_t user) override { return real_.token_count(user); }
    Result<std::int64_t> count_hit(const std::string& key, std::int64_t window) override {
        return real_.count_hit(key, window);
    }
    Result<SyncReply> sync(const Session& session, std::int64_t cursor,
                           const std::vector<Change>& changes, std::size_t limit) override {
        return real_.sync(session, cursor, changes, limit);
    }
    Result<std::vector<Version>> records(std::int64_t user) override { return real_.records(user); }

private:
    Storage& real_;
};

TEST_P(SyncTest, ASyncWhoseAccountIsDeletedAfterItsTokenCheckIs401AndWritesNothing) {
    // The wrapper sits over the running server's own storage, so accounts created through server_
    // are the ones this Api sees and deletes.
    DeletedAfterTokenCheck storage(server_->storage());
    std::ostringstream log_text;
    Log log(log_text);
    KeptMail mail;
    // The Api gets a fixed clock and logs into log_text, so the final check can search everything
    // it wrote.
    Api api(storage, mail, Limits{}, [] { return std::int64_t{1'800'000'000}; }, log);

    const std::vector<std::pair<std::string, json>> cases = {
        {"a push", json::array({change("books", "b2", at(2))})},
        {"a pull", json::array()},
    };
    for (const auto& [what, changes] : cases) {
        // Each case gets its own account, since the previous case's account was deleted.
        const std::string email = what == "a push" ? "push@example.com" : "pull@example.com";
        std::string token = server_->sign_up(email);
        // b1 goes through the normal server first, so the account holds data before the deleting
        // sync.
        sync(token, 0, json::array({change("books", "b1", at(1))}));
        auto id = (*server_->storage().find_user(email))->id;

        std::string body = json{{"cursor", 0}, {"changes", changes}}.dump();
        // Called directly with a Bearer header, so the deletion happens inside this one request,
        // between the token check and the writes.
        ApiReply reply = api.handle("sync", ApiRequest{body, "Bearer " + token, "127.0.0.1"});
        EXPECT_EQ(reply.status, 401) << what << ": " << reply.body;
        EXPECT_EQ(json::parse(reply.body).value("error", ""), "Your session has ended. Sign in again.")
            << what;
        // Deleting the account removed b1, so an empty result also shows that the push's b2 was
        // never written.
        EXPECT_TRUE(server_->storage().records(id)->empty()) << what;
    }
    // An account that is gone must end as a 401, not as a logged internal error.
    EXPECT_EQ(log_text.str().find("error"), std::string::npos) << log_text.str();
}

TEST_P(SyncTest, TheStorageWritesNothingForAnAccountThatIsGone) {
    // The session is fetched while the account still exists, then used after the account is
    // deleted.
    auto session = *server_->storage().find_session(sha256_hex(phone_));
    ASSERT_TRUE(session);
    ASSERT_TRUE(server_->storage().delete_user(account_));
    std::vector<Change> changes = {Change{"books", "b1", at(1), false, R"({"id":"b1"})"}};
    // Both a push and a pull with no changes are tried; each must fail rather than return an empty
    // reply.
    for (const auto& sent : {changes, std::vector<Change>{}}) {
        auto reply = server_->storage().sync(*session, 0, sent, 1000);
        ASSERT_FALSE(reply);
        // kAccountGoneStatus is what the API layer can turn into the 401 checked in the test
        // above.
        EXPECT_EQ(reply.error().status, kAccountGoneStatus);
    }
    EXPECT_TRUE(server_->storage().records(account_)->empty());
}

// The third argument names each instantiation after its engine string, so a failure shows which
// engine it came from.
INSTANTIATE_TEST_SUITE_P(Engines, SyncTest, ::testing::ValuesIn(kEngines),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace quillfen::server::testing
