// The embedded engine: one SQLite file in WAL mode, one connection shared by
// the request threads under a mutex, its prepared statements kept for reuse.

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <unordered_map>

#include <sqlite3.h>

#include "rules.hpp"
#include "storage.hpp"

namespace quillfen::server {

namespace {

// The schema, one migration a step; a database records how many it has.
const char* const kMigrations[] = {
    R"(CREATE TABLE users (
         id INTEGER PRIMARY KEY,
         email TEXT NOT NULL UNIQUE,
         name TEXT NOT NULL,
         password_hash TEXT NOT NULL,
         confirmed INTEGER NOT NULL DEFAULT 0,
         seq INTEGER NOT NULL DEFAULT 0,
         created_at INTEGER NOT NULL);
       CREATE TABLE tokens (
         id INTEGER PRIMARY KEY,
         hash TEXT NOT NULL UNIQUE,
         user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
         device TEXT NOT NULL,
         created_at INTEGER NOT NULL);
       CREATE INDEX tokens_user ON tokens(user_id);
       CREATE TABLE codes (
         user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
         purpose TEXT NOT NULL,
         salt TEXT NOT NULL,
         hash TEXT NOT NULL,
         expires_at INTEGER NOT NULL,
         tries INTEGER NOT NULL DEFAULT 0,
         PRIMARY KEY (user_id, purpose));
       CREATE TABLE records (
         user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
         store TEXT NOT NULL,
         id TEXT NOT NULL,
         updated_at TEXT NOT NULL,
         deleted INTEGER NOT NULL,
         data TEXT NOT NULL,
         seq INTEGER NOT NULL,
         origin INTEGER NOT NULL,
         PRIMARY KEY (user_id, store, id));
       CREATE INDEX records_seq ON records(user_id, seq);
       CREATE TABLE rate_limits (
         key TEXT NOT NULL,
         window_start INTEGER NOT NULL,
         hits INTEGER NOT NULL,
         PRIMARY KEY (key, window_start));
       CREATE INDEX rate_limits_window ON rate_limits(window_start);)",
    // A record remembers the session that sent it, so that session is not
    // sent it back. A plain rowid hands a new session the number of the
    // newest one that ended, which then never got that session's records:
    // session numbers are never used twice from here on, nor below any
    // number a record already names.
    R"(CREATE TABLE tokens_once (
         id INTEGER PRIMARY KEY AUTOINCREMENT,
         hash TEXT NOT NULL UNIQUE,
         user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
         device TEXT NOT NULL,
         created_at INTEGER NOT NULL);
       INSERT INTO tokens_once (id, hash, user_id, device, created_at)
         SELECT id, hash, user_id, device, created_at FROM tokens;
       DROP TABLE tokens;
       ALTER TABLE tokens_once RENAME TO tokens;
       CREATE INDEX tokens_user ON tokens(user_id);
       INSERT INTO sqlite_sequence (name, seq) SELECT 'tokens', 0
         WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'tokens');
       UPDATE sqlite_sequence SET seq = MAX(seq, (SELECT COALESCE(MAX(origin), 0) FROM records))
         WHERE name = 'tokens';)",
};

// Thrown only inside this file, and turned into an Error at every public
// method, so no exception leaves the storage.
struct SqlFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The account a session belongs to was deleted after the session was found.
struct AccountGone {};

struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using DbPtr = std::unique_ptr<sqlite3, DbCloser>;
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// One use of a cached statement: bound in order, reset when it goes.
class Query {
public:
    // Borrows both handles; the statement belongs to SqliteStorage's cache and must stay there for
    // the whole life of the Query, which never finalizes it.
    Query(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    // Resetting and clearing here hands the cached statement back ready for its next use, even
    // when a step threw half-way; without it the next query() of the same SQL would resume this
    // one's rows or keep its old bindings.
    ~Query() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    // SQLite numbers parameters from 1, so the pre-increment binds the first call to the first
    // placeholder, the second to the second, in the order they appear in the SQL.
    Query& bind(std::int64_t value) {
        check(sqlite3_bind_int64(stmt_, ++index_, value));
        return *this;
    }
    // The text is bound where it lies, not copied (a sync binds a few
    // thousand records' data), so it must outlive the query: a temporary,
    // which would be gone before the statement runs, does not compile.
    Query& bind(const std::string& value) {
        check(sqlite3_bind_text(stmt_, ++index_, value.data(), static_cast<int>(value.size()),
                                SQLITE_STATIC));
        return *this;
    }
    Query& bind(std::string&&) = delete;
    // True while there is a row to read.
    bool step() {
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw SqlFailure(sqlite3_errmsg(db_));
    }
    // Steps until SQLITE_DONE and throws rows away; an INSERT, UPDATE or DELETE does its work on
    // the first step, and a statement that yields rows is drained.
    void run() {
        while (step()) {
        }
    }
    // Meaningful only while step() has just returned true.
    std::int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    // The text is fetched before its byte count, so the count matches the text form; a SQL NULL
    // gives a null pointer and so an empty string, and the explicit length keeps embedded NUL
    // bytes.
    std::string text(int column) const {
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
                 : std::string();
    }

private:
    // Binding fails for an index past the statement's placeholders among other cases, so one bind
    // too many throws instead of being ignored.
    void check(int rc) {
        if (rc != SQLITE_OK) throw SqlFailure(sqlite3_errmsg(db_));
    }
    sqlite3* db_;
    sqlite3_stmt* stmt_;
    int index_ = 0;
};

// Column order must match the SELECT lists in sync and records: store, id, updated_at, deleted,
// data, seq, origin; deleted is stored as 0 or 1 and read back as a bool.
Version read_version(const Query& q) {
    return Version{q.text(0), q.text(1),       q.text(2),      q.integer(3) != 0,
                   q.text(4), q.integer(5), q.integer(6)};
}

// The Storage over one connection; each public method runs inside guard, so request threads take
// turns on mutex_, and a statement handed out by query() is used by one Query at a time.
class SqliteStorage final : public Storage {
public:
    // Takes an already opened and configured connection; open_sqlite runs migrate before handing
    // the storage out.
    explicit SqliteStorage(DbPtr db) : db_(std::move(db)) {}

    // Brings the schema up to the number of entries in kMigrations. Example: a database at version
    // 1 runs only kMigrations[1] and is set to 2; a new file gets the row with 0 and runs both.
    // The steps and the new number commit together, so a failing step leaves the version where it
    // was.
    Status migrate() {
        return guard<Done>([&] {
            exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
            Transaction tx(*this);
            std::int64_t version = 0;
            {
                auto q = query("SELECT version FROM schema_version");
                if (q.step()) {
                    version = q.integer(0);
                } else {
                    exec("INSERT INTO schema_version (version) VALUES (0)");
                }
            }
            const auto count = static_cast<std::int64_t>(std::size(kMigrations));
            // Run through sqlite3_exec rather than query, because a migration holds several
            // statements and a prepared statement would run only the first.
            for (; version < count; ++version) exec(kMigrations[version]);
            query("UPDATE schema_version SET version = ?").bind(count).run();
            tx.commit();
            return Done{};
        });
    }

    // A trivial statement, so the result only tells whether the connection still answers.
    Status ping() override {
        return guard<Done>([&] {
            query("SELECT 1").run();
            return Done{};
        });
    }

    // The address is compared exactly as stored; trimming and lowercasing have to happen before
    // this call, since the tests find one row for differently written addresses.
    Result<std::optional<User>> find_user(const std::string& email) override {
        return guard<std::optional<User>>([&]() -> std::optional<User> {
            auto q = query(
                "SELECT id, email, name, password_hash, confirmed FROM users WHERE email = ?");
            q.bind(email);
            if (!q.step()) return std::nullopt;
            return User{q.integer(0), q.text(1), q.text(2), q.text(3), q.integer(4) != 0};
        });
    }

    Result<std::optional<User>> find_user_by_id(std::int64_t user) override {
        return guard<std::optional<User>>([&]() -> std::optional<User> {
            auto q = query(
                "SELECT id, email, name, password_hash, confirmed FROM users WHERE id = ?");
            q.bind(user);
            if (!q.step()) return std::nullopt;
            return User{q.integer(0), q.text(1), q.text(2), q.text(3), q.integer(4) != 0};
        });
    }

