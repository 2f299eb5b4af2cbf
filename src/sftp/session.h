#pragma once
// SFTP sessions by identifier. The map is locked only for one insertion,
// lookup or removal; a client handed out by get_sftp stays usable after its
// entry is removed, until its last user lets it go.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/app_handle.h"
#include "sftp/client.h"
#include "ssh/client.h"

namespace sftp {

struct SftpConn {
  std::shared_ptr<Client> client;
  ssh::Handle connection;
  std::string host;
  uint16_t port = 0;
  std::string username;
  std::string folder;  // the folder listed last, "" before the first listing
};

// A download or upload in flight on a session.
struct Transfer {
  std::string session_id;
  bool upload = false;
  std::string remote_path, local_path;
};

struct SftpState {
  std::mutex mu;
  std::map<std::string, SftpConn> map;
  std::map<uint64_t, Transfer> transfers;
  uint64_t next_transfer = 0;
};

// Files a transfer among those running for the life of this object.
class RunningTransfer {
 public:
  RunningTransfer(SftpState& st, Transfer t);
  ~RunningTransfer();
  RunningTransfer(const RunningTransfer&) = delete;
  RunningTransfer& operator=(const RunningTransfer&) = delete;

 private:
  SftpState& st_;
  uint64_t id_;
};

// Starts an SFTP client on a new channel of a logged-in connection; fails with
// "Kanal açılamadı: …", "SFTP subsystem hatası: …" or "SFTP başlatılamadı: …".
core::Result<std::shared_ptr<Client>> open_client(const ssh::Handle& conn);

core::Status sftp_connect(core::AppHandle& app, SftpState& st, const std::string& session_id,
                          const std::string& host, uint16_t port, const std::string& username,
                          const std::optional<std::string>& password,
                          const std::optional<std::string>& private_key);
void sftp_close(SftpState& st, const std::string& session_id);

// The open sessions, for a page that takes them up: per session its
// `sessionId`, `host`, `port`, `username` and `folder` (the one listed last).
core::Json sftp_sessions(SftpState& st);
// The transfers in flight: per transfer its `sessionId`, `direction`
// ("download" or "upload"), `remotePath` and `localPath`.
core::Json sftp_transfers(SftpState& st);
// Notes `folder` as the one the session listed last.
void note_folder(SftpState& st, const std::string& session_id, const std::string& folder);

// The session's client, or "SFTP oturumu bulunamadı".
core::Result<std::shared_ptr<Client>> get_sftp(SftpState& st, const std::string& session_id);

}  // namespace sftp
