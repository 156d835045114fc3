// libFuzzer over a sync request: its body read into changes, those changes
// merged over what an account holds, and the reply written out. Whatever the
// body, it is refused with a 4xx sentence, or every kept change is one a
// device may send, the merge hands out gap-free numbers to its winners, and
// the reply is JSON that carries each record's data unchanged.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>

#include "rules.hpp"

using namespace quillfen::server;
using nlohmann::json;

namespace {

void require(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    auto read = read_sync(body);
    if (!read) {
        require(read.error().status == 400 || read.error().status == 413);
        require(!read.error().message.empty());
        return 0;
    }
    require(read->cursor >= 0);
    require(read->changes.size() + read->skipped <= kMaxChangesPerSync);
    for (const auto& c : read->changes) {
        require(is_synced_store(c.store));
        require(!c.id.empty() && c.id.size() <= kMaxIdLength &&
                c.id.find('\0') == std::string::npos);
        require(!c.updated_at.empty() && c.updated_at.find('\0') == std::string::npos);
        require(c.deleted ? c.data == "null" : json::parse(c.data, nullptr, false).is_object());
    }

    // What the account holds: every other change the body names, as if an
    // earlier request had stored it.
    std::map<std::string, Version> stored;
    const std::int64_t seq = 40;
    for (std::size_t i = 1; i < read->changes.size(); i += 2) {
        const auto& c = read->changes[i];
        stored[record_key(c.store, c.id)] = Version{
            c.store, c.id, c.updated_at, c.deleted, c.data, static_cast<std::int64_t>(i), 2};
    }
    MergePlan plan = plan_merge(read->changes, stored, seq, 7);
    std::set<std::string> keys;
    std::set<std::int64_t> numbers;
    for (const auto& v : plan.writes) {
        require(keys.insert(record_key(v.store, v.id)).second);  // one write per record
        require(v.seq > seq && v.seq <= plan.seq && v.origin == 7);
        require(numbers.insert(v.seq).second);
    }
    require(plan.seq - seq <= static_cast<std::int64_t>(read->changes.size()));
    for (const auto& v : plan.sent_back) require(keys.count(record_key(v.store, v.id)) == 0);

    // The database gives the page in sequence order.
    std::vector<Version> page(plan.writes.begin(), plan.writes.end());
    std::sort(page.begin(), page.end(),
              [](const Version& a, const Version& b) { return a.seq < b.seq; });
    SyncReply reply = assemble_reply(page, plan.sent_back, plan.seq, kChangesPerReply);
    json out = json::parse(reply_json(reply), nullptr, false);
    require(out.is_object() && out["changes"].is_array());
    require(out["cursor"] == reply.cursor && out["more"] == reply.more);
    require(out["changes"].size() == reply.changes.size());
    for (std::size_t i = 0; i < reply.changes.size(); ++i) {
        const auto& v = reply.changes[i];
        require(out["changes"][i]["data"] == json::parse(v.data));
    }
    return 0;
}
