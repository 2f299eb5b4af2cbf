#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "core/json.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/text.h"
#include "ssh/client.h"

namespace ssh {
namespace {

constexpr const char* kLog = "app_lib::ssh";

// One lock for every read-modify-write of the file, so that two first-use
// trusts at the same time keep both new entries.
std::mutex& file_lock() {
  static std::mutex mu;
  return mu;
}

// A file that is no object of texts is moved aside, so the keys the user
// trusted before are never overwritten without a trace.
void move_aside(const core::fs::path& path, const std::string& why) {
  auto stamp = std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
  core::fs::path aside = path;
  aside += fmt::format(".corrupt-{}", stamp);
  std::error_code ec;
  core::fs::rename(path, aside, ec);
  core::log_warn(kLog, "known hosts file unusable ({}), moved to {}", why, aside.string());
}

// The remembered keys. A missing file is an empty table, and so is a file that
// was read whole but is no object of texts, after it was moved aside; any
// other read error is the answer, so that a passing fault never resets trust.
core::Result<core::Json> read_table(const core::fs::path& path) {
  std::error_code ec;
  if (core::fs::symlink_status(path, ec).type() == core::fs::file_type::not_found)
    return core::Json::object();
  auto text = core::read_file(path);
  if (!text) return core::errf("{} okunamadı: {}", path.string(), text.error());
  auto parsed = core::is_utf8(*text) ? core::parse_json(*text) : core::err("not UTF-8");
  bool usable = parsed.ok() && parsed->is_object();
  if (usable)
    for (const auto& [k, v] : parsed->items()) usable = usable && v.is_string();
  if (!usable) {
    move_aside(path, parsed.ok() ? "not an object of texts" : parsed.error());
    return core::Json::object();
  }
  return std::move(parsed).value();
}

// The host part of an entry: lower-cased, without a trailing dot.
std::string host_key(std::string_view host) {
  if (host.ends_with('.')) host.remove_suffix(1);
  return core::ascii_lower(host);
}

}  // namespace

core::Status ClientHandler::check_server_key(const std::string& fingerprint) const {
  const std::string name = host_key(host_);
  const std::string suffix = fmt::format(":{}", port_);
  std::lock_guard lock(file_lock());
  OD_ASSIGN(core::Json table, read_table(known_hosts_));
  bool known = false;
  for (const auto& [entry, key] : table.items()) {
    if (entry.size() <= suffix.size() || !entry.ends_with(suffix)) continue;
    std::string host = host_key(std::string_view(entry).substr(0, entry.size() - suffix.size()));
    bool same_name = host == name;
    if (!same_name && std::find(addresses_.begin(), addresses_.end(), host) == addresses_.end())
      continue;
    if (key.get<std::string>() != fingerprint) return core::err("Unknown server key");
    known = known || same_name;
  }
  bool added = false;
  auto remember = [&](const std::string& host) {
    auto [it, inserted] = table.emplace(host + suffix, fingerprint);
    added = added || inserted;
  };
  if (!known) remember(name);
  for (const auto& address : addresses_) remember(host_key(address));
  if (!added) return {};
  auto written = core::write_atomic(known_hosts_, core::dump(table, 2), 0600);
  if (!written) core::log_warn(kLog, "known hosts file not written: {}", written.error());
  return {};
}

std::vector<std::string> addresses_of(ssh_session s, const std::string& host) {
  std::vector<std::string> out;
  auto add = [&](const sockaddr* sa, socklen_t len) {
    char text[NI_MAXHOST];
    if (getnameinfo(sa, len, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0) return;
    if (std::find(out.begin(), out.end(), text) == out.end()) out.emplace_back(text);
  };
  sockaddr_storage peer{};
  socklen_t len = sizeof peer;
  socket_t fd = ssh_get_fd(s);
  if (fd != SSH_INVALID_SOCKET && getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0)
    add(reinterpret_cast<sockaddr*>(&peer), len);
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0) {
    for (addrinfo* a = found; a; a = a->ai_next) add(a->ai_addr, a->ai_addrlen);
    freeaddrinfo(found);
  }
  return out;
}

core::Result<std::string> fingerprint(ssh_key key) {
  unsigned char* hash = nullptr;
  size_t len = 0;
  if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &len) != 0)
    return core::err("cannot hash the server key");
  char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, len);
  ssh_clean_pubkey_hash(&hash);
  if (!text) return core::err("cannot hash the server key");
  std::string out = text;
  ssh_string_free_char(text);
  constexpr std::string_view prefix = "SHA256:";
  if (out.starts_with(prefix)) out.erase(0, prefix.size());
  return out;
}

}  // namespace ssh
