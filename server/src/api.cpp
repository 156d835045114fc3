/*
 * Runs the account server's endpoints as plain functions of an ApiRequest. handle picks the step
 * by endpoint name, and each step reads its body, consults Storage, may send a code through Mailer
 * and returns an ApiReply. Refusals travel as thrown Refusal values: take keeps a reader's own
 * status and sentence, while need turns a storage or hashing failure into a 500. handle turns
 * either kind into a JSON error reply, logging the detail of 5xx ones. Account steps go through
 * open_step for rate counting first, and session steps go through session_of for the bearer token.
 */
#include "api.hpp"

#include <nlohmann/json.hpp>

#include "rules.hpp"
#include "secrets.hpp"

namespace quillfen::server {

namespace {

using nlohmann::json;

constexpr const char* kServerFault = "Something went wrong on the server. Try again later.";
constexpr const char* kWrongLogin = "Wrong email or password.";
constexpr const char* kBadCode = "That code is wrong or has expired. Ask for a new code.";
constexpr const char* kSessionEnded = "Your session has ended. Sign in again.";
constexpr const char* kTooMany = "Too many tries. Wait a few minutes and try again.";
constexpr const char* kMailFailed = "Could not send the email. Try again later.";

// Thrown by the steps below for a refusal; caught in handle(), never further.
struct Refusal {
    int status;
    std::string message;
};

ApiReply refuse(int status, std::string_view message) {
    return ApiReply{status, error_json(message)};
}

// For a body reader's result: its 4xx status and sentence reach the client unchanged.
template <class T>
T take(Result<T> result) {
    if (!result) throw Refusal{result.error().status, result.error().message};
    return std::move(result.value());
}

// A storage or mail failure is the server's fault, whatever its status says.
template <class T>
T need(Result<T> result) {
    if (!result) throw Refusal{500, result.error().message};
    return std::move(result.value());
}

// The replace error handler makes dump substitute invalid UTF-8 in the stored email or name
// instead of throwing.
std::string signed_in(const User& user, const std::string& token) {
    return json{{"token", token}, {"user", {{"email", user.email}, {"name", user.name}}}}.dump(
        -1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

Api::Api(Storage& storage, Mailer& mailer, Limits limits, Clock clock, Log& log)
    : storage_(storage), mailer_(mailer), limits_(limits), clock_(std::move(clock)), log_(log) {}

ApiReply Api::handle(std::string_view endpoint, const ApiRequest& request) noexcept {
    try {
        if (endpoint == "register") return do_register(request);
        if (endpoint == "login") return do_login(request);
        if (endpoint == "verify") return do_verify(request);
        if (endpoint == "resend") return do_resend(request);
        if (endpoint == "forgot") return do_forgot(request);
        if (endpoint == "reset") return do_reset(request);
        if (endpoint == "sync") return do_sync(request);
        if (endpoint == "logout") return do_logout(request);
        if (endpoint == "account/delete") return do_delete(request);
        return refuse(404, "There is no such endpoint.");
    } catch (const Refusal& r) {
        // 503 is kept apart because issue_code throws it for a failed mail, which gets its own
        // sentence; every other 5xx becomes a 500 with the generic sentence.
        if (r.status >= 500) {
            // The detail is for the operator; the client gets a plain sentence.
            try {
                log_.line("error in /api/" + std::string(endpoint) + ": " + r.message);
                return refuse(r.status == 503 ? 503 : 500,
                              r.status == 503 ? kMailFailed : kServerFault);
            } catch (...) {
            }
            // Reached only if logging or building the reply threw; the status still reports a
            // server error but the body is bare.
            return ApiReply{500, "{}"};
        }
        try {
            return refuse(r.status, r.message);
        } catch (...) {
            return ApiReply{r.status, "{}"};
        }
    } catch (const std::exception& e) {
        try {
            log_.line("error in /api/" + std::string(endpoint) + ": " + e.what());
            return refuse(500, kServerFault);
        } catch (...) {
        }
    } catch (...) {
    }
    // Fallback for a std::exception whose logging or reply threw, and for anything thrown that is
    // neither a Refusal nor a std::exception.
    return ApiReply{500, "{\"error\":\"Something went wrong on the server. Try again later.\"}"};
}

ApiReply Api::health() noexcept {
    // A false ping and any exception both answer 503.
    try {
        if (storage_.ping()) return ApiReply{200, "{\"ok\":true}"};
        return refuse(503, "The database does not answer.");
    } catch (...) {
        return ApiReply{503, "{\"error\":\"The database does not answer.\"}"};
    }
}

namespace {

// Counts one request against a key and refuses it past the limit.
void limit(Storage& storage, const std::string& key, std::int64_t max, std::int64_t now,
           std::int64_t window) {
    // A max of 0 or less switches the limit off. Otherwise the request is refused once count_hit's
    // result exceeds max: with max 10, a result of 10 passes and 11 gets a 429.
    if (max <= 0) return;
    if (need(storage.count_hit(key, window_start(now, window))) > max) {
        throw Refusal{429, kTooMany};
    }
}

}  // namespace

// Sends a fresh code of a purpose; the earlier one of that purpose is gone.
static void issue_code(Storage& storage, Mailer& mailer, const User& user,
                       const std::string& purpose, std::int64_t now) {
    // The code is stored only as a salted hash with its expiry, and this happens before the mail
    // goes out; a failed send throws 503, which handle answers with the mail-failure sentence.
    std::string code = new_code();
    std::string salt = new_salt();
    need(storage.put_code(user.id, purpose,
                          StoredCode{salt, code_hash(salt, purpose, code), now + kCodeLifetimeSeconds, 0}));
    if (auto sent = mailer.send(Mail{user.email, purpose, code}); !sent) {
        throw Refusal{503, "mail to a " + purpose + " code failed: " + sent.error().message};
    }
}

template <class Body>
Body Api::open_step(const ApiRequest& request, Result<Body> (*read)(std::string_view),
                    std::int64_t now) {
    // Counted before reading, so malformed requests count against the client too.
    limit(storage_, "ip:" + request.client_ip, limits_.per_ip, now, limits_.window_seconds);
    Body body = take(read(request.body));
    // The second count comes after reading because it needs the address from the body; a body that
    // fails to read is counted only against the client address.
    limit(storage_, "email:" + body.email, limits_.per_address, now, limits_.window_seconds);
    return body;
}

ApiReply Api::start_session(const User& user, const std::string& device, std::int64_t now) {
    std::string token = new_token();
    // Only the SHA-256 of the token is stored; the plain token goes only into this reply.
    need(storage_.add_token(user.id, sha256_hex(token), device, now));
    return ApiReply{200, signed_in(user, token)};
}

ApiReply Api::do_register(const ApiRequest& request) {
    const auto now = clock_();
    auto body = open_step(request, read_register, now);
    auto existing = need(storage_.find_user(body.email));
    // register_user can still answer AlreadyConfirmed, so the same refusal is repeated on its
    // outcome below; otherwise a verify code is issued and the reply is 200 with an empty object.
    if (existing && existing->confirmed) {
        return refuse(409, "An account with this email already exists. Sign in instead.");
    }
    auto hash = need(hash_password(body.password));
    auto [outcome, id] = need(storage_.register_user(body.email, body.name, hash, now));
    if (outcome == Registration::AlreadyConfirmed) {
        return refuse(409, "An account with this email already exists. Sign in instead.");
    }
    issue_code(storage_, mailer_, User{id, body.email, body.name, hash, false}, "verify", now);
    return ApiReply{};
}

ApiReply Api::do_login(const ApiRequest& request) {
    const auto now = clock_();
    auto body = open_step(request, read_login, now);
    auto user = need(storage_.find_user(body.email));
    if (!user) {
        // The same work as a real check, so the time taken tells nothing of
        // whether the address has an account.
        password_matches(dummy_hash(), body.password);
        return refuse(401, kWrongLogin);
    }
    if (!password_matches(user->password_hash, body.password)) return refuse(401, kWrongLogin);
    // A right password on an unconfirmed account sends a new verify code and answers 200 without a
    // token instead of starting a session.
    if (!user->confirmed) {
        issue_code(storage_, mailer_, *user, "verify", now);
        return ApiReply{};
    }
    return start_session(*user, body.device, now);
}

ApiReply Api::do_verify(const ApiRequest& request) {
    const auto now = clock_();
    auto body = open_step(request, read_verify, now);
    auto user = need(storage_.find_user(body.email));
    if (!user) return refuse(400, kBadCode);
    // use_code hands the stored code to the lambda; judge_code decides from the stored record, the
    // hash of the typed code under the stored salt, and now, and only Accepted confirms the
    // account.
    auto verdict = need(storage_.use_code(user->id, "verify", [&](const StoredCode& stored) {
        return judge_code(stored, code_hash(stored.salt, "verify", body.code), now);
    }));
    if (verdict != CodeVerdict::Accepted) return refuse(400, kBadCode);
    need(storage_.confirm_user(user->id));
    return start_session(*user, body.device, now);
}

ApiReply Api::do_resend(const ApiRequest& request) {
    const auto now = clock_();
    auto body = open_step(request, read_resend, now);
    auto user = need(storage_.find_user(body.email));
    // The same answer whether or not there is an account, so nobody can
    // probe for addresses; a confirmed address needs no confirming code.
    if (user && (body.purpose == "reset" || !user->confirmed)) {
        issue_code(storage_, mailer_, *user, body.purpose, now);
    }
    return ApiReply{};
}

ApiReply Api::do_forgot(const ApiRequest& request) {
    const auto now = clock_();
    auto body = open_step(request, read_forgot, now);
    auto user = need(storage_.find_user(body.email));
    if (user) issue_code(storage_, mailer_, *user, "reset", now);
    return ApiReply{};
}

ApiReply Api::do_reset(const ApiRequest& request) {
    const auto now = clock_();
    auto body = open_step(request, read_reset, now);
    auto user = need(storage_.find_user(body.email));
    if (!user) return refuse(400, kBadCode);
    // Hashed before the code is used up, so a failure here costs no code.
    auto hash = need(hash_password(body.password));
    auto verdict = need(storage_.use_code(user->id, "reset", [&](const StoredCode& stored) {
        return judge_code(stored, code_hash(stored.salt, "reset", body.code), now);
    }));
    if (verdict != CodeVerdict::Accepted) return refuse(400, kBadCode);
    need(storage_.set_password(user->id, hash));
    // Whoever could read the mail owns the address: it counts as confirmed.
    need(storage_.confirm_user(user->id));
    // Every earlier token is revoked before the new one is made, so only the device that reset
    // keeps a session.
    need(storage_.revoke_all_tokens(user->id));
    return start_session(*user, body.device, now);
}

namespace {

Session session_of(Storage& storage, const ApiRequest& request) {
    auto token = bearer_token(request.authorization);
    if (!token) throw Refusal{401, kSessionEnded};
    auto session = need(storage.find_session(sha256_hex(*token)));
    if (!session) throw Refusal{401, kSessionEnded};
    return *session;
}

}  // namespace

ApiReply Api::do_sync(const ApiRequest& request) {
    Session session = session_of(storage_, request);
    auto body = take(read_sync(request.body));
    auto reply = storage_.sync(session, body.cursor, body.changes, kChangesPerReply);
    // Deleted by another device between the token check and the sync.
    if (!reply && reply.error().status == kAccountGoneStatus) return refuse(401, kSessionEnded);
    return ApiReply{200, reply_json(need(std::move(reply)))};
}

ApiReply Api::do_logout(const ApiRequest& request) {
    session_of(storage_, request);
    // session_of has already thrown unless a bearer token parsed and matched a session, so the
    // dereference has a value; the token is parsed again because session_of returns only the
    // session.
    need(storage_.revoke_token(sha256_hex(*bearer_token(request.authorization))));
    return ApiReply{};
}

ApiReply Api::do_delete(const ApiRequest& request) {
    const auto now = clock_();
    Session session = session_of(storage_, request);
    // Unlike open_step, the counts come after the session check and are keyed by account id,
    // sharing the per_address limit.
    limit(storage_, "ip:" + request.client_ip, limits_.per_ip, now, limits_.window_seconds);
    limit(storage_, "account:" + std::to_string(session.user_id), limits_.per_address, now,
          limits_.window_seconds);
    auto body = take(read_delete(request.body));
    auto user = need(storage_.find_user_by_id(session.user_id));
    // The account may be gone even though its token was found, so this answers as an ended
    // session.
    if (!user) return refuse(401, kSessionEnded);
    if (!password_matches(user->password_hash, body.password)) {
        return refuse(403, "Wrong password.");
    }
    need(storage_.delete_user(user->id));
    return ApiReply{};
}

const std::string& Api::dummy_hash() {
    // call_once computes the hash only on the first login for an unknown address, even with
    // concurrent callers; if hashing fails, the stored hash is an empty string.
    std::call_once(dummy_once_, [&] {
        auto hash = hash_password("not a password of anyone");
        dummy_hash_ = hash ? *hash : std::string();
    });
    return dummy_hash_;
}

}  // namespace quillfen::server