    // Returns what happened and the user's id. Under the lock and BEGIN IMMEDIATE the look-up and
    // the write cannot interleave with another registration. A confirmed account is left untouched
    // (AlreadyConfirmed); an unconfirmed one takes the new name and hash (Renewed); an unknown
    // address gets a new row with confirmed 0 and seq 0 (Created).
    Result<std::pair<Registration, std::int64_t>> register_user(const std::string& email,
                                                                const std::string& name,
                                                                const std::string& hash,
                                                                std::int64_t now) override {
        return guard<std::pair<Registration, std::int64_t>>([&] {
            Transaction tx(*this);
            std::pair<Registration, std::int64_t> outcome{Registration::Created, 0};
            bool found = false;
            {
                auto q = query("SELECT id, confirmed FROM users WHERE email = ?");
                q.bind(email);
                if (q.step()) {
                    found = true;
                    outcome = {q.integer(1) != 0 ? Registration::AlreadyConfirmed
                                                 : Registration::Renewed,
                               q.integer(0)};
                }
            }
            if (!found) {
                query("INSERT INTO users (email, name, password_hash, created_at) "
                      "VALUES (?, ?, ?, ?)")
                    .bind(email)
                    .bind(name)
                    .bind(hash)
                    .bind(now)
                    .run();
                // The rowid of the INSERT just run on this connection, read while the lock is
                // still held so no other insert can come in between.
                outcome.second = sqlite3_last_insert_rowid(db_.get());
            } else if (outcome.first == Registration::Renewed) {
                query("UPDATE users SET name = ?, password_hash = ? WHERE id = ?")
                    .bind(name)
                    .bind(hash)
                    .bind(outcome.second)
                    .run();
            }
            tx.commit();
            return outcome;
        });
    }

    // An unknown id matches no row, and that still counts as success.
    Status confirm_user(std::int64_t user) override {
        return run_one("UPDATE users SET confirmed = 1 WHERE id = ?", user);
    }

    Status set_password(std::int64_t user, const std::string& hash) override {
        return guard<Done>([&] {
            query("UPDATE users SET password_hash = ? WHERE id = ?").bind(hash).bind(user).run();
            return Done{};
        });
    }

    // Child tables first, then the user, all in one transaction, so either the account and
    // everything naming it go or nothing does.
    Status delete_user(std::int64_t user) override {
        return guard<Done>([&] {
            Transaction tx(*this);
            // Spelled out rather than left to the cascade, so a database
            // opened without foreign keys still loses every record.
            query("DELETE FROM records WHERE user_id = ?").bind(user).run();
            query("DELETE FROM tokens WHERE user_id = ?").bind(user).run();
            query("DELETE FROM codes WHERE user_id = ?").bind(user).run();
            query("DELETE FROM users WHERE id = ?").bind(user).run();
            tx.commit();
            return Done{};
        });
    }

    // One code per user and purpose: a new code replaces the salt, hash and expiry and sets tries
    // back to 0, so an earlier code for that purpose stops matching.
    Status put_code(std::int64_t user, const std::string& purpose,
                    const StoredCode& code) override {
        return guard<Done>([&] {
            query("INSERT INTO codes (user_id, purpose, salt, hash, expires_at, tries) "
                  "VALUES (?, ?, ?, ?, ?, 0) ON CONFLICT (user_id, purpose) DO UPDATE SET "
                  "salt = excluded.salt, hash = excluded.hash, expires_at = excluded.expires_at, "
                  "tries = 0")
                .bind(user)
                .bind(purpose)
                .bind(code.salt)
                .bind(code.hash)
                .bind(code.expires_at)
                .run();
            return Done{};
        });
    }

    // Reads the code and applies the verdict in one transaction, so two guesses at once are never
    // judged against the same tries count. No row gives Refused without calling judge; Wrong adds
    // a try, Accepted deletes the code so it works once, any other verdict leaves the row as it
    // was. judge runs with mutex_ held, so it must not call back into this storage.
    Result<CodeVerdict> use_code(
        std::int64_t user, const std::string& purpose,
        const std::function<CodeVerdict(const StoredCode&)>& judge) override {
        return guard<CodeVerdict>([&] {
            Transaction tx(*this);
            auto stored = read_code(user, purpose);
            if (!stored) return CodeVerdict::Refused;
            CodeVerdict verdict = judge(*stored);
            if (verdict == CodeVerdict::Wrong) {
                query("UPDATE codes SET tries = tries + 1 WHERE user_id = ? AND purpose = ?")
                    .bind(user)
                    .bind(purpose)
                    .run();
            } else if (verdict == CodeVerdict::Accepted) {
                query("DELETE FROM codes WHERE user_id = ? AND purpose = ?")
                    .bind(user)
                    .bind(purpose)
                    .run();
            }
            tx.commit();
            return verdict;
        });
    }

