// The engine for several server processes on one database. Everything the
// processes share lives here: accounts with their sequence numbers, tokens,
// codes and rate-limit counters. An account's next sequence numbers are
// handed out while its row is locked, inside the transaction that stores the
// changes, so two processes can never give one number twice, and a reader
// that sees a number also sees every smaller one.

#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include <pqxx/pqxx>

#include "rules.hpp"
#include "storage.hpp"

namespace quillfen::server {

namespace {

// Entry i brings a database from schema version i to i + 1, so new steps may only be appended: a
// database already past an entry never runs it again, and editing an entry changes only fresh
// databases.
const char* const kMigrations[] = {
    R"(CREATE TABLE users (
         id BIGSERIAL PRIMARY KEY,
         email TEXT NOT NULL UNIQUE,
         name TEXT NOT NULL,
         password_hash TEXT NOT NULL,
         confirmed BOOLEAN NOT NULL DEFAULT false,
         seq BIGINT NOT NULL DEFAULT 0,
         created_at BIGINT NOT NULL);
       CREATE TABLE tokens (
         id BIGSERIAL PRIMARY KEY,
         hash TEXT NOT NULL UNIQUE,
         user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
         device TEXT NOT NULL,
         created_at BIGINT NOT NULL);
       CREATE INDEX tokens_user ON tokens(user_id);
       CREATE TABLE codes (
         user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
         purpose TEXT NOT NULL,
         salt TEXT NOT NULL,
         hash TEXT NOT NULL,
         expires_at BIGINT NOT NULL,
         tries INTEGER NOT NULL DEFAULT 0,
         PRIMARY KEY (user_id, purpose));
       CREATE TABLE records (
         user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
         store TEXT NOT NULL,
         id TEXT NOT NULL,
         updated_at TEXT NOT NULL,
         deleted BOOLEAN NOT NULL,
         data TEXT NOT NULL,
         seq BIGINT NOT NULL,
         origin BIGINT NOT NULL,
         PRIMARY KEY (user_id, store, id));
       CREATE INDEX records_seq ON records(user_id, seq);
       CREATE TABLE rate_limits (
         key TEXT NOT NULL,
         window_start BIGINT NOT NULL,
         hits BIGINT NOT NULL,
         PRIMARY KEY (key, window_start));
       CREATE INDEX rate_limits_window ON rate_limits(window_start);)",
    // The foreign key cost one trigger query per stored change. A record can
    // still not outlive its account: records are only written while the
    // account's row is locked and found, and delete_user takes that lock
    // before it removes the records.
    R"(ALTER TABLE records DROP CONSTRAINT IF EXISTS records_user_id_fkey;)",
};

// Any number, the same in every process: whoever holds it migrates.
constexpr std::int64_t kMigrationLock = 0x5155494c4cLL;
// Upper bound on connections one process holds at once; borrow blocks callers beyond it until one
// is given back.
constexpr std::size_t kMaxConnections = 16;

// Column order that read_version relies on, shared by every query that reads whole versions.
const char* const kVersionColumns = "store, id, updated_at, deleted, data, seq, origin";

// Reads columns by position, so the row must come from a SELECT of kVersionColumns in that order.
Version read_version(const pqxx::row& r) {
    return Version{r[0].as<std::string>(), r[1].as<std::string>(), r[2].as<std::string>(),
                   r[3].as<bool>(),        r[4].as<std::string>(), r[5].as<std::int64_t>(),
                   r[6].as<std::int64_t>()};
}

// Positions match the SELECT of salt, hash, expires_at, tries in use_code and find_code.
StoredCode read_code(const pqxx::row& r) {
    return StoredCode{r[0].as<std::string>(), r[1].as<std::string>(), r[2].as<std::int64_t>(),
                      r[3].as<int>()};
}

// Empty result means no such account; otherwise only the first row is read, in the column order of
// both find_user queries.
std::optional<User> read_user(const pqxx::result& rows) {
    if (rows.empty()) return std::nullopt;
    const auto& r = rows[0];
    return User{r[0].as<std::int64_t>(), r[1].as<std::string>(), r[2].as<std::string>(),
                r[3].as<std::string>(), r[4].as<bool>()};
}

