#pragma once
// The one SSH login of the program, shared by the terminal, SFTP and the
// device agent: trust-on-first-use host keys kept in "known_hosts.json" in the
// application data folder, then password or private-key authentication.
// Never reads ~/.ssh/config or the user's own known_hosts.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <libssh/libssh.h>

#include "core/app_handle.h"
#include "core/result.h"

namespace ssh {

// The program's server-key policy for one connection.
class ClientHandler {
 public:
  ClientHandler(std::string host, uint16_t port, core::fs::path known_hosts)
      : host_(std::move(host)), port_(port), known_hosts_(std::move(known_hosts)) {}

  // The numeric addresses the host was reached on or resolves to.
  void set_addresses(std::vector<std::string> addresses) { addresses_ = std::move(addresses); }

  // Entries are "host:port" with the host lower-cased and without a trailing
  // dot. Accepts a key remembered for the host and port with the same
  // fingerprint, and remembers and accepts the key of a host and port met for
  // the first time, together with the addresses not yet remembered. Refuses
  // ("Unknown server key") a key other than the one remembered for the host or
  // for any of its addresses on that port, and refuses with the error text
  // when the known-hosts file exists but cannot be read; a file that was read
  // but does not parse is moved aside, and a failed write is only logged.
  core::Status check_server_key(const std::string& fingerprint) const;

  const std::string& host() const { return host_; }
  uint16_t port() const { return port_; }

 private:
  std::string host_;
  uint16_t port_;
  core::fs::path known_hosts_;
  std::vector<std::string> addresses_;
};

// The numeric address of the session's peer and those `host` resolves to.
std::vector<std::string> addresses_of(ssh_session s, const std::string& host);

// SHA-256 of the key's wire encoding, standard Base64 without padding (43 characters).
core::Result<std::string> fingerprint(ssh_key key);

// An authenticated connection. Destroying it closes the connection; every
// Channel opened on it keeps it alive.
class Connection {
 public:
  explicit Connection(ssh_session session) : session_(session) {}
  ~Connection() { ssh_free(session_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  ssh_session raw() const { return session_; }
  std::string error_text() const { return ssh_get_error(session_); }

 private:
  ssh_session session_;
};

using Handle = std::shared_ptr<Connection>;

// A session channel; it holds its connection, and is freed before it.
class Channel {
 public:
  Channel(Handle conn, ssh_channel channel) : conn_(std::move(conn)), channel_(channel) {}
  ~Channel() {
    if (channel_) ssh_channel_free(channel_);
  }
  Channel(Channel&& o) noexcept : conn_(std::move(o.conn_)), channel_(o.channel_) {
    o.channel_ = nullptr;
  }
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  Channel& operator=(Channel&&) = delete;

  ssh_channel raw() const { return channel_; }
  ssh_session session() const { return conn_->raw(); }
  std::string error_text() const { return conn_->error_text(); }

  // True after a failed request when the connection and channel are still up,
  // i.e. the server answered the request with a refusal.
  bool refused() const { return ssh_is_connected(session()) && !ssh_channel_is_closed(channel_); }

 private:
  Handle conn_;
  ssh_channel channel_;
};

// Opens a session channel; the error is the SSH library's text.
core::Result<std::unique_ptr<Channel>> open_session_channel(const Handle& conn);

// The error text of a connect that never reached the server: "Bağlantı
// hatası: " with the cause in Turkish, when libssh's text names one (refused,
// timed out, unreachable, unknown name); nothing for any other text.
std::optional<std::string> unreachable_text(std::string_view libssh_error);

// Connects to (host, port), checks the server key and logs in with the private
// key (the password is then its pass phrase) or else with the password. A
// server that cannot be reached fails with unreachable_text; any other failure
// of the connect, the key check included, with "Bağlantı hatası (anahtar
// değişmiş olabilir): {}".
core::Result<Handle> connect_handle(core::AppHandle& app, const std::string& host, uint16_t port,
                                    const std::string& username,
                                    const std::optional<std::string>& password,
                                    const std::optional<std::string>& private_key);

}  // namespace ssh