    Result<std::optional<StoredCode>> find_code(std::int64_t user,
                                                const std::string& purpose) override {
        // A single SELECT needs no transaction of its own.
        return guard<std::optional<StoredCode>>([&] { return read_code(user, purpose); });
    }

    // The id returned is the session number; the AUTOINCREMENT table of the second migration never
    // gives out an id used before, nor one at or below any record's origin.
    Result<std::int64_t> add_token(std::int64_t user, const std::string& token_hash,
                                   const std::string& device, std::int64_t now) override {
        return guard<std::int64_t>([&] {
            query("INSERT INTO tokens (hash, user_id, device, created_at) VALUES (?, ?, ?, ?)")
                .bind(token_hash)
                .bind(user)
                .bind(device)
                .bind(now)
                .run();
            return static_cast<std::int64_t>(sqlite3_last_insert_rowid(db_.get()));
        });
    }

    // Takes the token's hash, not the token; the row id becomes session_id, which sync uses to
    // hold back the records this session sent.
    Result<std::optional<Session>> find_session(const std::string& token_hash) override {
        return guard<std::optional<Session>>([&]() -> std::optional<Session> {
            auto q = query("SELECT user_id, id FROM tokens WHERE hash = ?");
            q.bind(token_hash);
            if (!q.step()) return std::nullopt;
            return Session{q.integer(0), q.integer(1)};
        });
    }

    Status revoke_token(const std::string& token_hash) override {
        return guard<Done>([&] {
            query("DELETE FROM tokens WHERE hash = ?").bind(token_hash).run();
            return Done{};
        });
    }

    // Removes every session of the user; none to remove still counts as success.
    Status revoke_all_tokens(std::int64_t user) override {
        return run_one("DELETE FROM tokens WHERE user_id = ?", user);
    }

    // count(*) always yields exactly one row, so the result of step need not be checked.
    Result<std::int64_t> token_count(std::int64_t user) override {
        return guard<std::int64_t>([&] {
            auto q = query("SELECT count(*) FROM tokens WHERE user_id = ?");
            q.bind(user);
            q.step();
            return q.integer(0);
        });
    }

    // Counts one hit for key in the window beginning at window and returns the count including it.
    // Example: three calls with window 900 give 1, 2, 3; the first call with window 1800 deletes
    // the rows of window 900 for every key and returns 1.
    Result<std::int64_t> count_hit(const std::string& key, std::int64_t window) override {
        return guard<std::int64_t>([&] {
            Transaction tx(*this);
            // Counters of past windows are of no more use, whoever they counted.
            query("DELETE FROM rate_limits WHERE window_start < ?").bind(window).run();
            std::int64_t hits = 0;
            {
                auto q = query(
                    "INSERT INTO rate_limits (key, window_start, hits) VALUES (?, ?, 1) "
                    "ON CONFLICT (key, window_start) DO UPDATE SET hits = hits + 1 "
                    "RETURNING hits");
                q.bind(key).bind(window);
                // RETURNING yields the row after the insert or the update; run then steps on to
                // SQLITE_DONE so the statement is finished before it is reset and the transaction
                // commits.
                if (q.step()) hits = q.integer(0);
                q.run();
            }
            tx.commit();
            return hits;
        });
    }

