/*
 * Turns raw request bodies into checked request values and makes the sync server's decisions as
 * pure functions. Small account requests are parsed by read_object into nlohmann trees and checked
 * by the text_member family, and each refusal is a 400 Error. The sync body goes through simdjson
 * instead, and read_change writes each record's data back out as compact text with
 * append_minified. plan_merge weighs those Changes against stored Versions with incoming_wins.
 * assemble_reply and reply_json then build and write the reply. The remaining helpers cover
 * tokens, origins, code verdicts and rate windows, and none keeps state between calls.
 */
#include "rules.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>
#include <simdjson.h>

namespace quillfen::server {

using nlohmann::json;

namespace {

// is_synced_store accepts only these names. read_change drops a change that names any other store,
// and read_sync counts it as skipped.
constexpr std::array<std::string_view, 4> kSyncedStores = {"books", "entries", "categories",
                                                           "parties"};
// Records are a few levels deep; anything far deeper is an attack on the
// recursive parts of JSON handling (writing it back out recurses per level).
constexpr int kMaxJsonDepth = 64;

// Every malformed-body refusal carries 400. In read_sync, the change-count limit uses 413 instead,
// and the memory failure passes no status at all.
Error bad_request(std::string message) { return Error{std::move(message), 400}; }

// A byte scan run before nlohmann's recursive parse. It counts open brackets and braces that fall
// outside strings and stops at the first one past kMaxJsonDepth, so 65 '[' in a row return true at
// the 65th. Brackets inside string text, as in "[[", are not counted. It does not judge whether
// the body is well formed, which is left to the parse.
bool nested_too_deeply(std::string_view body) {
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonDepth) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

Result<json> read_object(std::string_view body) {
    if (nested_too_deeply(body)) return bad_request("The request is nested too deeply.");
    // Exceptions are off, so malformed text gives a discarded value instead of a throw; nullptr
    // means no parse callback.
    json parsed = json::parse(body.begin(), body.end(), nullptr, false);
    if (parsed.is_discarded()) return bad_request("The request body is not valid JSON.");
    // A valid array, string or number is still refused, because every reader below looks members
    // up by name.
    if (!parsed.is_object()) return bad_request("The request body must be a JSON object.");
    return parsed;
}

// A required text member, at most `max` characters long.
Result<std::string> text_member(const json& body, const char* name, std::size_t max,
                                const char* too_long) {
    // A missing member and one of the wrong type get the same message. The limit counts characters
    // via utf8_length, so a max of 200 lets through 200 two-byte characters, which is 400 bytes.
    auto it = body.find(name);
    if (it == body.end() || !it->is_string()) {
        return bad_request(std::string("The request needs \"") + name + "\" as text.");
    }
    std::string value = it->get<std::string>();
    if (utf8_length(value) > max) return bad_request(too_long);
    // A NUL would be cut short or refused by the databases' text types.
    if (value.find('\0') != std::string::npos) {
        return bad_request(std::string("\"") + name + "\" must not hold a NUL character.");
    }
    return value;
}

// An optional text member: absent gives "".
Result<std::string> optional_text(const json& body, const char* name, std::size_t max,
                                  const char* too_long) {
    // A member set to null counts as absent, so "device": null gives "". Any other non-string
    // value still fails in text_member.
    if (!body.contains(name) || body[name].is_null()) return std::string();
    return text_member(body, name, max, too_long);
}

Result<std::string> email_member(const json& body) {
    auto raw = text_member(body, "email", kMaxEmailLength * 4, "The email address is too long.");
    if (!raw) return raw.error();
    std::string email = normalize_email(*raw);
    if (email.size() > kMaxEmailLength) return bad_request("The email address is too long.");
    if (!is_valid_email(email)) return bad_request("Enter your email address.");
    return email;
}

// The password is neither trimmed nor normalized. Only a new password, from register or reset,
// must reach kMinPasswordLength characters, so login and delete accept whatever length was set
// before.
Result<std::string> password_member(const json& body, bool new_password) {
    auto password = text_member(body, "password", kMaxPasswordLength, "The password is too long.");
    // The Result itself is returned so that text_member's error passes through unchanged.
    if (!password) return password;
    if (new_password && utf8_length(*password) < kMinPasswordLength) {
        return bad_request("Use a password of at least 8 characters.");
    }
    return password;
}

Result<std::string> code_member(const json& body) {
    // Up to 64 characters are taken, so a pasted code wrapped in spaces or newlines is trimmed
    // rather than refused. Exactly six ASCII digits must remain: " 012345\n" becomes "012345",
    // while "12 345" fails.
    auto raw = text_member(body, "code", 64, "Enter the 6-digit code from the email.");
    if (!raw) return raw;
    std::string code = *raw;
    auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!code.empty() && blank(code.back())) code.pop_back();
    code.erase(code.begin(), std::find_if_not(code.begin(), code.end(), blank));
    bool digits = code.size() == 6 && std::all_of(code.begin(), code.end(), [](unsigned char c) {
                      return c >= '0' && c <= '9';
                  });
    if (!digits) return bad_request("Enter the 6-digit code from the email.");
    return code;
}

Result<std::string> device_member(const json& body) {
    // An absent or null device label gives an empty string.
    return optional_text(body, "device", kMaxDeviceLength, "The device label is too long.");
}

// The body of a JSON string: quotes, backslashes and control characters
// escaped, as both simdjson and nlohmann write them; runs that need nothing
// are copied whole.
void append_escaped(std::string& out, std::string_view s) {
    // The table is built at compile time and marks the 32 control bytes plus the quote and the
    // backslash. Bytes 0x80 and above pass through untouched, so non-ASCII text is copied byte for
    // byte.
    static constexpr auto kNeedsEscape = [] {
        std::array<bool, 256> table{};
        for (int c = 0; c < 0x20; ++c) table[c] = true;
        table['"'] = table['\\'] = true;
        return table;
    }();
    static constexpr char kHex[] = "0123456789abcdef";
    std::size_t i = 0;
    // Each pass copies the longest run that needs no escaping, then escapes one byte, and returns
    // once the input is used up.
    for (;;) {
        const std::size_t run = i;
        while (i < s.size() && !kNeedsEscape[static_cast<unsigned char>(s[i])]) ++i;
        out.append(s.data() + run, i - run);
        if (i == s.size()) return;
        const auto c = static_cast<unsigned char>(s[i++]);
        switch (c) {
            case '"': out.append("\\\"", 2); break;
            case '\\': out.append("\\\\", 2); break;
            case '\b': out.append("\\b", 2); break;
            case '\t': out.append("\\t", 2); break;
            case '\n': out.append("\\n", 2); break;
            case '\f': out.append("\\f", 2); break;
            case '\r': out.append("\\r", 2); break;
            default: {
                const char code[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
                out.append(code, sizeof code);
            }
        }
    }
}

template <class Number>
void append_number(std::string& out, Number n) {
    // 24 bytes hold any 64-bit integer in decimal (at most 20 digits plus a sign), so to_chars
    // cannot run out of room.
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out.append(digits, end);
}

// A parsed value written back as compact JSON, the same text simdjson's own
// minify gives, straight into one string: a record's data is most of a
// request, and the general minifier spent longer than the parse. Recursion
// is bounded by the parser's depth limit.
void append_minified(std::string& out, simdjson::dom::element value) {
    using Type = simdjson::dom::element_type;
    // Object members are written in document order, and repeated keys are kept as parsed. Each
    // value_unsafe call comes after type() has already settled the kind, so no error is left to
    // check.
    switch (value.type()) {
        case Type::OBJECT: {
            out += '{';
            bool first = true;
            simdjson::dom::object object = value.get_object().value_unsafe();
            for (auto field : object) {
                if (!first) out += ',';
                first = false;
                out += '"';
                append_escaped(out, field.key);
                out += "\":";
                append_minified(out, field.value);
            }
            out += '}';
            break;
        }
        case Type::ARRAY: {
            out += '[';
            bool first = true;
            simdjson::dom::array array = value.get_array().value_unsafe();
            for (auto item : array) {
                if (!first) out += ',';
                first = false;
                append_minified(out, item);
            }
            out += ']';
            break;
        }
        case Type::STRING:
            out += '"';
            append_escaped(out, value.get_string().value_unsafe());
            out += '"';
            break;
        case Type::INT64: append_number(out, value.get_int64().value_unsafe()); break;
        case Type::UINT64: append_number(out, value.get_uint64().value_unsafe()); break;
        case Type::BOOL: out += value.get_bool().value_unsafe() ? "true" : "false"; break;
        case Type::NULL_VALUE: out += "null"; break;
        // simdjson's own shortest form, so a stored number reads back as sent.
        case Type::DOUBLE: out += simdjson::minify(value); break;
    }
}

// A record by (store, id), as views into versions and changes that outlive
// the lookup: a request of 2,000 changes then builds no key strings.
using Name = std::pair<std::string_view, std::string_view>;
// Combines the two string hashes as h1 * 31 + h2, and unsigned overflow simply wraps. Colliding
// names are still told apart by the map's equality on the pair.
struct NameHash {
    std::size_t operator()(const Name& n) const {
        const std::hash<std::string_view> h;
        return h(n.first) * 31 + h(n.second);
    }
};

// A JSON string as nlohmann would write it. Text of plain ASCII, which is
// nearly all of it, is escaped here; anything else goes through nlohmann,
// which also replaces bytes that are not UTF-8.
void append_json_text(std::string& out, std::string_view s) {
    // When every byte is below 0x80, the local escaper gives the same text as nlohmann and skips
    // building a json value.
    const bool ascii = std::all_of(s.begin(), s.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x80;
    });
    if (!ascii) {
        out += json(s).dump(-1, ' ', false, json::error_handler_t::replace);
        return;
    }
    out += '"';
    append_escaped(out, s);
    out += '"';
}

// One outbox item read into a Change; nothing when it is malformed.
// `scratch` is a buffer reused from change to change, so each record's text
// is allocated once, at its final size.
std::optional<Change> read_change(simdjson::dom::element item, std::string& scratch) {
    // Each failed check returns nullopt, and read_sync then counts the change as skipped; one bad
    // change never refuses the whole request. Lengths here are bytes, not characters as in
    // text_member: id is 1 to kMaxIdLength bytes and updatedAt 1 to kMaxTimestampLength, and
    // neither may hold a NUL.
    simdjson::dom::object fields;
    if (item.get_object().get(fields)) return std::nullopt;
    std::string_view store, id, updated;
    if (fields["store"].get_string().get(store) || !is_synced_store(store)) return std::nullopt;
    if (fields["id"].get_string().get(id)) return std::nullopt;
    if (id.empty() || id.size() > kMaxIdLength || id.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    if (fields["updatedAt"].get_string().get(updated)) return std::nullopt;
    if (updated.empty() || updated.size() > kMaxTimestampLength ||
        updated.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    // data starts as the text "null", which a deletion keeps.
    Change change{std::string(store), std::string(id), std::string(updated), false, "null"};
    auto deleted = fields["deleted"];
    // An absent or null "deleted" means false; any other value that is not a bool drops the
    // change.
    if (!deleted.error() && !deleted.is_null()) {
        if (deleted.get_bool().get(change.deleted)) return std::nullopt;
    }
    if (!change.deleted) {
        simdjson::dom::element data;
        // A write without its record could only ever be skipped by the devices.
        if (fields["data"].get(data) || !data.is_object()) return std::nullopt;
        // scratch is cleared for each change, so only this record's text is copied into
        // change.data.
        scratch.clear();
        append_minified(scratch, data);
        change.data = scratch;
    }
    return change;
}

}  // namespace

bool is_synced_store(std::string_view store) {
    // A linear search over the four names with an exact, case-sensitive match, so "Books" is
    // refused.
    return std::find(kSyncedStores.begin(), kSyncedStores.end(), store) != kSyncedStores.end();
}

std::string normalize_email(std::string_view email) {
    auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!email.empty() && blank(email.front())) email.remove_prefix(1);
    while (!email.empty() && blank(email.back())) email.remove_suffix(1);
    std::string out(email);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return out;
}

bool is_valid_email(std::string_view email) {
    if (email.empty() || email.size() > kMaxEmailLength) return false;
    for (unsigned char c : email) {
        if (c <= 0x20 || c == 0x7f) return false;
    }
    // Some "@" with text before it, and a "." after it with text on both sides.
    for (std::size_t at = 1; at < email.size(); ++at) {
        if (email[at] != '@') continue;
        auto dot = email.find_last_of('.');
        if (dot != std::string_view::npos && dot > at + 1 && dot + 1 < email.size()) return true;
    }
    return false;
}

std::size_t utf8_length(std::string_view text) {
    // Counts every byte that is not a continuation byte (10xxxxxx), so "é", which is two bytes,
    // counts as one.
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](unsigned char c) { return (c & 0xC0) != 0x80; }));
}

