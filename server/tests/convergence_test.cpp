// Three devices that follow the client's rules (an outbox with one item a
// record, the merge of server changes, dropping only what was sent) edit and
// delete at random with clocks that disagree, and sync in random order. Once
// each has synced until `more` is false they must hold identical records, and
// the server the newest version of every record.

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "engines.hpp"
#include "secrets.hpp"

namespace quillfen::server::testing {
namespace {

struct Item {  // an outbox item, and a record as the device keeps it
    std::string store, id, updated_at;
    bool deleted = false;
    json data;
};

// Simulates one client. records_ holds what the user sees, and outbox_ holds changes not yet
// accepted by the server, both keyed by "store:id", so a second change to a record replaces its
// queued item. cursor_ is the server's position, taken from each reply and sent with the next
// request.
class Device {
public:
    Device(TestServer& server, std::string token, int index, std::int64_t skew_ms)
        : server_(server), token_(std::move(token)), index_(index), skew_ms_(skew_ms) {}

    // Local changes stamp with this device's clock; the index makes two
    // devices' stamps differ even when their clocks agree.
    std::string stamp(std::int64_t tick) {
        // Worked example: with skew 0, tick 100001 and index 2, this gives 1'780'000'000'000 +
        // 1'000'010 + 2 = 1'780'001'000'012 ms. Because the index is below 10, one device's stamps
        // for different ticks never collide.
        std::int64_t ms = 1'780'000'000'000 + skew_ms_ + tick * 10 + index_;
        std::time_t seconds = ms / 1000;
        std::tm utc{};
        gmtime_r(&seconds, &utc);
        char text[64];
        // Fixed-width fields make string order equal to time order. apply_remote and the test's
        // newest-version tracking both compare stamps as strings.
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                      utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                      static_cast<int>(ms % 1000));
        return text;
    }

    // The record and its outbox item share one stamp, and that stamp is also written into the
    // data.
    void edit(const std::string& store, const std::string& id, std::int64_t tick, int value) {
        std::string when = stamp(tick);
        json data = {{"id", id}, {"updatedAt", when}, {"value", value}, {"by", index_}};
        records_[store + ":" + id] = Item{store, id, when, false, data};
        outbox_[store + ":" + id] = Item{store, id, when, false, data};
    }

    // A deletion vanishes locally at once and is queued as a tombstone with null data.
    void remove(const std::string& store, const std::string& id, std::int64_t tick) {
        records_.erase(store + ":" + id);
        outbox_[store + ":" + id] = Item{store, id, stamp(tick), true, nullptr};
    }

    // One sync run: at most 50 exchanges, as the client makes them.
    ::testing::AssertionResult sync() {
        // Each exchange sends up to 2000 outbox items, taken in the map's key order.
        for (int exchange = 0; exchange < 50; ++exchange) {
            std::vector<Item> sent;
            json changes = json::array();
            for (const auto& [key, item] : outbox_) {
                if (sent.size() == 2000) break;
                sent.push_back(item);
                changes.push_back({{"key", key}, {"store", item.store}, {"id", item.id},
                                   {"updatedAt", item.updated_at}, {"deleted", item.deleted},
                                   {"data", item.data}});
            }
            // The count is taken before posting. The run ends only when the server reports no more
            // changes and this exchange carried every item that was waiting; otherwise another
            // exchange follows.
            const std::size_t waiting = outbox_.size();
            auto reply = server_.post("/api/sync", json{{"cursor", cursor_}, {"changes", changes}}, token_);
            if (reply.status != 200) {
                return ::testing::AssertionFailure() << "sync answered " << reply.status << " " << reply.body;
            }
            // An item is dropped only if its stamp and deletion flag still match what was sent, so
            // a newer change to the same record stays queued.
            for (const auto& item : sent) {  // clearOutbox
                auto it = outbox_.find(item.store + ":" + item.id);
                if (it != outbox_.end() && it->second.updated_at == item.updated_at &&
                    it->second.deleted == item.deleted) {
                    outbox_.erase(it);
                }
            }
            // The outbox is cleared before merging, so only unsent local changes can hold back a
            // remote one.
            apply_remote(reply.body.value("changes", json::array()));
            cursor_ = reply.body["cursor"].get<std::int64_t>();
            if (!reply.body.value("more", false) && waiting <= sent.size()) break;
        }
        return ::testing::AssertionSuccess();
    }

    const std::map<std::string, Item>& records() const { return records_; }

private:
    // Remote changes without a string id are skipped. A newer unsent local change wins over the
    // remote one. A deletion removes the record whatever its local stamp. Otherwise a remote
    // version with object data replaces the record unless the record is newer; equal stamps let
    // the remote version apply.
    void apply_remote(const json& changes) {
        for (const auto& c : changes) {
            std::string store = c.value("store", "");
            if (!c.contains("id") || !c["id"].is_string()) continue;
            std::string id = c["id"];
            std::string key = store + ":" + id;
            std::string when = c.value("updatedAt", "");
            if (auto pending = outbox_.find(key);
                pending != outbox_.end() && pending->second.updated_at > when) {
                continue;
            }
            if (c.value("deleted", false)) {
                records_.erase(key);
                continue;
            }
            if (!c.contains("data") || !c["data"].is_object()) continue;
            if (auto local = records_.find(key);
                local != records_.end() && local->second.updated_at > when) {
                continue;
            }
            json data = c["data"];
            // The change's own id and updatedAt overwrite any copies inside data, so records
            // compare the same on every device.
            data["id"] = id;
            data["updatedAt"] = when;
            records_[key] = Item{store, id, when, false, data};
        }
    }