// The account a session belongs to was deleted after the session was found.
struct AccountGone {};

// A whole column of a request's values as one parameter: a PostgreSQL array
// in its binary form (dimensions, then each element's length and bytes), which
// the database takes in without the scanning and unescaping an array literal
// costs it, and which is built here without escaping anything.
class ColumnArray {
public:
    // PostgreSQL type ids of the element types, written into the array header and checked by the
    // database against the casts in the prepared statements.
    static constexpr std::uint32_t kBoolean = 16, kBigint = 20, kText = 25;

    // The header is left as zeros and filled in by param, once the element count is known.
    explicit ColumnArray(std::uint32_t element_type) : element_type_(element_type) {
        bytes_.resize(kHeaderBytes);
    }
    void reserve(std::size_t bytes) { bytes_.reserve(kHeaderBytes + bytes); }
    // Each element is a four-byte big-endian length followed by its bytes; lengths beyond 32 bits
    // would be truncated by the cast.
    void add_text(std::string_view value) {
        put32(static_cast<std::uint32_t>(value.size()));
        bytes_.append(value);
        ++count_;
    }
    // A bigint travels as eight big-endian bytes, high word first; the unsigned cast keeps the
    // shift defined for negative values.
    void add_bigint(std::int64_t value) {
        put32(8);
        put32(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value) >> 32));
        put32(static_cast<std::uint32_t>(value));
        ++count_;
    }
    // A boolean element is one byte, 1 or 0.
    void add_boolean(bool value) {
        put32(1);
        bytes_ += value ? '\1' : '\0';
        ++count_;
    }
    bool empty() const { return count_ == 0; }
    // One dimension, no null elements, numbered from 1.
    pqxx::binarystring param() {
        // Dimensions, has-null flag, element type, element count and lower bound, 4 bytes each:
        // the 20-byte header. Rewriting it in place lets param be called more than once.
        const std::uint32_t header[] = {1, 0, element_type_, count_, 1};
        for (std::size_t i = 0; i < std::size(header); ++i) set32(i * 4, header[i]);
        return pqxx::binarystring(bytes_.data(), bytes_.size());
    }

private:
    static constexpr std::size_t kHeaderBytes = 20;
    // PostgreSQL's binary formats are big-endian, so the most significant byte goes first.
    void put32(std::uint32_t v) {
        const char b[] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                          static_cast<char>(v >> 8), static_cast<char>(v)};
        bytes_.append(b, 4);
    }
    void set32(std::size_t at, std::uint32_t v) {
        bytes_[at] = static_cast<char>(v >> 24);
        bytes_[at + 1] = static_cast<char>(v >> 16);
        bytes_[at + 2] = static_cast<char>(v >> 8);
        bytes_[at + 3] = static_cast<char>(v);
    }
    std::string bytes_;
    std::uint32_t element_type_;
    std::uint32_t count_ = 0;
};

// Versions to write, as one array per column.
class VersionArrays {
public:
    // Adds one element to each of the six arrays, keeping them aligned by index; origin is not an
    // array, since every row of one write gets the session's id as $8.
    void add(const Version& v) {
        stores_.add_text(v.store);
        ids_.add_text(v.id);
        stamps_.add_text(v.updated_at);
        deleted_.add_boolean(v.deleted);
        data_.add_text(v.data);
        seqs_.add_bigint(v.seq);
    }
    bool empty() const { return stores_.empty(); }
    // Parameters follow the prepared statements' numbering: $1 the account, $2 to $7 the columns,
    // $8 the writing session.
    void write(pqxx::work& tx, const char* statement, const Session& session) {
        tx.exec_prepared0(statement, session.user_id, stores_.param(), ids_.param(),
                          stamps_.param(), deleted_.param(), data_.param(), seqs_.param(),
                          session.session_id);
    }

private:
    ColumnArray stores_{ColumnArray::kText}, ids_{ColumnArray::kText}, stamps_{ColumnArray::kText},
        deleted_{ColumnArray::kBoolean}, data_{ColumnArray::kText}, seqs_{ColumnArray::kBigint};
};