    Result<SyncReply> sync(const Session& session, std::int64_t cursor,
                           const std::vector<Change>& changes, std::size_t limit) override {
        return guard<SyncReply>([&]() -> SyncReply {
            // Order: read the user's seq, look up the stored version of each named record, let
            // plan_merge choose the writes, write them, store the new seq, then read what this
            // session has not seen; one transaction, so a failure anywhere leaves records and seq
            // as they were.
            Transaction tx(*this);
            std::int64_t seq = 0;
            {
                auto q = query("SELECT seq FROM users WHERE id = ?");
                q.bind(session.user_id);
                // Thrown inside the transaction, so it is rolled back before guard turns it into
                // an Error with kAccountGoneStatus.
                if (!q.step()) throw AccountGone{};
                seq = q.integer(0);
            }
            // Records are looked up and written in key order, so that one
            // index page serves many of them in a row.
            std::vector<const Change*> named;
            // Only pointers are sorted; changes keeps the client's order for plan_merge.
            named.reserve(changes.size());
            for (const auto& change : changes) named.push_back(&change);
            std::sort(named.begin(), named.end(), [](const Change* a, const Change* b) {
                return std::tie(a->store, a->id) < std::tie(b->store, b->id);
            });
            std::map<std::string, Version> stored;
            for (std::size_t i = 0; i < named.size(); ++i) {
                const Change& change = *named[i];
                // After the sort repeats of one store and id sit side by side, so only the first
                // of them is looked up; the map holds at most one version per key anyway.
                if (i > 0 && named[i - 1]->store == change.store && named[i - 1]->id == change.id) {
                    continue;
                }
                auto q = query(
                    "SELECT store, id, updated_at, deleted, data, seq, origin FROM records "
                    "WHERE user_id = ? AND store = ? AND id = ?");
                q.bind(session.user_id).bind(change.store).bind(change.id);
                // Only records already in the table get an entry, under record_key of their store
                // and id.
                if (q.step()) stored.emplace(record_key(change.store, change.id), read_version(q));
            }
            MergePlan plan = plan_merge(changes, stored, seq, session.session_id);
            std::vector<const Version*> writes;
            writes.reserve(plan.writes.size());
            for (const auto& v : plan.writes) writes.push_back(&v);
            std::sort(writes.begin(), writes.end(), [](const Version* a, const Version* b) {
                return std::tie(a->store, a->id) < std::tie(b->store, b->id);
            });
            for (const Version* w : writes) {
                const Version& v = *w;
                query("INSERT INTO records (user_id, store, id, updated_at, deleted, data, seq, "
                      "origin) VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
                      "ON CONFLICT (user_id, store, id) DO UPDATE SET "
                      "updated_at = excluded.updated_at, deleted = excluded.deleted, "
                      "data = excluded.data, seq = excluded.seq, origin = excluded.origin")
                    .bind(session.user_id)
                    .bind(v.store)
                    .bind(v.id)
                    .bind(v.updated_at)
                    .bind(v.deleted ? 1 : 0)
                    .bind(v.data)
                    .bind(v.seq)
                    .bind(v.origin)
                    .run();
            }
            // The user row is written only when the merge moved seq.
            if (plan.seq != seq) {
                query("UPDATE users SET seq = ? WHERE id = ?")
                    .bind(plan.seq)
                    .bind(session.user_id)
                    .run();
            }
            std::vector<Version> page;
            {
                // origin <> session_id holds back records this session sent; the rows come in seq
                // order, at most limit + 1 of them, and assemble_reply gets limit to compare with.
                // Example: limit 500 with 800 newer rows reads 501.
                auto q = query(
                    "SELECT store, id, updated_at, deleted, data, seq, origin FROM records "
                    "WHERE user_id = ? AND seq > ? AND origin <> ? ORDER BY seq LIMIT ?");
                q.bind(session.user_id)
                    .bind(effective_cursor(cursor, plan.seq))
                    .bind(session.session_id)
                    .bind(static_cast<std::int64_t>(limit + 1));
                while (q.step()) page.push_back(read_version(q));
            }
            // The write lock on the file ends here; assemble_reply works only on the rows already
            // copied into page.
            tx.commit();
            return assemble_reply(std::move(page), plan.sent_back, plan.seq, limit);
        });
    }

    // Every record of the user, deleted ones included, ordered by store then id.
    Result<std::vector<Version>> records(std::int64_t user) override {
        return guard<std::vector<Version>>([&] {
            std::vector<Version> out;
            auto q = query(
                "SELECT store, id, updated_at, deleted, data, seq, origin FROM records "
                "WHERE user_id = ? ORDER BY store, id");
            q.bind(user);
            while (q.step()) out.push_back(read_version(q));
            return out;
        });
    }

private:
    // BEGIN IMMEDIATE takes the write lock at once, so a second process on
    // the same file waits at the start instead of failing half-way.
    class Transaction {
    public:
        // BEGIN goes through exec, so if it fails the constructor throws and no Transaction exists
        // to roll back.
        explicit Transaction(SqliteStorage& s) : s_(s) { s_.exec("BEGIN IMMEDIATE"); }
        // Calls sqlite3_exec directly and ignores its result, so the rollback cannot throw from a
        // destructor, which during unwinding would end the program.
        ~Transaction() {
            if (!done_) sqlite3_exec(s_.db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        }
        // done_ is set only after COMMIT succeeded; a failed COMMIT throws and the destructor
        // still rolls back.
        void commit() {
            s_.exec("COMMIT");
            done_ = true;
        }

    private:
        SqliteStorage& s_;
        bool done_ = false;
    };

