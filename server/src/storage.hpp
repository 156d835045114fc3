#pragma once

// Where the server keeps accounts, tokens, codes, rate-limit counters and
// every account's records. Two engines behind one interface: SQLite for one
// machine with no set-up, PostgreSQL for several server processes on one
// database. Every method is safe to call from many request threads at once.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "records.hpp"
#include "result.hpp"

namespace quillfen::server {

// The status of a sync whose account no longer exists: to the device, its
// session has ended.
inline constexpr int kAccountGoneStatus = 401;

enum class Registration {
    Created,           // a new, unconfirmed account
    Renewed,           // an unconfirmed account took the new name and password
    AlreadyConfirmed,  // the address belongs to a confirmed account: nothing changed
};

class Storage {
public:
    virtual ~Storage() = default;

    // Whether the database answers.
    virtual Status ping() = 0;

    virtual Result<std::optional<User>> find_user(const std::string& email) = 0;
    virtual Result<std::optional<User>> find_user_by_id(std::int64_t user) = 0;
    // Creates the account, or renews one that was never confirmed, in one step.
    virtual Result<std::pair<Registration, std::int64_t>> register_user(
        const std::string& email, const std::string& name, const std::string& password_hash,
        std::int64_t now) = 0;
    virtual Status confirm_user(std::int64_t user) = 0;
    virtual Status set_password(std::int64_t user, const std::string& password_hash) = 0;
    // The account and everything it owns: records, tokens, codes.
    virtual Status delete_user(std::int64_t user) = 0;

    // Replaces any earlier code of the same purpose.
    virtual Status put_code(std::int64_t user, const std::string& purpose,
                            const StoredCode& code) = 0;
    // Reads the code of that purpose and, in the same transaction, applies the
    // judge's verdict: Accepted uses it up, Wrong counts a try. No stored code
    // is Refused without asking the judge.
    virtual Result<CodeVerdict> use_code(
        std::int64_t user, const std::string& purpose,
        const std::function<CodeVerdict(const StoredCode&)>& judge) = 0;
    virtual Result<std::optional<StoredCode>> find_code(std::int64_t user,
                                                        const std::string& purpose) = 0;

    // Returns the new session's id.
    virtual Result<std::int64_t> add_token(std::int64_t user, const std::string& token_hash,
                                           const std::string& device, std::int64_t now) = 0;
    virtual Result<std::optional<Session>> find_session(const std::string& token_hash) = 0;
    virtual Status revoke_token(const std::string& token_hash) = 0;
    virtual Status revoke_all_tokens(std::int64_t user) = 0;
    virtual Result<std::int64_t> token_count(std::int64_t user) = 0;

    // Counts one more request against `key` in the window starting at
    // `window`, and gives the count including it.
    virtual Result<std::int64_t> count_hit(const std::string& key, std::int64_t window) = 0;

    // Takes a device's changes and gives what it should get back, in one
    // transaction: the account's sequence numbers are handed out inside it.
    // When the account was deleted since the session was found, nothing is
    // written and the error's status is kAccountGoneStatus.
    virtual Result<SyncReply> sync(const Session& session, std::int64_t cursor,
                                   const std::vector<Change>& changes, std::size_t limit) = 0;
    // Every record the account holds, tombstones included, in key order.
    virtual Result<std::vector<Version>> records(std::int64_t user) = 0;
};

// "sqlite:PATH" or "postgresql://…" (also "postgres://…"). Applies the
// schema's migrations before it gives the storage.
Result<std::unique_ptr<Storage>> open_storage(const std::string& url);

Result<std::unique_ptr<Storage>> open_sqlite(const std::string& path);
Result<std::unique_ptr<Storage>> open_postgresql(const std::string& uri);

}  // namespace quillfen::server