// Prepared on every new connection; PostgreSQL plans each once per connection.
void prepare_statements(pqxx::connection& c) {
    // Plain read of the account's sequence, used by syncs that bring no changes and so take no
    // lock.
    c.prepare("account_seq", "SELECT seq FROM users WHERE id = $1");
    // The lock syncs of one account take in turn, and that account/delete
    // waits for (its FOR UPDATE conflicts with it). It leaves the key-share
    // lock alone, so a sign-in on another device, whose new token's foreign
    // key takes that lock, need not wait for a sync to finish.
    c.prepare("account_seq_locked", "SELECT seq FROM users WHERE id = $1 FOR NO KEY UPDATE");
    // Unnest of two arrays pairs them element by element, so $2[i] and $3[i] form one (store, id)
    // key to look up.
    c.prepare("stored_versions",
              std::string("SELECT ") + kVersionColumns +
                  " FROM records WHERE user_id = $1 AND (store, id) IN "
                  "(SELECT * FROM unnest($2::text[], $3::text[]))");
    // A sync knows, under the account's lock, which of its records are new
    // and which replace a stored one: new ones go in without the conflict
    // check an upsert makes for every row.
    c.prepare("insert_versions",
              "INSERT INTO records (user_id, store, id, updated_at, deleted, data, seq, origin) "
              "SELECT $1, w.store, w.id, w.updated_at, w.deleted, w.data, w.seq, $8 "
              "FROM unnest($2::text[], $3::text[], $4::text[], $5::boolean[], $6::text[], "
              "$7::bigint[]) AS w(store, id, updated_at, deleted, data, seq)");
    // Matches each incoming row to its stored record by account, store and id; rows with no stored
    // record are not touched here, which is why sync sends those to insert_versions.
    c.prepare("update_versions",
              "UPDATE records r SET updated_at = w.updated_at, deleted = w.deleted, "
              "data = w.data, seq = w.seq, origin = $8 "
              "FROM unnest($2::text[], $3::text[], $4::text[], $5::boolean[], $6::text[], "
              "$7::bigint[]) AS w(store, id, updated_at, deleted, data, seq) "
              "WHERE r.user_id = $1 AND r.store = w.store AND r.id = w.id");
    // Returns the sequence after the increase, which sync compares with the number it planned.
    c.prepare("advance_seq", "UPDATE users SET seq = seq + $2 WHERE id = $1 RETURNING seq");
    // Excludes records whose origin is the asking session, so a device is not sent back its own
    // writes, and reads in sequence order from the cursor.
    c.prepare("page", std::string("SELECT ") + kVersionColumns +
                          " FROM records WHERE user_id = $1 AND seq > $2 AND origin <> $3 "
                          "ORDER BY seq LIMIT $4");
}

// Every public method borrows a pooled connection through guard, so database failures come back as
// Error values rather than exceptions.
class PgStorage final : public Storage {
public:
    explicit PgStorage(std::string uri) : uri_(std::move(uri)) {}