Result<RegisterRequest> read_register(std::string_view text) {
    // Members are checked in a fixed order: name, email, then password. Only the first failure's
    // message is returned, so the client sees one problem at a time.
    auto body = read_object(text);
    if (!body) return body.error();
    auto name = optional_text(*body, "name", kMaxNameLength, "The name is too long.");
    if (!name) return name.error();
    auto email = email_member(*body);
    if (!email) return email.error();
    auto password = password_member(*body, true);
    if (!password) return password.error();
    return RegisterRequest{*name, *email, *password};
}

Result<LoginRequest> read_login(std::string_view text) {
    auto body = read_object(text);
    if (!body) return body.error();
    auto email = email_member(*body);
    if (!email) return email.error();
    auto password = password_member(*body, false);
    if (!password) return password.error();
    auto device = device_member(*body);
    if (!device) return device.error();
    return LoginRequest{*email, *password, *device};
}

Result<CodeRequest> read_verify(std::string_view text) {
    auto body = read_object(text);
    if (!body) return body.error();
    auto email = email_member(*body);
    if (!email) return email.error();
    auto code = code_member(*body);
    if (!code) return code.error();
    auto device = device_member(*body);
    if (!device) return device.error();
    return CodeRequest{*email, *code, *device};
}

Result<ResendRequest> read_resend(std::string_view text) {
    auto body = read_object(text);
    if (!body) return body.error();
    auto email = email_member(*body);
    if (!email) return email.error();
    // At most 16 characters are read, and then only exactly "verify" or "reset" is accepted; case
    // matters.
    auto purpose = text_member(*body, "purpose", 16, "The purpose must be \"verify\" or \"reset\".");
    if (!purpose) return purpose.error();
    if (*purpose != "verify" && *purpose != "reset") {
        return bad_request("The purpose must be \"verify\" or \"reset\".");
    }
    return ResendRequest{*email, *purpose};
}

