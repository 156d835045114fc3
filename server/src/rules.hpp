#pragma once

// The account server's rules as plain functions over plain values: reading
// and checking requests, who wins a merge, what a sync reply holds, the
// cross-origin decision and the code check. Nothing here touches a socket,
// a database or a clock of its own.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records.hpp"
#include "result.hpp"

namespace quillfen::server {

inline constexpr std::size_t kMaxEmailLength = 254;
inline constexpr std::size_t kMaxPasswordLength = 1024;
inline constexpr std::size_t kMinPasswordLength = 8;
inline constexpr std::size_t kMaxNameLength = 200;
inline constexpr std::size_t kMaxDeviceLength = 200;
inline constexpr std::size_t kMaxIdLength = 256;
inline constexpr std::size_t kMaxTimestampLength = 64;
inline constexpr std::size_t kMaxChangesPerSync = 2000;
inline constexpr std::size_t kChangesPerReply = 1000;
inline constexpr std::size_t kMaxBodyBytes = 8 * 1024 * 1024;
inline constexpr int kMaxCodeTries = 5;
inline constexpr std::int64_t kCodeLifetimeSeconds = 10 * 60;

// The four record stores a device syncs.
bool is_synced_store(std::string_view store);

// Addresses are compared trimmed and in lower case, as the client sends them.
std::string normalize_email(std::string_view email);
// One or more visible characters, "@", one or more, ".", one or more; no
// blanks or control characters anywhere (they could break a mail header).
bool is_valid_email(std::string_view email);
// Characters, not bytes: "at least 8 characters" counts what the user typed.
std::size_t utf8_length(std::string_view text);

struct RegisterRequest {
    std::string name, email, password;
};
struct LoginRequest {
    std::string email, password, device;
};
struct CodeRequest {  // verify
    std::string email, code, device;
};
struct ResendRequest {
    std::string email, purpose;
};
struct ForgotRequest {
    std::string email;
};
struct ResetRequest {
    std::string email, code, password, device;
};
struct DeleteRequest {
    std::string password;
};
struct SyncRequest {
    std::int64_t cursor = 0;
    std::vector<Change> changes;
    std::size_t skipped = 0;  // changes left out as malformed
};

// Each reads a request body; a refusal carries status 400 (or 413 for a
// sync over the size limits) and a sentence for the client.
Result<RegisterRequest> read_register(std::string_view body);
Result<LoginRequest> read_login(std::string_view body);
Result<CodeRequest> read_verify(std::string_view body);
Result<ResendRequest> read_resend(std::string_view body);
Result<ForgotRequest> read_forgot(std::string_view body);
Result<ResetRequest> read_reset(std::string_view body);
Result<DeleteRequest> read_delete(std::string_view body);
Result<SyncRequest> read_sync(std::string_view body);

// The token of an "authorization: Bearer …" header, when it has the form of
// one this server hands out.
std::optional<std::string> bearer_token(std::string_view header);

// Of two timestamps, the first is newer only when it sorts after the second
// as text; equal is not newer. An incoming change wins over nothing stored.
bool incoming_wins(const Change& incoming, const Version* stored);

// What one sync request does to an account's records.
struct MergePlan {
    std::vector<Version> writes;     // winners, with their new sequence numbers
    std::vector<Version> sent_back;  // the stored winner of every losing change
    std::int64_t seq = 0;            // the account's sequence after the writes
};

// `stored` holds the account's current version of every record the request
// names (by record_key); `seq` is the account's last sequence number.
MergePlan plan_merge(const std::vector<Change>& incoming,
                     const std::map<std::string, Version>& stored, std::int64_t seq,
                     std::int64_t origin);

std::string record_key(std::string_view store, std::string_view id);

// A cursor the account never handed out (say, from before a restore of the
// server's database) would hide changes for ever: such a device starts over.
std::int64_t effective_cursor(std::int64_t cursor, std::int64_t account_seq);

// `page` is what the account holds after the cursor from other devices, in
// sequence order, up to one more than `limit` (the extra one tells that more
// remain).
SyncReply assemble_reply(std::vector<Version> page, const std::vector<Version>& sent_back,
                         std::int64_t account_seq, std::size_t limit);

// The reply's body, `data` passed through as the JSON text it was stored as.
std::string reply_json(const SyncReply& reply);

// Which origin a cross-origin reply names: the request's own when it is
// allowed, else none. "*" and "null" are never allowed.
inline constexpr std::string_view kPagesOrigin = "pages://localhost";
std::optional<std::string> allowed_origin(std::string_view origin,
                                          const std::vector<std::string>& extra_origins);
bool is_acceptable_origin_setting(std::string_view origin);

// The code check: `given_hash` is the hash of what the user typed, made with
// the stored code's salt.
CodeVerdict judge_code(const StoredCode& stored, std::string_view given_hash, std::int64_t now);

// Fixed windows: every request in one window counts against one counter.
std::int64_t window_start(std::int64_t now, std::int64_t window_seconds);

// The JSON body of a refusal.
std::string error_json(std::string_view message);

}  // namespace quillfen::server
