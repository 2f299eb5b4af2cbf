/*
 * Lists, types, reads and changes the keys of a Redis session. Operations fetch the session's
 * connection and send their commands through a common call for single servers and clusters.
 * Listing and typing branch on the kind of connection instead, since a cluster's masters are
 * scanned one by one and only a single server gets a pipeline. Replies are reduced to strings or
 * JSON on the way out, and a failed command normally ends the operation with its error.
 */
#include "redisdb/browse.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "core/text.h"
#include "redisdb/cluster.h"

namespace redisdb {
namespace {

// A point to stop at, not a cap: a batch is added whole before the check, so 2900 names plus a
// batch of 500 end the listing at 3400.
constexpr size_t kEnoughKeys = 3000;
// A node whose SCAN has not come back to cursor 0 after this many rounds is given up.
constexpr size_t kMaxScanRounds = 20000;

// An unsigned decimal cursor: an optional "+", then digits only, within range.
std::optional<uint64_t> parse_cursor(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view digits = *text;
  // from_chars does not accept a leading "+", so it is removed first. Only one is, and "++5" fails
  // the digit check.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // A number too large for 64 bits counts as no cursor.
  if (ec != std::errc()) return std::nullopt;
  return value;
}

using Sender = std::function<core::Result<Value>(Command)>;

// SCAN on one node until its cursor returns to 0, a reply has another shape,
// or `names` holds enough; a cursor met twice or a scan beyond the rounds'
// bound fails.
core::Status scan(const Sender& send, const std::string& match, std::vector<std::string>& names) {
  uint64_t cursor = 0;
  // Cursors handed out so far. Meeting one again means the scan is going in circles and would
  // otherwise run until the round limit.
  std::unordered_set<uint64_t> seen;
  for (size_t round = 0;; ++round) {
    if (round == kMaxScanRounds)
      return core::errf("Anahtarlar listelenemedi: SCAN {} turda bitmedi", kMaxScanRounds);
    // COUNT is only a hint for the work done per round, so a batch may be empty or hold more than
    // 500 names while the scan goes on; the cursor alone marks the end.
    OD_ASSIGN(Value reply, send({"SCAN", std::to_string(cursor), "MATCH", match, "COUNT", "500"}));
    if (reply.kind != Kind::array || reply.items.size() != 2) return {};
    auto next = parse_cursor(rv_str(reply.items[0]));
    auto batch = flat_strings(std::move(reply.items[1]));
    names.insert(names.end(), std::make_move_iterator(batch.begin()),
                 std::make_move_iterator(batch.end()));
    // An unreadable cursor ends the scan just as 0 does, and the names gathered so far are kept.
    if (!next || *next == 0 || names.size() >= kEnoughKeys) return {};
    if (!seen.insert(*next).second)
      return core::err("Anahtarlar listelenemedi: SCAN imleci tekrarlandı");
    cursor = *next;
  }
}

core::Json score_json(const std::string& text) {
  double score = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), score);
  // Text that is not wholly a number is kept as a JSON string. "inf" does parse, and becomes null
  // below because JSON has no infinity.
  if (ec != std::errc() || end != text.data() + text.size()) return text;
  if (!std::isfinite(score)) return nullptr;
  // A whole score is written as Redis writes it, without a fraction.
  const bool negative_zero = score == 0 && std::signbit(score);
  // Below 2^53 a whole double converts to an integer exactly, so "3" gives 3 while "2.5" stays a
  // double. Negative zero stays a double as well, since an integer would lose its sign.
  if (std::trunc(score) == score && std::fabs(score) < 0x1p53 && !negative_zero)
    return static_cast<int64_t>(score);
  return score;
}

core::Json zset_members(Value reply) {
  auto texts = flat_strings(std::move(reply));
  core::Json out = core::Json::array();
  // The reply alternates member and score; the `i + 1` bound leaves out a last item without a
  // partner.
  for (size_t i = 0; i + 1 < texts.size(); i += 2) {
    core::Json member = core::Json::object();
    member["member"] = texts[i];
    member["score"] = score_json(texts[i + 1]);
    out.push_back(std::move(member));
  }
  return out;
}

core::Json hash_fields(Value reply) {
  auto texts = flat_strings(std::move(reply));
  core::Json out = core::Json::object();
  for (size_t i = 0; i + 1 < texts.size(); i += 2) out[texts[i]] = texts[i + 1];
  return out;
}

// For commands where only success matters: the reply is dropped and an error is passed on.
core::Status run_discarding(RedisState& state, const std::string& session_id, Command command) {
  OD_ASSIGN(Conn conn, get_conn(state, session_id));
  OD_TRY(run(conn, std::move(command)));
  return {};
}

}  // namespace