Result<ForgotRequest> read_forgot(std::string_view text) {
    auto body = read_object(text);
    if (!body) return body.error();
    auto email = email_member(*body);
    if (!email) return email.error();
    return ForgotRequest{*email};
}

Result<ResetRequest> read_reset(std::string_view text) {
    auto body = read_object(text);
    if (!body) return body.error();
    auto email = email_member(*body);
    if (!email) return email.error();
    auto code = code_member(*body);
    if (!code) return code.error();
    auto password = password_member(*body, true);
    if (!password) return password.error();
    auto device = device_member(*body);
    if (!device) return device.error();
    return ResetRequest{*email, *code, *password, *device};
}

Result<DeleteRequest> read_delete(std::string_view text) {
    auto body = read_object(text);
    if (!body) return body.error();
    auto password = password_member(*body, false);
    if (!password) return password.error();
    return DeleteRequest{*password};
}

// The one large request: read with simdjson, which validates the whole body
// and gives each record back as compact JSON text far faster than a tree of
// nlohmann values would.
Result<SyncRequest> read_sync(std::string_view body) {
    // The parser and its buffers are made fresh for each call and freed when it returns.
    simdjson::dom::parser parser;
    // The parser keeps to the depth limit itself, in the pass that validates,
    // rather than after a scan of its own over the whole body. It counts a
    // value inside the deepest list or object as one level more.
    if (parser.allocate(std::max<std::size_t>(body.size(), 64), kMaxJsonDepth + 1)) {
        return Error{"No memory to read a sync request of " + std::to_string(body.size()) +
                     " bytes."};
    }
    // padded_string copies the body into a buffer with the padding simdjson reads past the end of.
    simdjson::padded_string padded(body);
    simdjson::dom::element doc;
    if (auto error = parser.parse(padded).get(doc)) {
        // A depth error gets the same sentence that nested_too_deeply gives for the other
        // requests.
        return bad_request(error == simdjson::DEPTH_ERROR ? "The request is nested too deeply."
                                                          : "The request body is not valid JSON.");
    }
    simdjson::dom::object root;
    if (doc.get_object().get(root)) return bad_request("The request body must be a JSON object.");
    SyncRequest request;
    // cursor must be a whole number that fits int64 and is not negative. A value like 1.0 is
    // parsed as a double and fails get_int64.
    if (root["cursor"].get_int64().get(request.cursor) || request.cursor < 0) {
        return bad_request("The request needs \"cursor\" as a whole number from an earlier reply.");
    }
    simdjson::dom::array changes;
    if (root["changes"].get_array().get(changes)) {
        return bad_request("The request needs \"changes\" as a list.");
    }
    // The count is checked before any change is read, so an oversized list costs no per-change
    // work.
    if (changes.size() > kMaxChangesPerSync) {
        return Error{"Send at most 2,000 changes in one request.", 413};
    }
    request.changes.reserve(changes.size());
    std::string scratch;
    // Changes keep their order from the request, which plan_merge relies on when one record
    // appears more than once.
    for (simdjson::dom::element item : changes) {
        if (auto change = read_change(item, scratch)) {
            request.changes.push_back(std::move(*change));
        } else {
            ++request.skipped;
        }
    }
    return request;
}

