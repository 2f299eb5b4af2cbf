/*
 * Keeps the tables of SFTP sessions and running transfers, both guarded by the one mutex in
 * SftpState. Connecting logs in, opens a channel, starts a client on it and only then takes the
 * lock to file the result; callers later borrow that client through get_sftp. Network work on the
 * way in stays outside the lock, so a slow server doesn't hold up calls on other sessions.
 */
#include "sftp/session.h"

#include "core/text.h"

namespace sftp {

core::Result<std::shared_ptr<Client>> open_client(const ssh::Handle& conn) {
  auto opened = ssh::open_session_channel(conn);
  if (!opened) return core::errf("Kanal açılamadı: {}", opened.error());
  std::unique_ptr<ssh::Channel> channel = std::move(opened).value();
  // libssh waits for the server's answer; a refusal shows up as the failed start.
  if (ssh_channel_request_subsystem(channel->raw(), "sftp") != SSH_OK) {
    if (!channel->refused()) return core::errf("SFTP subsystem hatası: {}", channel->error_text());
    return core::errf("SFTP başlatılamadı: {}", channel->error_text());
  }
  auto client = Client::start(std::move(channel));
  if (!client) return core::errf("SFTP başlatılamadı: {}", client.error());
  return client;
}

core::Status sftp_connect(core::AppHandle& app, SftpState& st, const std::string& session_id,
                          const std::string& host, uint16_t port, const std::string& username,
                          const std::optional<std::string>& password,
                          const std::optional<std::string>& private_key) {
  // Both steps that can fail come before the map is touched, so a failed reconnect leaves the
  // session's present client in place.
  OD_ASSIGN(ssh::Handle conn,
            ssh::connect_handle(app, host, port, username, password, private_key));
  OD_ASSIGN(auto client, open_client(conn));
  // Declared before the lock, hence destroyed after it is released: letting go of the old client
  // and connection doesn't happen under the mutex. For a new id it ends up holding an empty entry.
  SftpConn replaced;
  std::lock_guard lock(st.mu);
  replaced = std::exchange(st.map[session_id],
                           SftpConn{std::move(client), conn, host, port, username, ""});
  return {};
}

void sftp_close(SftpState& st, const std::string& session_id) {
  // Outlives the lock for the same reason as in sftp_connect.
  SftpConn removed;
  std::lock_guard lock(st.mu);
  auto it = st.map.find(session_id);
  if (it == st.map.end()) return;
  removed = std::move(it->second);
  st.map.erase(it);
}

RunningTransfer::RunningTransfer(SftpState& st, Transfer t) : st_(st) {
  std::lock_guard lock(st_.mu);
  // Numbers only grow, so two transfers with equal paths stay apart and sftp_transfers lists them
  // in the order they were filed.
  id_ = st_.next_transfer++;
  st_.transfers.emplace(id_, std::move(t));
}

RunningTransfer::~RunningTransfer() {
  std::lock_guard lock(st_.mu);
  st_.transfers.erase(id_);
}

core::Json sftp_sessions(SftpState& st) {
  core::Json out = core::Json::array();
  std::lock_guard lock(st.mu);
  for (const auto& [id, conn] : st.map)
    out.push_back({{"sessionId", id},
                   {"host", conn.host},
                   {"port", conn.port},
                   {"username", conn.username},
                   {"folder", conn.folder}});
  return out;
}

core::Json sftp_transfers(SftpState& st) {
  core::Json out = core::Json::array();
  std::lock_guard lock(st.mu);
  for (const auto& [n, t] : st.transfers)
    out.push_back({{"sessionId", t.session_id},
                   {"direction", t.upload ? "upload" : "download"},
                   {"remotePath", core::lossy_utf8(t.remote_path)},
                   {"localPath", core::lossy_utf8(t.local_path)}});
  return out;
}

void note_folder(SftpState& st, const std::string& session_id, const std::string& folder) {
  std::lock_guard lock(st.mu);
  // A session closed in the meantime is skipped; indexing the map would bring it back without a
  // client.
  if (auto it = st.map.find(session_id); it != st.map.end()) it->second.folder = folder;
}

core::Result<std::shared_ptr<Client>> get_sftp(SftpState& st, const std::string& session_id) {
  std::lock_guard lock(st.mu);
  auto it = st.map.find(session_id);
  if (it == st.map.end()) return core::err("SFTP oturumu bulunamadı");
  return it->second.client;
}

}  // namespace sftp