    // Runs body with mutex_ held and wraps its outcome in a Result. The body's Transaction is a
    // local of the lambda, so when an exception leaves it the rollback runs during unwinding,
    // before the catch and still under the lock. Messages of SqlFailure and any other
    // std::exception get a "SQLite: " prefix.
    template <class T, class F>
    Result<T> guard(F&& body) {
        std::lock_guard lock(mutex_);
        try {
            return T(body());
        } catch (const AccountGone&) {
            return Error{"The account is gone.", kAccountGoneStatus};
        } catch (const std::exception& e) {
            return Error{std::string("SQLite: ") + e.what()};
        }
    }

    // For one-parameter statements whose only outcome is success or failure.
    Status run_one(const char* sql, std::int64_t value) {
        return guard<Done>([&] {
            query(sql).bind(value).run();
            return Done{};
        });
    }

    // Called inside guard by use_code and find_code; it takes no lock itself, since mutex_ is not
    // recursive.
    std::optional<StoredCode> read_code(std::int64_t user, const std::string& purpose) {
        auto q = query(
            "SELECT salt, hash, expires_at, tries FROM codes WHERE user_id = ? AND purpose = ?");
        q.bind(user).bind(purpose);
        if (!q.step()) return std::nullopt;
        return StoredCode{q.text(0), q.text(1), q.integer(2), static_cast<int>(q.integer(3))};
    }

    // For statements without parameters, or several in one string; SQLite allocates message
    // itself, so it is copied into a std::string and then freed with sqlite3_free before the
    // throw.
    void exec(const char* sql) {
        char* message = nullptr;
        if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, &message) != SQLITE_OK) {
            std::string text = message ? message : "unknown error";
            sqlite3_free(message);
            throw SqlFailure(text);
        }
    }

    // Prepares on first use and keeps the statement until the storage is destroyed;
    // SQLITE_PREPARE_PERSISTENT tells SQLite it will be reused. Only the first statement of sql is
    // prepared, and a failed prepare caches nothing. Two live Query objects of the same SQL would
    // share one statement, so a Query must be gone before its SQL is asked for again.
    Query query(const char* sql) {
        auto it = statements_.find(sql);
        if (it == statements_.end()) {
            sqlite3_stmt* raw = nullptr;
            if (sqlite3_prepare_v3(db_.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &raw,
                                   nullptr) != SQLITE_OK) {
                throw SqlFailure(sqlite3_errmsg(db_.get()));
            }
            it = statements_.emplace(sql, StatementPtr(raw)).first;
        }
        return Query(db_.get(), it->second.get());
    }

    // Held by guard for the whole of each public call; it stands in for the per-call mutex that
    // SQLITE_OPEN_NOMUTEX leaves out.
    std::mutex mutex_;
    // Statements die before the connection: members go in reverse order.
    DbPtr db_;
    // Keyed by the SQL text's address: every statement is a string literal,
    // and a look-up by address costs no copy or comparison of the text.
    std::unordered_map<const char*, StatementPtr> statements_;
};

}  // namespace

Result<std::unique_ptr<Storage>> open_sqlite(const std::string& path) {
    sqlite3* raw = nullptr;
    // Our own mutex guards the connection, so SQLite's per-call one is left out.
    int rc = sqlite3_open_v2(path.c_str(), &raw,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    // Owned before the check: sqlite3_open_v2 can hand back a handle even when it fails, and that
    // handle must still be closed.
    DbPtr db(raw);
    if (rc != SQLITE_OK) {
        return Error{"Could not open the SQLite database " + path + ": " +
                     (raw ? sqlite3_errmsg(raw) : "out of memory")};
    }
    // A lock held by another connection is waited for up to 10000 ms before a call fails with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(db.get(), 10000);
    // WAL lets readers go on while one writes; NORMAL syncs at checkpoints,
    // which WAL keeps safe against a crash of the process.
    const char* setup =
        "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON;";
    char* message = nullptr;
    // foreign_keys holds for this connection only, so it is set here with the others; a failure
    // returns before any storage exists.
    if (sqlite3_exec(db.get(), setup, nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : "unknown error";
        sqlite3_free(message);
        return Error{"Could not set up the SQLite database " + path + ": " + text};
    }
    auto storage = std::make_unique<SqliteStorage>(std::move(db));
    // A failed migration is passed on as the Error, and the storage with its connection is
    // destroyed on the way out.
    if (auto migrated = storage->migrate(); !migrated) return migrated.error();
    return std::unique_ptr<Storage>(std::move(storage));
}

}  // namespace quillfen::server
