/*
 * Opens, files and ends sessions, and carries commands from a session identifier to a server or
 * cluster. redis_connect() finishes connecting before it touches the map. Commands copy the handle
 * under the map's lock and run without it, so a slow command holds up no other session. Replies
 * pass through check_reply() or the same test in pipeline(), which turns an error nested in a
 * reply into a failure.
 */
#include "redisdb/session.h"

#include <algorithm>

#include "core/text.h"
#include "redisdb/cluster.h"

namespace redisdb {
namespace {

// Commands whose replies would arrive for other requests on a shared connection.
bool desynchronises(const Command& c) {
  // Redis takes command names in either case, so the name is lowered before comparing. The command
  // must not be empty.
  std::string name = core::ascii_lower(c[0]);
  if (name == "subscribe" || name == "psubscribe" || name == "ssubscribe" || name == "monitor") {
    return true;
  }
  // Only the switch to protocol 3 is refused; a bare HELLO or "HELLO 2" passes.
  if (name == "hello") return c.size() > 1 && c[1] == "3";
  if (name == "client" && c.size() > 2 && core::ascii_lower(c[1]) == "reply") {
    std::string mode = core::ascii_lower(c[2]);
    // With replies off or skipped the server leaves requests unanswered, and the next reply would
    // go to the wrong one. "CLIENT REPLY ON" is answered and passes.
    return mode == "off" || mode == "skip";
  }
  return false;
}

core::Result<Conn> open_single(const std::string& host, uint16_t port,
                               const std::optional<std::string>& username,
                               const std::optional<std::string>& password, int64_t db) {
  auto server = Server::open(host, port, username, password, db);
  if (!server) return core::errf("Bağlantı hatası: {}", server.error());
  return Conn{*std::move(server)};
}

core::Result<Conn> open_cluster(const std::vector<std::string>& seeds,
                                const std::optional<std::string>& username,
                                const std::optional<std::string>& password) {
  auto cluster = Cluster::build(seeds, username, password);
  if (!cluster) return core::errf("Cluster kurulamadı: {}", cluster.error());
  if (auto up = (*cluster)->connect(); !up) return core::errf("Bağlantı hatası: {}", up.error());
  return Conn{*std::move(cluster)};
}

}  // namespace

std::vector<std::string> seed_urls(const std::string& host, uint16_t port,
                                   const std::vector<std::string>& nodes) {
  constexpr std::string_view prefix = "redis://";
  std::vector<std::string> urls = {fmt::format("redis://{}:{}", host, port)};
  for (const auto& node : nodes) {
    std::string_view rest = core::trim(node);
    while (rest.starts_with(prefix)) rest.remove_prefix(prefix.size());
    if (rest.empty()) continue;
    std::string url = rest.find(':') != std::string_view::npos
                          ? fmt::format("redis://{}", rest)
                          : fmt::format("redis://{}:{}", rest, port);
    if (std::find(urls.begin(), urls.end(), url) == urls.end()) urls.push_back(std::move(url));
  }
  return urls;
}

core::Status redis_connect(RedisState& state, const std::string& session_id,
                           const std::string& host, uint16_t port,
                           std::optional<std::string> username, std::optional<std::string> password,
                           std::optional<int64_t> db, std::optional<bool> cluster,
                           std::optional<std::vector<std::string>> nodes) {
  // A user name of spaces counts as none, but any other is passed on with its spaces. A password
  // is dropped only when empty, since a space may be part of it.
  if (username && core::trim(*username).empty()) username.reset();
  if (password && password->empty()) password.reset();
  auto conn = cluster.value_or(false)
                  ? open_cluster(seed_urls(host, port, nodes.value_or(std::vector<std::string>{})),
                                 username, password)
                  : open_single(host, port, username, password, db.value_or(0));
  if (!conn) return std::move(conn).take_error();
  // The description leaves out the password. For a cluster it still records db, which plays no
  // part in opening one.
  conn->about = std::make_shared<const core::Json>(
      core::Json{{"host", host},
                 {"port", port},
                 {"username", username ? core::Json(*username) : core::Json()},
                 {"db", db.value_or(0)},
                 {"cluster", cluster.value_or(false)}});
  // Declared outside the locked block so that the earlier connection, if this was its last handle,
  // is torn down after state.mu is released.
  Conn replaced;
  {
    std::lock_guard lock(state.mu);
    replaced = std::exchange(state.sessions[session_id], *std::move(conn));
  }
  return {};
}

void redis_close(RedisState& state, const std::string& session_id) {
  // Must stay above the lock: locals are destroyed in reverse order, so the mutex is released
  // before the connection ends.
  Conn removed;
  std::lock_guard lock(state.mu);
  auto it = state.sessions.find(session_id);
  if (it == state.sessions.end()) return;
  removed = std::move(it->second);
  state.sessions.erase(it);
}

// Closing is lasting, unlike redis_cancel(), and it reaches everyone who holds a copy of the
// handle, because copies share the target.
void abort_conn(const Conn& conn, const std::string& text) {
  if (conn.is_cluster())
    std::get<1>(conn.target)->close(text);
  else
    std::get<0>(conn.target)->close(text);
}

core::Status redis_cancel(RedisState& state, const std::string& session_id) {
  OD_ASSIGN(Conn conn, get_conn(state, session_id));
  if (conn.is_cluster())
    std::get<1>(conn.target)->cancel(kCancelled);
  else
    std::get<0>(conn.target)->cancel(kCancelled);
  return {};
}

core::Result<Conn> get_conn(RedisState& state, const std::string& session_id) {
  std::lock_guard lock(state.mu);
  auto it = state.sessions.find(session_id);
  if (it == state.sessions.end()) return core::err("Redis oturumu bulunamadı");
  return it->second;
}

core::Result<Value> check_reply(core::Result<Value> reply) {
  if (!reply) return reply;
  if (const Value* e = first_error(*reply)) return core::err(error_text(e->text));
  return reply;
}

core::Result<Value> run(const Conn& conn, Command command) {
  // The refusal comes before link(), so a refused command neither opens a connection nor sends
  // anything.
  if (desynchronises(command)) {
    return core::errf("Bu komut bu bağlantıda desteklenmiyor: {}", core::lossy_utf8(command[0]));
  }
  if (conn.is_cluster()) return check_reply(std::get<1>(conn.target)->exec(command));
  OD_ASSIGN(auto link, std::get<0>(conn.target)->link());
  return check_reply(link->exec(command));
}

core::Result<std::vector<Value>> pipeline(Server& server, const std::vector<Command>& commands) {
  OD_ASSIGN(auto link, server.link());
  OD_ASSIGN(auto replies, link->exec(commands));
  // All commands have been answered by now. The first error hides the other replies but undoes
  // nothing that the commands did.
  for (const auto& r : replies) {
    if (const Value* e = first_error(r)) return core::err(error_text(e->text));
  }
  return replies;
}

core::Result<core::Json> redis_command(RedisState& state, const std::string& session_id,
                                       const std::vector<std::string>& args) {
  // Tested before the session is looked up, so an empty command gets this text even for an unknown
  // session. run() relies on it, as it reads the command's first word.
  if (args.empty()) return core::err("Komut yok");
  OD_ASSIGN(Conn conn, get_conn(state, session_id));
  OD_ASSIGN(Value reply, run(conn, args));
  return rv_to_json(std::move(reply));
}

}  // namespace redisdb
