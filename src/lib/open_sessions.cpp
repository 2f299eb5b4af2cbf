#include "lib/open_sessions.h"

#include <fmt/format.h>

#include <map>
#include <vector>

#include "db/db.h"
#include "redisdb/session.h"
#include "sftp/session.h"
#include "ssh/terminal.h"

namespace lib {
namespace {

// The page's sessions of a database or Redis state (the device agent's
// "agent-…" ones left out), by identifier: per session its `sessionId` and
// what it was opened on.
template <class State>
Json page_sessions(State& st) {
  std::map<std::string, Json> found;
  {
    std::lock_guard lock(st.mu);
    for (const auto& [id, conn] : st.sessions)
      if (id.rfind("agent-", 0) != 0 && conn.about) found.emplace(id, *conn.about);
  }
  Json out = Json::array();
  for (auto& [id, about] : found) {
    Json one = {{"sessionId", id}};
    one.update(about);
    out.push_back(std::move(one));
  }
  return out;
}

}  // namespace

Json open_sessions(core::AppHandle& app) {
  return {{"terminals", ssh::ssh_sessions(app.state<ssh::SshState>())},
          {"sftp", sftp::sftp_sessions(app.state<sftp::SftpState>())},
          {"transfers", sftp::sftp_transfers(app.state<sftp::SftpState>())},
          {"databases", page_sessions(app.state<db::DbState>())},
          {"redis", page_sessions(app.state<redisdb::RedisState>())}};
}

std::string open_sessions_text(core::AppHandle& app) {
  // Counting takes no terminal output along and leaves the acknowledgements as they are.
  std::vector<std::string> parts;
  auto count = [&](size_t n, const char* what) {
    if (n) parts.push_back(fmt::format("{} {}", n, what));
  };
  {
    auto& ssh = *app.state<ssh::SshState>().sessions;
    std::lock_guard lock(ssh.mu);
    count(ssh.map.size(), "terminal");
  }
  {
    auto& sftp = app.state<sftp::SftpState>();
    std::lock_guard lock(sftp.mu);
    count(sftp.map.size(), "SFTP paneli");
    count(sftp.transfers.size(), "aktarım");
  }
  count(page_sessions(app.state<db::DbState>()).size(), "veritabanı oturumu");
  count(page_sessions(app.state<redisdb::RedisState>()).size(), "Redis oturumu");
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += i + 1 == parts.size() ? " ve " : ", ";
    out += parts[i];
  }
  return out;
}

void register_session_commands(Router& r) {
  r.add({"app_sessions",
         Runs::task,
         {},
         {"application", "SshState", "SftpState", "DbState", "RedisState"},
         [](Call& c) -> core::Result<Json> { return open_sessions(c.app); }});
}

}  // namespace lib