    // The whole migration is one transaction: if any step fails, neither the steps run so far nor
    // the version bump are kept.
    Status migrate() {
        return guard<Done>([&](pqxx::connection& c) {
            pqxx::work tx(c);
            // Held until commit, so when several processes start at once one migrates and the
            // others then find the current version and run nothing.
            tx.exec_params("SELECT pg_advisory_xact_lock($1)", kMigrationLock);
            tx.exec0("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
            auto rows = tx.exec("SELECT version FROM schema_version");
            std::int64_t version = 0;
            // A fresh database gets its single version row at 0 so the UPDATE below has a row to
            // change.
            if (rows.empty()) {
                tx.exec0("INSERT INTO schema_version (version) VALUES (0)");
            } else {
                version = rows[0][0].as<std::int64_t>();
            }
            const auto count = static_cast<std::int64_t>(std::size(kMigrations));
            // Runs only the missing steps: a database at version 1 with two entries runs
            // kMigrations[1] alone and is then set to 2.
            for (; version < count; ++version) tx.exec0(kMigrations[version]);
            tx.exec_params0("UPDATE schema_version SET version = $1", count);
            tx.commit();
            return Done{};
        });
    }

    Status ping() override {
        return guard<Done>([&](pqxx::connection& c) {
            pqxx::nontransaction tx(c);
            tx.exec("SELECT 1");
            return Done{};
        });
    }

    Result<std::optional<User>> find_user(const std::string& email) override {
        return guard<std::optional<User>>([&](pqxx::connection& c) -> std::optional<User> {
            // A single statement needs no explicit transaction, so none is opened.
            pqxx::nontransaction tx(c);
            auto rows = tx.exec_params(
                "SELECT id, email, name, password_hash, confirmed FROM users WHERE email = $1",
                email);
            return read_user(rows);
        });
    }

    Result<std::optional<User>> find_user_by_id(std::int64_t user) override {
        return guard<std::optional<User>>([&](pqxx::connection& c) -> std::optional<User> {
            pqxx::nontransaction tx(c);
            auto rows = tx.exec_params(
                "SELECT id, email, name, password_hash, confirmed FROM users WHERE id = $1", user);
            return read_user(rows);
        });
    }

    Result<std::pair<Registration, std::int64_t>> register_user(const std::string& email,
                                                                const std::string& name,
                                                                const std::string& hash,
                                                                std::int64_t now) override {
        return guard<std::pair<Registration, std::int64_t>>([&](pqxx::connection& c) {
            pqxx::work tx(c);
            // Two processes may register one address at once: the insert
            // settles who creates it, the lock who renews it.
            auto inserted = tx.exec_params(
                "INSERT INTO users (email, name, password_hash, created_at) "
                "VALUES ($1, $2, $3, $4) ON CONFLICT (email) DO NOTHING RETURNING id",
                email, name, hash, now);
            std::pair<Registration, std::int64_t> outcome{Registration::Created, 0};
            // A returned id means this call created the account; no row means the address already
            // existed.
            if (!inserted.empty()) {
                outcome.second = inserted[0][0].as<std::int64_t>();
            } else {
                // The row lock makes two concurrent renewals of one address apply one after the
                // other.
                auto row = tx.exec_params1(
                    "SELECT id, confirmed FROM users WHERE email = $1 FOR UPDATE", email);
                outcome.second = row[0].as<std::int64_t>();
                if (row[1].as<bool>()) {
                    outcome.first = Registration::AlreadyConfirmed;
                } else {
                    outcome.first = Registration::Renewed;
                    tx.exec_params0("UPDATE users SET name = $1, password_hash = $2 WHERE id = $3",
                                    name, hash, outcome.second);
                }
            }
            tx.commit();
            return outcome;
        });
    }

    // A single-statement write in its own transaction through run.
    Status confirm_user(std::int64_t user) override {
        return run("UPDATE users SET confirmed = true WHERE id = $1", user);
    }

    Status set_password(std::int64_t user, const std::string& hash) override {
        return guard<Done>([&](pqxx::connection& c) {
            pqxx::work tx(c);
            tx.exec_params0("UPDATE users SET password_hash = $1 WHERE id = $2", hash, user);
            tx.commit();
            return Done{};
        });
    }

    Status delete_user(std::int64_t user) override {
        return guard<Done>([&](pqxx::connection& c) {
            pqxx::work tx(c);
            // The lock a sync takes before it writes: none is half-way through
            // writing this account's records once it is held.
            tx.exec_params("SELECT 1 FROM users WHERE id = $1 FOR UPDATE", user);
            // Records are deleted explicitly because their foreign key, and with it the cascade,
            // was dropped by the second migration.
            tx.exec_params0("DELETE FROM records WHERE user_id = $1", user);
            tx.exec_params0("DELETE FROM tokens WHERE user_id = $1", user);
            tx.exec_params0("DELETE FROM codes WHERE user_id = $1", user);
            tx.exec_params0("DELETE FROM users WHERE id = $1", user);
            tx.commit();
            return Done{};
        });
    }

    Status put_code(std::int64_t user, const std::string& purpose,
                    const StoredCode& code) override {
        return guard<Done>([&](pqxx::connection& c) {
            pqxx::work tx(c);
            tx.exec_params0(
                "INSERT INTO codes (user_id, purpose, salt, hash, expires_at, tries) "
                "VALUES ($1, $2, $3, $4, $5, 0) ON CONFLICT (user_id, purpose) DO UPDATE SET "
                "salt = excluded.salt, hash = excluded.hash, expires_at = excluded.expires_at, "
                "tries = 0",
                user, purpose, code.salt, code.hash, code.expires_at);
            tx.commit();
            return Done{};
        });
    }

    Result<CodeVerdict> use_code(
        std::int64_t user, const std::string& purpose,
        const std::function<CodeVerdict(const StoredCode&)>& judge) override {
        return guard<CodeVerdict>([&](pqxx::connection& c) {
            pqxx::work tx(c);
            // Locked, so parallel tries are counted one after the other.
            auto rows = tx.exec_params(
                "SELECT salt, hash, expires_at, tries FROM codes "
                "WHERE user_id = $1 AND purpose = $2 FOR UPDATE",
                user, purpose);
            // No code of this purpose: the transaction is left uncommitted and rolled back when tx
            // is destroyed.
            if (rows.empty()) return CodeVerdict::Refused;
            // The judge runs while the row is locked, so a second try for the same code waits
            // until this verdict is written.
            CodeVerdict verdict = judge(read_code(rows[0]));
            if (verdict == CodeVerdict::Wrong) {
                tx.exec_params0(
                    "UPDATE codes SET tries = tries + 1 WHERE user_id = $1 AND purpose = $2", user,
                    purpose);
            } else if (verdict == CodeVerdict::Accepted) {
                tx.exec_params0("DELETE FROM codes WHERE user_id = $1 AND purpose = $2", user,
                                purpose);
            }
            // Any verdict other than Wrong or Accepted leaves the stored code unchanged.
            tx.commit();
            return verdict;
        });
    }

    Result<std::optional<StoredCode>> find_code(std::int64_t user,
                                                const std::string& purpose) override {
        return guard<std::optional<StoredCode>>(
            [&](pqxx::connection& c) -> std::optional<StoredCode> {
                pqxx::nontransaction tx(c);
                auto rows = tx.exec_params(
                    "SELECT salt, hash, expires_at, tries FROM codes "
                    "WHERE user_id = $1 AND purpose = $2",
                    user, purpose);
                if (rows.empty()) return std::nullopt;
                return read_code(rows[0]);
            });
    }

    Result<std::int64_t> add_token(std::int64_t user, const std::string& token_hash,
                                   const std::string& device, std::int64_t now) override {
        return guard<std::int64_t>([&](pqxx::connection& c) {
            pqxx::work tx(c);
            auto row = tx.exec_params1(
                "INSERT INTO tokens (hash, user_id, device, created_at) VALUES ($1, $2, $3, $4) "
                "RETURNING id",
                token_hash, user, device, now);
            tx.commit();
            return row[0].as<std::int64_t>();
        });
    }

    Result<std::optional<Session>> find_session(const std::string& token_hash) override {
        return guard<std::optional<Session>>([&](pqxx::connection& c) -> std::optional<Session> {
            pqxx::nontransaction tx(c);
            // The session id is the token row's id, the same number add_token returned.
            auto rows = tx.exec_params("SELECT user_id, id FROM tokens WHERE hash = $1", token_hash);
            if (rows.empty()) return std::nullopt;
            return Session{rows[0][0].as<std::int64_t>(), rows[0][1].as<std::int64_t>()};
        });
    }

    Status revoke_token(const std::string& token_hash) override {
        return guard<Done>([&](pqxx::connection& c) {
            pqxx::work tx(c);
            tx.exec_params0("DELETE FROM tokens WHERE hash = $1", token_hash);
            tx.commit();
            return Done{};
        });
    }

    Status revoke_all_tokens(std::int64_t user) override {
        return run("DELETE FROM tokens WHERE user_id = $1", user);
    }

    Result<std::int64_t> token_count(std::int64_t user) override {
        return guard<std::int64_t>([&](pqxx::connection& c) {
            pqxx::nontransaction tx(c);
            return tx.exec_params1("SELECT count(*) FROM tokens WHERE user_id = $1", user)[0]
                .as<std::int64_t>();
        });
    }

    Result<std::int64_t> count_hit(const std::string& key, std::int64_t window) override {
        return guard<std::int64_t>([&](pqxx::connection& c) {
            pqxx::work tx(c);
            // Counters of past windows are of no more use, whoever they counted.
            tx.exec_params0("DELETE FROM rate_limits WHERE window_start < $1", window);
            // The first hit of a window inserts 1; each later one adds 1 and gets the new total,
            // so the third request in window 600 returns 3.
            auto row = tx.exec_params1(
                "INSERT INTO rate_limits (key, window_start, hits) VALUES ($1, $2, 1) "
                "ON CONFLICT (key, window_start) DO UPDATE SET hits = rate_limits.hits + 1 "
                "RETURNING hits",
                key, window);
            tx.commit();
            return row[0].as<std::int64_t>();
        });
    }

    // Each name is a view into `changes`, which outlives the whole call, including the transaction
    // inside guard.
    Result<SyncReply> sync(const Session& session, std::int64_t cursor,
                           const std::vector<Change>& changes, std::size_t limit) override {
        // Every record the request names, each once and in key order, so
        // that consecutive probes share the index pages they pass through:
        // made before the account is locked, for the lookup under the lock.
        std::vector<std::pair<std::string_view, std::string_view>> names;
        names.reserve(changes.size());
        for (const auto& change : changes) names.emplace_back(change.store, change.id);
        std::sort(names.begin(), names.end());
        // Duplicates removed so each stored record is looked up, and listed in the arrays, once.
        names.erase(std::unique(names.begin(), names.end()), names.end());
        ColumnArray stores(ColumnArray::kText), ids(ColumnArray::kText);
        for (const auto& [store, id] : names) {
            stores.add_text(store);
            ids.add_text(id);
        }
        return guard<SyncReply>([&](pqxx::connection& c) {
            pqxx::work tx(c);
            // Writers of one account take its row in turn; readers need no lock.
            auto account = tx.exec_prepared(changes.empty() ? "account_seq" : "account_seq_locked",
                                            session.user_id);
            // Also reached when a sync waited for delete_user's lock and the row was gone once the
            // wait ended; guard turns this into kAccountGoneStatus.
            if (account.empty()) throw AccountGone{};
            const std::int64_t seq = account[0][0].as<std::int64_t>();

            MergePlan plan;
            plan.seq = seq;
            std::map<std::string, Version> stored;
            // With no changes the plan keeps the account's current sequence and no writes, and
            // only the page below is read.
            if (!changes.empty()) {
                for (const auto& r : tx.exec_prepared("stored_versions", session.user_id,
                                                      stores.param(), ids.param())) {
                    Version v = read_version(r);
                    stored.emplace(record_key(v.store, v.id), std::move(v));
                }
                plan = plan_merge(changes, stored, seq, session.session_id);
            }
            if (!plan.writes.empty()) {
                // Written in key order, so that one page of the primary key
                // takes many records in a row (about a tenth fewer page
                // visits for a 2,000-change request).
                std::vector<const Version*> order;
                order.reserve(plan.writes.size());
                for (const auto& v : plan.writes) order.push_back(&v);
                std::sort(order.begin(), order.end(), [](const Version* a, const Version* b) {
                    return std::tie(a->store, a->id) < std::tie(b->store, b->id);
                });
                // A write replaces a record only if stored_versions found it, so insert and update
                // never collide on the primary key.
                VersionArrays added, replaced;
                for (const Version* v : order) {
                    (stored.count(record_key(v->store, v->id)) ? replaced : added).add(*v);
                }
                if (!added.empty()) added.write(tx, "insert_versions", session);
                if (!replaced.empty()) replaced.write(tx, "update_versions", session);
                // Raises the account's sequence by as many numbers as the plan used: from 40 to a
                // planned 43 adds 3.
                auto counted =
                    tx.exec_prepared1("advance_seq", session.user_id, plan.seq - seq);
                // A mismatch throws, which rolls the transaction back; guard then returns it as a
                // PostgreSQL error.
                if (counted[0].as<std::int64_t>() != plan.seq) {
                    throw std::runtime_error("The account's sequence moved under its lock.");
                }
            }
            std::vector<Version> page;
            for (const auto& r :
                 tx.exec_prepared("page", session.user_id, effective_cursor(cursor, plan.seq),
                                  session.session_id, static_cast<std::int64_t>(limit + 1))) {
                page.push_back(read_version(r));
            }
            tx.commit();
            return assemble_reply(std::move(page), plan.sent_back, plan.seq, limit);
        });
    }

    Result<std::vector<Version>> records(std::int64_t user) override {
        return guard<std::vector<Version>>([&](pqxx::connection& c) {
            pqxx::nontransaction tx(c);
            std::vector<Version> out;
            // Byte-wise collation gives the same order on every database regardless of its locale.
            auto rows = tx.exec_params(std::string("SELECT ") + kVersionColumns +
                                           " FROM records WHERE user_id = $1 "
                                           "ORDER BY store COLLATE \"C\", id COLLATE \"C\"",
                                       user);
            for (const auto& r : rows) out.push_back(read_version(r));
            return out;
        });
    }

private:
    // A connection lent to one call; it goes back to the pool unless the call
    // found it broken.
    std::unique_ptr<pqxx::connection> borrow() {
        // The pool's state (idle connections and the open count) is only touched under this mutex.
        std::unique_lock lock(mutex_);
        // Waits until a connection is idle or a new one may still be opened under the limit.
        available_.wait(lock, [&] { return !idle_.empty() || open_ < kMaxConnections; });
        if (!idle_.empty()) {
            auto c = std::move(idle_.back());
            idle_.pop_back();
            return c;
        }
        // The slot is counted before unlocking, so concurrent callers cannot open more than
        // kMaxConnections while this one connects outside the lock.
        ++open_;
        lock.unlock();
        try {
            auto c = std::make_unique<pqxx::connection>(uri_);
            prepare_statements(*c);
            return c;
        } catch (...) {
            // Connecting or preparing failed: releasing the slot lets a waiting caller try
            // instead.
            give_back(nullptr);
            throw;
        }
    }

    void give_back(std::unique_ptr<pqxx::connection> c) {
        {
            std::lock_guard lock(mutex_);
            // A closed connection is dropped and its slot freed; an open one is kept for reuse.
            if (c && c->is_open()) {
                idle_.push_back(std::move(c));
            } else {
                --open_;
            }
        }
        // Notified after unlocking, so the woken caller can take the mutex at once.
        available_.notify_one();
    }

    template <class T, class F>
    Result<T> guard(F&& body) {
        // Declared outside the try so each handler knows whether a connection was borrowed; if
        // borrow itself threw, it has already released its slot.
        std::unique_ptr<pqxx::connection> c;
        try {
            c = borrow();
            T value = body(*c);
            give_back(std::move(c));
            return value;
        } catch (const AccountGone&) {
            if (c) give_back(std::move(c));
            return Error{"The account is gone.", kAccountGoneStatus};
        } catch (const pqxx::broken_connection& e) {
            // A broken connection is discarded rather than pooled.
            if (c) give_back(nullptr);
            return Error{std::string("PostgreSQL connection: ") + e.what()};
        } catch (const std::exception& e) {
            if (c) give_back(std::move(c));
            // Other errors, including SQL errors, keep the connection: the failed transaction has
            // been aborted while unwinding.
            return Error{std::string("PostgreSQL: ") + e.what()};
        }
    }

    // For statements taking a single bigint parameter, committed on their own.
    Status run(const char* sql, std::int64_t value) {
        return guard<Done>([&](pqxx::connection& c) {
            pqxx::work tx(c);
            tx.exec_params0(sql, value);
            tx.commit();
            return Done{};
        });
    }

    std::string uri_;
    std::mutex mutex_;
    std::condition_variable available_;
    std::vector<std::unique_ptr<pqxx::connection>> idle_;
    // Connections in use plus idle ones, also counting a connection still being opened.
    std::size_t open_ = 0;
};

}  // namespace

Result<std::unique_ptr<Storage>> open_postgresql(const std::string& uri) {
    auto storage = std::make_unique<PgStorage>(uri);
    // The storage is only handed out once the schema is current; a migration error is returned
    // instead.
    if (auto migrated = storage->migrate(); !migrated) return migrated.error();
    return std::unique_ptr<Storage>(std::move(storage));
}

}  // namespace quillfen::server
