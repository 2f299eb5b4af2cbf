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
};

struct SftpState {
  std::mutex mu;
  std::map<std::string, SftpConn> map;
};

// Starts an SFTP client on a new channel of a logged-in connection; fails with
// "Kanal açılamadı: …", "SFTP subsystem hatası: …" or "SFTP başlatılamadı: …".
core::Result<std::shared_ptr<Client>> open_client(const ssh::Handle& conn);

core::Status sftp_connect(core::AppHandle& app, SftpState& st, const std::string& session_id,
                          const std::string& host, uint16_t port, const std::string& username,
                          const std::optional<std::string>& password,
                          const std::optional<std::string>& private_key);
void sftp_close(SftpState& st, const std::string& session_id);

// The session's client, or "SFTP oturumu bulunamadı".
core::Result<std::shared_ptr<Client>> get_sftp(SftpState& st, const std::string& session_id);

}  // namespace sftp