core::Result<std::vector<std::string>> redis_keys(RedisState& state, const std::string& session_id,
                                                  const std::string& pattern) {
  OD_ASSIGN(Conn conn, get_conn(state, session_id));
  // Only the blank test uses the trimmed text; any other pattern is sent as given, with its outer
  // spaces.
  std::string match = core::trim(pattern).empty() ? std::string("*") : pattern;
  std::vector<std::string> names;
  if (conn.is_cluster()) {
    auto& cluster = *std::get<1>(conn.target);
    // SCAN sees only the keys of the node it is sent to, so each master has its own scan and
    // cursor. `names` is shared, which makes the 3000 count across all nodes.
    for (const auto& node : cluster.masters()) {
      OD_TRY(scan([&](Command c) { return check_reply(cluster.exec_on(node, c)); }, match, names));
      if (names.size() >= kEnoughKeys) break;
    }
  } else {
    OD_TRY(scan([&](Command c) { return run(conn, std::move(c)); }, match, names));
  }
  // SCAN may report a key more than once. unique removes only neighbouring repeats, so the sort
  // has to come first.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

core::Result<core::Json> redis_types(RedisState& state, const std::string& session_id,
                                     const std::vector<std::string>& keys) {
  if (keys.empty()) return core::Json::object();
  OD_ASSIGN(Conn conn, get_conn(state, session_id));
  std::unordered_map<std::string, std::string> types;
  if (conn.is_cluster()) {
    for (const auto& key : keys) {
      auto reply = run(conn, {"TYPE", key});
      if (reply) types[key] = rv_str(*reply).value_or("");
    }
  } else {
    std::vector<Command> commands;
    commands.reserve(keys.size());
    for (const auto& key : keys) commands.push_back({"TYPE", key});
    OD_ASSIGN(auto replies, pipeline(*std::get<0>(conn.target), commands));
    auto texts = flat_strings(Value::of_items(Kind::array, std::move(replies)));
    // Pipeline replies come in the order of the commands, so text i belongs to key i; the smaller
    // size guards against a shorter list.
    for (size_t i = 0; i < std::min(keys.size(), texts.size()); ++i) types[keys[i]] = texts[i];
  }
  core::Json out = core::Json::object();
  for (auto& [key, type] : types) out[key] = std::move(type);
  return out;
}

core::Result<KeyValue> redis_get(RedisState& state, const std::string& session_id,
                                 const std::string& key) {
  OD_ASSIGN(Conn conn, get_conn(state, session_id));
  KeyValue kv;
  OD_ASSIGN(Value type, run(conn, {"TYPE", key}));
  // "none" is also what Redis answers for a missing key.
  kv.key_type = rv_str(type).value_or("none");
  OD_ASSIGN(Value ttl, run(conn, {"TTL", key}));
  // -1 is Redis's own answer for a key without expiry; its -2 for a missing key passes through
  // unchanged.
  kv.ttl = ttl.kind == Kind::integer ? ttl.integer : -1;
  // A type without a branch below, such as "none" or "stream", sends no read command and leaves
  // the value as it was constructed.
  const std::string& t = kv.key_type;
  if (t == "string") {
    OD_ASSIGN(Value v, run(conn, {"GET", key}));
    kv.value = rv_to_json(std::move(v));
  } else if (t == "list") {
    OD_ASSIGN(Value v, run(conn, {"LRANGE", key, "0", "-1"}));
    kv.value = rv_to_json(std::move(v));
  } else if (t == "set") {
    OD_ASSIGN(Value v, run(conn, {"SMEMBERS", key}));
    kv.value = rv_to_json(std::move(v));
  } else if (t == "zset") {
    OD_ASSIGN(Value v, run(conn, {"ZRANGE", key, "0", "-1", "WITHSCORES"}));
    kv.value = zset_members(std::move(v));
  } else if (t == "hash") {
    OD_ASSIGN(Value v, run(conn, {"HGETALL", key}));
    kv.value = hash_fields(std::move(v));
  }
  return kv;
}

core::Status redis_set(RedisState& state, const std::string& session_id, const std::string& key,
                       const std::string& value, std::optional<int64_t> ttl) {
  // Redis rejects an EX below 1, so such a `ttl` means a plain SET, which also clears any expiry
  // the key had.
  if (ttl && *ttl >= 1) {
    return run_discarding(state, session_id, {"SET", key, value, "EX", std::to_string(*ttl)});
  }
  return run_discarding(state, session_id, {"SET", key, value});
}

core::Status redis_del(RedisState& state, const std::string& session_id, const std::string& key) {
  return run_discarding(state, session_id, {"DEL", key});
}

core::Status redis_expire(RedisState& state, const std::string& session_id, const std::string& key,
                          int64_t ttl) {
  // EXPIRE with 0 or a negative time would delete the key, so those values remove the expiry
  // instead.
  if (ttl >= 1) return run_discarding(state, session_id, {"EXPIRE", key, std::to_string(ttl)});
  return run_discarding(state, session_id, {"PERSIST", key});
}

}  // namespace redisdb
