#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillfen::server {

// A change as a device sends it up (the client's outbox item): `data` is the
// record as JSON text, "null" for a deletion.
struct Change {
    std::string store;
    std::string id;
    std::string updated_at;
    bool deleted = false;
    std::string data = "null";
};

// A record as the server keeps it: the latest accepted change of one record
// of one account, with the account's sequence number of that change and the
// session (device) that sent it.
struct Version {
    std::string store;
    std::string id;
    std::string updated_at;
    bool deleted = false;
    std::string data = "null";
    std::int64_t seq = 0;
    std::int64_t origin = 0;
};

struct SyncReply {
    std::vector<Version> changes;
    std::int64_t cursor = 0;
    bool more = false;
};

struct User {
    std::int64_t id = 0;
    std::string email;
    std::string name;
    std::string password_hash;
    bool confirmed = false;
};

// A signed-in device: the account and the token's own row, which is also the
// origin stamped on the changes that device sends.
struct Session {
    std::int64_t user_id = 0;
    std::int64_t session_id = 0;
};

// A mailed code as stored: never the code itself, only a salted hash.
struct StoredCode {
    std::string salt;
    std::string hash;
    std::int64_t expires_at = 0;  // seconds since the epoch
    int tries = 0;                // wrong tries so far
};

enum class CodeVerdict {
    Accepted,  // right code, in time: it is used up
    Wrong,     // a wrong try: counted
    Refused,   // none, expired, or too many wrong tries
};

}  // namespace quillfen::server