    TestServer& server_;
    std::string token_;
    int index_;
    std::int64_t skew_ms_;
    std::int64_t cursor_ = 0;
    std::map<std::string, Item> records_;
    std::map<std::string, Item> outbox_;
};

class ConvergenceTest : public ::testing::TestWithParam<std::string> {};

TEST_P(ConvergenceTest, ThreeDevicesSyncingInRandomOrderEndWithIdenticalRecords) {
    ASSERT_TRUE(start_secrets());
    TestServer server(GetParam(), Limits{1000, 10000, 900});
    ASSERT_TRUE(server.ok()) << server.error();
    ASSERT_FALSE(server.sign_up("asha@example.com").empty());
    // The account id is used at the end to read the server's stored versions directly.
    const auto account = (*server.storage().find_user("asha@example.com"))->id;

    // Fixed seeds make any failure reproducible. All seeds share one account, so records from
    // earlier seeds stay on the server and are pulled by each new set of devices on its first
    // sync.
    for (unsigned seed : {1u, 2u, 3u}) {
        std::mt19937 random(seed);
        // Clocks up to five seconds apart, in either direction.
        std::uniform_int_distribution<std::int64_t> skew(-5000, 5000);
        // Each round's devices start empty, signed in afresh, as after a new install.
        std::vector<Device> devices;
        for (int i = 0; i < 3; ++i) {
            std::string token = server.sign_in("asha@example.com");
            ASSERT_FALSE(token.empty());
            devices.emplace_back(server, token, i, skew(random));
        }
        for (auto& d : devices) ASSERT_TRUE(d.sync());

        const std::vector<std::string> stores = {"books", "entries", "categories", "parties"};
        // Newest stamp ever given to each record, and whether it was a deletion.
        std::map<std::string, std::pair<std::string, bool>> newest;
        std::int64_t tick = seed * 100000;
        for (int step = 0; step < 400; ++step) {
            ++tick;
            // Actions 0 to 5 edit (60%), 6 and 7 delete (20%), and 8 and 9 sync (20%).
            int who = static_cast<int>(random() % 3);
            int action = static_cast<int>(random() % 10);
            std::string store = stores[random() % stores.size()];
            // Ids carry the seed, so each seed's records stay apart from earlier ones. Only 25 ids
            // per store make devices often touch the same record.
            std::string id = "s" + std::to_string(seed) + "-" + std::to_string(random() % 25);
            Device& d = devices[who];
            if (action < 6) {
                d.edit(store, id, tick, static_cast<int>(random() % 1000));
            } else if (action < 8) {
                d.remove(store, id, tick);
            } else {
                ASSERT_TRUE(d.sync());
                continue;
            }
            // This recomputes the same stamp that edit or remove just used. A sync step never
            // reaches here, so action >= 6 marks a deletion.
            std::string when = d.stamp(tick);
            auto& best = newest[store + ":" + id];
            // A record's first entry starts with an empty stamp, which every real stamp exceeds.
            if (when > best.first) best = {when, action >= 6};
        }
        // Everyone syncs until nothing moves: two rounds carry every change.
        for (int round = 0; round < 2; ++round) {
            for (auto& d : devices) ASSERT_TRUE(d.sync());
        }

        for (int i = 1; i < 3; ++i) {
            // Equal sizes, plus every key of device 0 being found, mean the key sets are
            // identical.
            ASSERT_EQ(devices[i].records().size(), devices[0].records().size()) << "seed " << seed;
            for (const auto& [key, item] : devices[0].records()) {
                auto other = devices[i].records().find(key);
                ASSERT_NE(other, devices[i].records().end()) << key;
                EXPECT_EQ(other->second.updated_at, item.updated_at) << key;
                EXPECT_EQ(other->second.data, item.data) << key;
            }
        }
        std::map<std::string, Version> on_server;
        auto held = server.storage().records(account);
        ASSERT_TRUE(held);
        // The server keeps deleted versions, so every record ever touched should appear, with its
        // deletion flag.
        for (auto& v : *held) on_server[v.store + ":" + v.id] = v;
        for (const auto& [key, best] : newest) {
            ASSERT_TRUE(on_server.count(key)) << key;
            EXPECT_EQ(on_server[key].updated_at, best.first) << key;
            EXPECT_EQ(on_server[key].deleted, best.second) << key;
            // Device 0 holds a record exactly when its newest version is not a deletion; the other
            // devices were already shown to match it.
            EXPECT_EQ(devices[0].records().count(key) == 1, !best.second) << key;
        }
    }
}

// One instance runs per storage engine in kEngines, named after the engine string.
INSTANTIATE_TEST_SUITE_P(Engines, ConvergenceTest, ::testing::ValuesIn(kEngines),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace quillfen::server::testing
