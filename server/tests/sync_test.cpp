// What a sync reply holds: who wins, what comes back, the cursor and paging,
// on both engines.

#include <gtest/gtest.h>

#include "engines.hpp"
#include "secrets.hpp"

namespace quillfen::server::testing {
namespace {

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
    std::snprintf(text, sizeof text, "2026-03-01T10:%02d:%02d.000Z", second / 60, second % 60);
    return text;
}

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
        account_ = (*server_->storage().find_user("asha@example.com"))->id;
    }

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
            EXPECT_TRUE(reply["changes"].empty()) << c.what;
        } else {
            ASSERT_EQ(reply["changes"].size(), 1u) << c.what;
            EXPECT_EQ(reply["changes"][0]["updatedAt"], kept) << c.what;
            EXPECT_EQ(reply["changes"][0]["data"]["amount"], amount) << c.what;
        }
        Version v = stored("entries", "e1");
        EXPECT_EQ(v.updated_at, kept) << c.what;
        EXPECT_EQ(json::parse(v.data)["amount"], amount) << c.what;
    }
}

TEST_P(SyncTest, ADeviceGetsTheOthersChangesButNeverItsOwn) {
    json first = sync(phone_, 0, json::array({change("books", "b1", at(1), {{"name", "Shop"}}),
                                              change("entries", "e1", at(2), {{"amount", 5}})}));
    EXPECT_TRUE(first["changes"].empty());
    EXPECT_EQ(first["cursor"], 2);
    EXPECT_EQ(first["more"], false);

    json laptop = sync(laptop_, 0, json::array({change("parties", "p1", at(3), {{"name", "Ravi"}})}));
    ASSERT_EQ(laptop["changes"].size(), 2u);
    EXPECT_EQ(laptop["changes"][0]["store"], "books");
    EXPECT_EQ(laptop["changes"][0]["data"]["name"], "Shop");
    EXPECT_EQ(laptop["changes"][1]["id"], "e1");
    EXPECT_EQ(laptop["cursor"], 3);

    json phone = sync(phone_, first["cursor"]);
    ASSERT_EQ(phone["changes"].size(), 1u);
    EXPECT_EQ(phone["changes"][0]["id"], "p1");
    EXPECT_EQ(phone["cursor"], 3);
    EXPECT_TRUE(sync(phone_, phone["cursor"])["changes"].empty());
    EXPECT_TRUE(sync(laptop_, laptop["cursor"])["changes"].empty());
}

TEST_P(SyncTest, DeletionsAreKeptAsTombstonesAndReachTheOtherDevices) {
    sync(phone_, 0, json::array({change("entries", "e1", at(1), {{"amount", 5}})}));
    json laptop = sync(laptop_, 0);
    json deleted = sync(phone_, 1, json::array({change("entries", "e1", at(2), {}, true)}));
    Version v = stored("entries", "e1");
    EXPECT_TRUE(v.deleted);
    EXPECT_EQ(v.updated_at, at(2));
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
    json a = sync(phone_, 0, json::array({change("books", "b1", at(1)), change("books", "b2", at(1))}));
    EXPECT_EQ(a["cursor"], 2);
    EXPECT_EQ(stored("books", "b1").seq, 1);
    EXPECT_EQ(stored("books", "b2").seq, 2);
    // A losing change takes no number.
    json b = sync(laptop_, 2, json::array({change("books", "b1", at(0)), change("books", "b1", at(5))}));
    EXPECT_EQ(b["cursor"], 3);
    EXPECT_EQ(stored("books", "b1").seq, 3);
    EXPECT_EQ(stored("books", "b1").updated_at, at(5));
    EXPECT_TRUE(b["changes"].empty()) << b;
}

TEST_P(SyncTest, RepliesHoldAtMostAThousandChangesWithMoreWhileOthersRemain) {
    json batch = json::array();
    for (int i = 0; i < 2000; ++i) batch.push_back(change("entries", "e" + std::to_string(i), at(1)));
    sync(phone_, 0, batch);
    batch = json::array();
    for (int i = 2000; i < 2500; ++i) batch.push_back(change("entries", "e" + std::to_string(i), at(1)));
    sync(phone_, 2000, batch);

    std::int64_t cursor = 0;
    std::vector<std::size_t> sizes;
    std::set<std::string> seen;
    for (int round = 0; round < 10; ++round) {
        json reply = sync(laptop_, cursor);
        sizes.push_back(reply["changes"].size());
        for (const auto& c : reply["changes"]) seen.insert(c["id"].get<std::string>());
        EXPECT_GT(reply["cursor"].get<std::int64_t>(), cursor);
        cursor = reply["cursor"];
        if (!reply["more"].get<bool>()) break;
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{1000, 1000, 500}));
    EXPECT_EQ(seen.size(), 2500u);
    EXPECT_EQ(cursor, 2500);
}

TEST_P(SyncTest, ACursorTheAccountNeverHandedOutStartsOver) {
    sync(phone_, 0, json::array({change("books", "b1", at(1))}));
    json reply = sync(laptop_, 99);
    ASSERT_EQ(reply["changes"].size(), 1u);
    EXPECT_EQ(reply["cursor"], 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, SyncTest, ::testing::ValuesIn(kEngines),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace quillfen::server::testing