std::optional<std::string> bearer_token(std::string_view header) {
    constexpr std::string_view scheme = "bearer ";
    // A header that is only the scheme, or shorter, is refused. The scheme is matched without
    // regard to case, so "Bearer " and "BEARER " both pass.
    if (header.size() <= scheme.size()) return std::nullopt;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(header[i])) != scheme[i]) return std::nullopt;
    }
    std::string_view token = header.substr(scheme.size());
    while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
    while (!token.empty() && token.back() == ' ') token.remove_suffix(1);
    // After spaces are trimmed, the token must be exactly 64 lowercase hex characters, the form
    // new_token produces; an uppercase hex digit fails.
    bool hex = token.size() == 64 && std::all_of(token.begin(), token.end(), [](unsigned char c) {
                   return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
               });
    if (!hex) return std::nullopt;
    return std::string(token);
}

bool incoming_wins(const Change& incoming, const Version* stored) {
    // A plain text comparison, in which a tie loses, so a change sent again with the same
    // updatedAt writes nothing.
    return stored == nullptr || incoming.updated_at > stored->updated_at;
}

std::string record_key(std::string_view store, std::string_view id) {
    std::string key;
    key.reserve(store.size() + 1 + id.size());
    // Example: store "books" and id "42" give the key "books:42".
    key.append(store).append(":").append(id);
    return key;
}

