#pragma once
// Redis sessions: the map of open connections and the one way commands reach
// them. Used by the Redis commands and by the device agent's Redis jobs.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "redisdb/link.h"
#include "redisdb/reply.h"
#include "redisdb/server.h"

namespace redisdb {

class Cluster;

// A cheap handle to one open connection: a single server, or a cluster
// client. The connection ends when its last handle is dropped.
struct Conn {
  std::variant<std::shared_ptr<Server>, std::shared_ptr<Cluster>> target;
  // What the session was opened on: {host, port, username, db, cluster}.
  std::shared_ptr<const core::Json> about;

  bool is_cluster() const { return target.index() == 1; }
};

// Session identifier to connection; the lock is held only to file, copy or remove an entry.
struct RedisState {
  std::mutex mu;
  std::unordered_map<std::string, Conn> sessions;
};

// Opens a single-server or cluster connection and files it under `session_id`,
// replacing an earlier entry. A failure leaves the map as it was.
core::Status redis_connect(RedisState& state, const std::string& session_id,
                           const std::string& host, uint16_t port,
                           std::optional<std::string> username, std::optional<std::string> password,
                           std::optional<int64_t> db, std::optional<bool> cluster,
                           std::optional<std::vector<std::string>> nodes);

// Removes the entry when there is one; commands running on copies finish.
void redis_close(RedisState& state, const std::string& session_id);

// Ends the connection at once, from any thread: what is in flight on it and
// everything sent later fails with `text`.
void abort_conn(const Conn& conn, const std::string& text);

// What a command answers when the session's "İptal" ended it.
inline constexpr const char* kCancelled = "İptal edildi";

// Ends the session's links at once, failing the commands that wait on them
// with "İptal edildi"; the next command connects again, as the session logged in.
core::Status redis_cancel(RedisState& state, const std::string& session_id);

// A copy of the session's handle, or "Redis oturumu bulunamadı".
core::Result<Conn> get_conn(RedisState& state, const std::string& session_id);

// Sends one command and answers its reply; an error reply anywhere in it, a
// connection failure or a command that would desynchronise the shared
// connection fails with its text.
core::Result<Value> run(const Conn& conn, Command command);

// The reply, or the text of the first error reply inside it.
core::Result<Value> check_reply(core::Result<Value> reply);

// Sends the commands in one round trip on a single-server connection (not a
// transaction); any error reply fails the whole batch.
core::Result<std::vector<Value>> pipeline(Server& server, const std::vector<Command>& commands);

// Runs a command given as texts and answers its reply as JSON; "Komut yok" for none.
core::Result<core::Json> redis_command(RedisState& state, const std::string& session_id,
                                       const std::vector<std::string>& args);

// The cluster seed URLs: host and port first, then each node trimmed, its
// leading "redis://" removed, the port added when it has none, repeats skipped.
std::vector<std::string> seed_urls(const std::string& host, uint16_t port,
                                   const std::vector<std::string>& nodes);

}  // namespace redisdb
