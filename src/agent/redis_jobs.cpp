/*
 * Runs one Redis job on a session of its own. run_redis reads the connection settings, connects
 * under `id`, arms the cancel hook and hands the job to run_kind, which sends a typed command,
 * lists keys or reads one key. A typed command line goes through split_cmd first, and its
 * arguments must pass the read-only check unless the job asks for writing. The calls after the
 * connect find the session in RedisState by `id`, so the connect has to come first.
 */
#include "agent/redis_jobs.h"

#include <algorithm>

#include "redisdb/browse.h"
#include "redisdb/read_only.h"
#include "redisdb/reply.h"
#include "redisdb/session.h"

namespace agent {
namespace {

// The length of the UTF-8 sequence that starts at `s[i]` and its code point.
size_t next_char(const std::string& s, size_t i, char32_t& cp) {
  // The lead byte's high bits give the length; a stray byte or a sequence cut off by the end of
  // the text counts as one byte, so callers advance and stay inside the string. For C3 A9 the mask
  // 0x1F leaves 3, and (3 << 6) | 0x29 gives 0xE9.
  auto b = static_cast<unsigned char>(s[i]);
  size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
  if (i + n > s.size()) n = 1;
  cp = n == 1 ? b : b & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return n;
}

bool white(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

core::Result<core::Json> keys(redisdb::RedisState& st, const std::string& id,
                              const core::Json& args) {
  auto n = arg_n(args, "limit");
  size_t limit = n ? static_cast<size_t>(std::clamp<int64_t>(*n, 1, 3000)) : 200;
  OD_ASSIGN(auto names, redisdb::redis_keys(st, id, arg_s(args, "pattern").value_or("*")));
  // The limit is applied after the names have arrived, so it bounds the type and TTL lookups
  // below, not the search itself.
  if (names.size() > limit) names.resize(limit);
  auto types = redisdb::redis_types(st, id, names);
  core::Json list = core::Json::array();
  for (const auto& k : names) {
    std::string type;
    if (types && types->is_object() && types->contains(k) && (*types)[k].is_string())
      type = (*types)[k].get<std::string>();
    // -1 is also Redis's own answer for a key without expiry; a failed lookup leaves it in place,
    // just as a missing type stays an empty string.
    int64_t ttl = -1;
    auto t = redisdb::redis_command(st, id, {"TTL", k});
    if (t && t->is_number_integer() && !t->is_number_unsigned()) ttl = t->get<int64_t>();
    list.push_back({{"key", k}, {"type", type}, {"ttl", ttl}});
  }
  return core::Json{{"keys", std::move(list)}};
}

core::Result<core::Json> run_kind(redisdb::RedisState& st, const std::string& id,
                                  const AgentJob& job) {
  if (job.kind == "redis_command") {
    auto cmd = arg_s(job.args, "command");
    if (!cmd) return core::err("command yok");
    auto parts = split_cmd(*cmd);
    if (parts.empty()) return core::err("Boş komut");
    // The check sees the same split arguments that are sent afterwards, so quoting cannot make the
    // two differ.
    if (!wants_write(job.args)) {
      OD_ASSIGN(auto conn, redisdb::get_conn(st, id));
      OD_TRY(redisdb::check_read_only(conn, parts));
    }
    OD_ASSIGN(auto reply, redisdb::redis_command(st, id, parts));
    return core::Json{{"result", std::move(reply)}};
  }
  if (job.kind == "redis_keys") return keys(st, id, job.args);
  if (job.kind == "redis_get") {
    auto key = arg_s(job.args, "key");
    if (!key) return core::err("key yok");
    OD_ASSIGN(auto kv, redisdb::redis_get(st, id, *key));
    core::Json j = redisdb::to_json(kv);
    return core::Json{{"type", j["keyType"]}, {"value", j["value"]}, {"ttl", j["ttl"]}};
  }
  return core::errf("Bilinmeyen iş: {}", job.kind);
}

}  // namespace

std::vector<std::string> split_cmd(const std::string& line) {
  std::vector<std::string> out;
  std::string cur;
  // Tells an empty quoted argument from no argument: `SET k ""` gives three parts, the last one
  // empty, while repeated blanks add none.
  bool begun = false;
  char quote = 0;
  for (size_t i = 0; i < line.size();) {
    char32_t cp;
    size_t n = next_char(line, i, cp);
    std::string ch = line.substr(i, n);
    i += n;
    if (quote) {
      if (cp == static_cast<char32_t>(quote)) {
        quote = 0;
      } else if (cp == '\\') {
        // The next character is taken literally, so "a\n" in quotes becomes `an`, and an escaped
        // quote does not end the group.
        if (i < line.size()) {
          size_t m = next_char(line, i, cp);
          cur += line.substr(i, m);
          i += m;
        }
      } else {
        cur += ch;
      }
    } else if (cp == '\'' || cp == '"') {
      quote = static_cast<char>(cp);
      begun = true;
    } else if (white(cp)) {
      if (begun || !cur.empty()) out.push_back(std::move(cur));
      cur.clear();
      begun = false;
    } else {
      cur += ch;
      begun = true;
    }
  }
  if (begun || !cur.empty()) out.push_back(std::move(cur));
  return out;
}

core::Result<core::Json> run_redis(core::AppHandle& app, const AgentJob& job, const Conn& conn,
                                   const std::string& id, bool& filed, Cancel& cancel) {
  std::optional<std::vector<std::string>> nodes;
  if (conn.data.is_object() && conn.data.contains("nodes") && conn.data["nodes"].is_array()) {
    nodes.emplace();
    for (const auto& v : conn.data["nodes"])
      if (v.is_string()) nodes->push_back(v.get<std::string>());
  }
  auto host = conn.s("host");
  if (!host) return core::err("host yok");
  auto p = conn.n("port");
  auto& st = app.state<redisdb::RedisState>();
  if (cancel.cancelled()) return core::err(kStopped);
  OD_TRY(redisdb::redis_connect(st, id, *host, p ? static_cast<uint16_t>(*p) : 6379,
                                conn.s("username"), conn.s("password"), conn.n("db"),
                                conn.b("cluster"), nodes));
  // Set before get_conn can fail, so that the caller also removes the session on that path.
  filed = true;
  OD_ASSIGN(auto session, redisdb::get_conn(st, id));
  cancel.on_cancel([session] { redisdb::abort_conn(session, kStopped); });
  core::Result<core::Json> out = core::err(kStopped);
  // Asked again because a cancel may have come during the connect, before the hook was in place.
  if (!cancel.cancelled()) out = run_kind(st, id, job);
  cancel.clear();
  return out;
}

}  // namespace agent