MergePlan plan_merge(const std::vector<Change>& incoming,
                     const std::map<std::string, Version>& stored, std::int64_t seq,
                     std::int64_t origin) {
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    // What stands for a record named so far: its stored version, or the
    // write of an earlier change of this same request; and whether a change
    // lost to it.
    struct Standing {
        const Version* stored = nullptr;
        std::size_t write = kNone;  // index in plan.writes
        bool lost = false;
    };
    // held indexes the stored versions by views of their own store and id, so lookups below build
    // no key strings.
    std::unordered_map<Name, const Version*, NameHash> held;
    held.reserve(stored.size());
    for (const auto& [key, version] : stored) {
        held.emplace(Name{version.store, version.id}, &version);
    }
    std::unordered_map<Name, Standing, NameHash> standing;
    standing.reserve(incoming.size());

    MergePlan plan;
    plan.writes.reserve(incoming.size());
    for (const auto& change : incoming) {
        auto [it, first] = standing.try_emplace(Name{change.store, change.id});
        Standing& now = it->second;
        if (first) {
            // The stored version is looked up only the first time a record is named; later changes
            // reuse it.
            if (auto h = held.find(it->first); h != held.end()) now.stored = h->second;
        }
        // A change is weighed against this request's earlier write for the record if there is one,
        // otherwise against the stored version. For example, with T1 stored and changes T3 then
        // T2: T3 beats T1 and is written, T2 loses to T3, and nothing is sent back because the
        // write exists.
        if (!incoming_wins(change, now.write != kNone ? &plan.writes[now.write] : now.stored)) {
            now.lost = true;
            continue;
        }
        Version version{change.store,   change.id, change.updated_at, change.deleted,
                        change.deleted ? std::string("null") : change.data, ++seq, origin};
        if (now.write != kNone) {
            plan.writes[now.write] = std::move(version);
        } else {
            now.write = plan.writes.size();
            plan.writes.push_back(std::move(version));
        }
    }
    // A record whose final version came from this request is already on the
    // device that sent it; every other loser gets the stored winner back.
    for (const auto& [name, now] : standing) {
        // A record that lost with no write must have a stored version, because incoming_wins never
        // lets a change lose to nothing; so *now.stored is not null here.
        if (now.lost && now.write == kNone) plan.sent_back.push_back(*now.stored);
    }
    // Sorting by (store, id) makes sent_back independent of the hash map's iteration order.
    std::sort(plan.sent_back.begin(), plan.sent_back.end(), [](const Version& a, const Version& b) {
        return std::tie(a.store, a.id) < std::tie(b.store, b.id);
    });
    plan.seq = seq;
    return plan;
}

