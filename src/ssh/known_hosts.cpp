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

}  // namespace

core::Status ClientHandler::check_server_key(const std::string& fingerprint) const {
  std::string entry = fmt::format("{}:{}", host_, port_);
  std::lock_guard lock(file_lock());
  OD_ASSIGN(core::Json table, read_table(known_hosts_));
  auto it = table.find(entry);
  if (it != table.end()) {
    if (it->get<std::string>() == fingerprint) return {};
    return core::err("Unknown server key");
  }
  table[entry] = fingerprint;
  auto written = core::write_atomic(known_hosts_, core::dump(table, 2), 0600);
  if (!written) core::log_warn(kLog, "known hosts file not written: {}", written.error());
  return {};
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
