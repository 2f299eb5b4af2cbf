/*
 * Makes an authenticated SSH connection with libssh and opens session channels on it.
 * connect_handle runs the steps in a fixed order: options, transport, host key, login. The key
 * check has to come before authenticate, since otherwise a password could go to a server whose key
 * was refused. The session belongs to a shared Connection from the start, so an early return frees
 * it.
 */
#include "ssh/client.h"

#include "core/text.h"

namespace ssh {
namespace {

constexpr const char* kConnectFailed = "Bağlantı hatası (anahtar değişmiş olabilir): {}";
constexpr const char* kRefused = "Kimlik doğrulama başarısız (kullanıcı adı/parola/anahtar)";

// Sets the options the program decides; everything else stays libssh's default.
// The configuration files and known_hosts of the user are switched off. libssh
// refuses an empty user name as an option; authenticate sends it instead.
core::Status configure(ssh_session s, const std::string& host, uint16_t port,
                       const std::string& username) {
  // libssh reads the port through a pointer to an int-sized value, so the 16-bit port is widened
  // first.
  int port_value = port;
  int no = 0;
  bool ok = ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &no) == 0 &&
            ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, "/dev/null") == 0 &&
            ssh_options_set(s, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null") == 0 &&
            ssh_options_set(s, SSH_OPTIONS_HOST, host.c_str()) == 0 &&
            ssh_options_set(s, SSH_OPTIONS_PORT, &port_value) == 0 &&
            (username.empty() || ssh_options_set(s, SSH_OPTIONS_USER, username.c_str()) == 0);
  if (!ok) return core::err(ssh_get_error(s));
  return {};
}

core::Status check_host_key(ssh_session s, const ClientHandler& handler) {
  ssh_key key = nullptr;
  if (ssh_get_server_publickey(s, &key) != SSH_OK) return core::err(ssh_get_error(s));
  auto fp = fingerprint(key);
  // The key is freed before fp is tested, so the error path does not leak it.
  ssh_key_free(key);
  if (!fp) return std::move(fp).take_error();
  return handler.check_server_key(*fp);
}

// Logs in as `username`, the empty name included.
core::Status authenticate(ssh_session s, const std::string& username,
                          const std::optional<std::string>& password,
                          const std::optional<std::string>& private_key) {
  int rc;
  // A key of nothing but white space counts as no key and leads to the password login. With a real
  // key the password serves only as its pass phrase and is not tried as a login password, even
  // when the server refuses the key.
  if (private_key && !core::trim(*private_key).empty()) {
    ssh_key key = nullptr;
    const char* phrase = password ? password->c_str() : nullptr;
    if (ssh_pki_import_privkey_base64(private_key->c_str(), phrase, nullptr, nullptr, &key) !=
        SSH_OK)
      return core::err(
          "Özel anahtar çözülemedi: the key text is not a supported private key or the pass "
          "phrase is wrong");
    rc = ssh_userauth_publickey(s, username.c_str(), key);
    ssh_key_free(key);
  } else {
    // A missing password is sent as an empty one, so the server still gives the verdict.
    rc = ssh_userauth_password(s, username.c_str(), password ? password->c_str() : "");
  }
  if (rc == SSH_AUTH_SUCCESS) return {};
  if (rc == SSH_AUTH_ERROR) return core::errf("Kimlik doğrulama hatası: {}", ssh_get_error(s));
  // Any result other than success or a library error, such as a denied or partial login, ends
  // here.
  return core::err(kRefused);
}

}  // namespace

std::optional<std::string> unreachable_text(std::string_view libssh_error) {
  struct Cause {
    const char* found;
    const char* text;
  };
  static constexpr Cause kCauses[] = {
      {"Connection refused", "sunucu bağlantıyı reddetti (bu portta SSH sunucusu yok)"},
      {"timed out", "sunucu yanıt vermedi (zaman aşımı)"},
      {"Timeout connecting", "sunucu yanıt vermedi (zaman aşımı)"},
      {"No route to host", "sunucuya ulaşılamıyor"},
      {"Network is unreachable", "ağa ulaşılamıyor"},
      {"Failed to resolve hostname", "sunucu adı çözülemedi"},
  };
  // The causes are searched as substrings because libssh puts its own words around them: "Failed
  // to connect: Connection timed out" matches the "timed out" row. The first matching row wins.
  for (const auto& c : kCauses)
    if (libssh_error.find(c.found) != std::string_view::npos)
      return fmt::format("Bağlantı hatası: {}", c.text);
  return std::nullopt;
}

core::Result<std::unique_ptr<Channel>> open_session_channel(const Handle& conn) {
  ssh_channel ch = ssh_channel_new(conn->raw());
  if (!ch) return core::err(conn->error_text());
  // The Channel takes ownership before the open request, so a failed open frees ch on return.
  auto channel = std::make_unique<Channel>(conn, ch);
  if (ssh_channel_open_session(ch) != SSH_OK) return core::err(conn->error_text());
  return channel;
}

core::Result<Handle> connect_handle(core::AppHandle& app, const std::string& host, uint16_t port,
                                    const std::string& username,
                                    const std::optional<std::string>& password,
                                    const std::optional<std::string>& private_key) {
  core::fs::path data = app.data_dir();
  // Without a data directory there is nowhere to keep host keys, so this fails before any network
  // traffic.
  if (data.empty()) return core::errf("Veri dizini bulunamadı: {}", "no home directory");
  ClientHandler handler(host, port, data / "known_hosts.json");

  ssh_session raw = ssh_new();
  if (!raw) return core::errf(kConnectFailed, "cannot create an SSH session");
  // From here conn owns raw and frees it; raw must not be freed by hand.
  auto conn = std::make_shared<Connection>(raw);
  if (auto st = configure(raw, host, port, username); !st)
    return core::errf(kConnectFailed, st.error());
  if (ssh_connect(raw) != SSH_OK) {
    std::string why = conn->error_text();
    if (auto unreachable = unreachable_text(why)) return core::err(*unreachable);
    return core::errf(kConnectFailed, why);
  }
  // The addresses must be set before the key check, which also compares the key with those
  // remembered for them. They are asked for after the connect because the peer's address is among
  // them.
  handler.set_addresses(addresses_of(raw, host));
  if (auto st = check_host_key(raw, handler); !st) return core::errf(kConnectFailed, st.error());
  // Login errors are passed on without the kConnectFailed text, so a wrong password does not read
  // like a changed host key.
  OD_TRY(authenticate(raw, username, password, private_key));
  return conn;
}

}  // namespace ssh