std::int64_t effective_cursor(std::int64_t cursor, std::int64_t account_seq) {
    // For example, cursor 500 against account_seq 120 gives 0, while a cursor equal to account_seq
    // is kept.
    return cursor > account_seq ? 0 : cursor;
}

SyncReply assemble_reply(std::vector<Version> page, const std::vector<Version>& sent_back,
                         std::int64_t account_seq, std::size_t limit) {
    SyncReply reply;
    // With limit 1000 and a page of 1001, 1000 versions are kept, more is set, and the cursor
    // becomes the 1000th version's seq so the next request resumes after it. Otherwise the whole
    // history up to account_seq has been sent.
    if (page.size() > limit) {
        page.resize(limit);
        reply.more = true;
        reply.cursor = page.back().seq;
    } else {
        reply.cursor = account_seq;
    }
    std::vector<const Version*> also;
    // A sent-back version whose record is already in the page is not repeated, and sent-back
    // versions follow the page. The set holds views into page and sent_back and is gone before
    // page is moved.
    if (!sent_back.empty()) {
        std::unordered_set<Name, NameHash> names;
        names.reserve(page.size() + sent_back.size());
        for (const auto& v : page) names.emplace(v.store, v.id);
        for (const auto& v : sent_back) {
            if (names.emplace(v.store, v.id).second) also.push_back(&v);
        }
    }
    reply.changes = std::move(page);
    for (const Version* v : also) reply.changes.push_back(*v);
    return reply;
}

std::string reply_json(const SyncReply& reply) {
    std::string out;
    // The reserve estimate allows 64 bytes per change for keys and punctuation, plus the lengths
    // of its fields, and 64 more for the envelope.
    std::size_t size = 64;
    for (const auto& v : reply.changes) {
        size += 64 + v.store.size() + v.id.size() + v.updated_at.size() + v.data.size();
    }
    out.reserve(size);
    out += "{\"changes\":[";
    bool first = true;
    for (const auto& v : reply.changes) {
        if (!first) out += ',';
        first = false;
        out += "{\"store\":";
        append_json_text(out, v.store);
        out += ",\"id\":";
        append_json_text(out, v.id);
        out += ",\"updatedAt\":";
        append_json_text(out, v.updated_at);
        out += ",\"deleted\":";
        out += v.deleted ? "true" : "false";
        out += ",\"data\":";
        // data is written as is, since it was stored as compact JSON text; a deletion always
        // writes null.
        out += v.deleted ? "null" : v.data;
        out += '}';
    }
    out += "],\"cursor\":" + std::to_string(reply.cursor);
    out += ",\"more\":";
    out += reply.more ? "true" : "false";
    out += '}';
    return out;
}

bool is_acceptable_origin_setting(std::string_view origin) {
    if (origin.empty() || origin == "*" || origin == "null") return false;
    // Requires a scheme separator and forbids blanks, control bytes and commas. An Origin header
    // never ends in '/', so a value with a trailing slash could never match.
    if (origin.find("://") == std::string_view::npos) return false;
    for (unsigned char c : origin) {
        if (c <= 0x20 || c == 0x7f || c == ',') return false;
    }
    return origin.back() != '/';
}

std::optional<std::string> allowed_origin(std::string_view origin,
                                          const std::vector<std::string>& extra_origins) {
    // The request's origin passes the same shape checks first, so "*" or "null" is refused even if
    // it is listed. Matching is exact, byte for byte.
    if (!is_acceptable_origin_setting(origin)) return std::nullopt;
    if (origin == kPagesOrigin) return std::string(origin);
    for (const auto& allowed : extra_origins) {
        if (allowed == origin) return std::string(origin);
    }
    return std::nullopt;
}

CodeVerdict judge_code(const StoredCode& stored, std::string_view given_hash, std::int64_t now) {
    // A code is refused at the exact second it expires. Tries are only read here; judge_code never
    // raises the count.
    if (now >= stored.expires_at || stored.tries >= kMaxCodeTries) return CodeVerdict::Refused;
    // Only the lengths are compared early, and they reveal nothing about the contents.
    if (given_hash.size() != stored.hash.size()) return CodeVerdict::Wrong;
    // Compared in constant time, so the reply's timing tells nothing of the hash.
    unsigned char diff = 0;
    for (std::size_t i = 0; i < given_hash.size(); ++i) {
        diff |= static_cast<unsigned char>(given_hash[i] ^ stored.hash[i]);
    }
    return diff == 0 ? CodeVerdict::Accepted : CodeVerdict::Wrong;
}

std::int64_t window_start(std::int64_t now, std::int64_t window_seconds) {
    // For example, now 125 with a 60-second window gives 120. A window that is zero or negative
    // gives now itself.
    if (window_seconds <= 0) return now;
    return now - (now % window_seconds);
}

// nlohmann escapes the message, giving {"error":"…"}.
std::string error_json(std::string_view message) { return json{{"error", message}}.dump(); }

}  // namespace quillfen::server
