#include "host/services/update_package.h"

#include <sodium.h>

#include <glib.h>

#include <sstream>
#include <vector>

#include "core/atomic_file.h"
#include "core/text.h"

namespace host {
namespace {

std::string b64_decode(const std::string& text) {
  gsize len = 0;
  guchar* raw = g_base64_decode(text.c_str(), &len);
  std::string out(reinterpret_cast<char*>(raw), len);
  g_free(raw);
  return out;
}

// A minisign file's lines; a Base64-wrapped file is unwrapped first.
std::vector<std::string> minisign_lines(const std::string& text) {
  std::string body = text.find("untrusted comment:") == std::string::npos
                         ? b64_decode(std::string(core::trim(text)))
                         : text;
  std::vector<std::string> lines;
  std::istringstream in(body);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

core::Result<std::string> verify_minisign(const std::string& bytes, const std::string& signature,
                                          const std::string& public_key) {
  if (sodium_init() < 0) return core::err("İmza denetimi kullanılamıyor");
  auto key_lines = minisign_lines(public_key);
  std::string key = key_lines.size() >= 2 ? b64_decode(key_lines[1]) : "";
  if (key.size() != 42 || key.compare(0, 2, "Ed") != 0)
    return core::err("Güncelleme açık anahtarı bir minisign anahtarı değil");
  auto sig_lines = minisign_lines(signature);
  if (sig_lines.size() < 4 || !sig_lines[2].starts_with("trusted comment: "))
    return core::err("Güncelleme imzası bir minisign imzası değil");
  std::string sig = b64_decode(sig_lines[1]);
  std::string global = b64_decode(sig_lines[3]);
  if (sig.size() != 74 || global.size() != 64)
    return core::err("Güncelleme imzası bir minisign imzası değil");
  if (sig.compare(2, 8, key, 2, 8) != 0)
    return core::err("Güncelleme imzası başka bir anahtarla atılmış (key id)");
  const auto* pk = reinterpret_cast<const unsigned char*>(key.data() + 10);
  const auto* sig_bytes = reinterpret_cast<const unsigned char*>(sig.data() + 10);
  std::string message = bytes;
  if (sig.compare(0, 2, "ED") == 0) {
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size(), nullptr, 0);
    message.assign(reinterpret_cast<char*>(hash), sizeof hash);
  } else if (sig.compare(0, 2, "Ed") != 0) {
    return core::err("Güncelleme imzasının algoritması bilinmiyor");
  }
  if (crypto_sign_verify_detached(sig_bytes, reinterpret_cast<const unsigned char*>(message.data()),
                                  message.size(), pk) != 0)
    return core::err("Güncelleme imzası geçersiz");
  std::string comment = sig_lines[2].substr(std::string("trusted comment: ").size());
  std::string trusted = sig.substr(10, 64) + comment;
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global.data()),
                                  reinterpret_cast<const unsigned char*>(trusted.data()),
                                  trusted.size(), pk) != 0)
    return core::err("Güncelleme imzasının güvenilir açıklaması geçersiz");
  return comment;
}

std::optional<std::string> signed_version(const std::string& trusted_comment) {
  std::istringstream fields(trusted_comment);
  for (std::string field; fields >> field;) {
    if (!field.starts_with("version:")) continue;
    std::string v = field.substr(8);
    if (!v.empty() && v[0] == 'v') v.erase(0, 1);
    if (v.empty()) return std::nullopt;
    return v;
  }
  return std::nullopt;
}

core::Status install_executable(const std::string& bytes, const core::fs::path& target) {
  auto file = core::AtomicFile::create(target, {.mode = 0755, .temp_prefix = ".omnidesk-update-"});
  if (!file)
    return core::errf("Güncelleme klasörüne yazılamıyor: {} ({})", target.parent_path().string(),
                      file.error());
  core::Status done = file->write(bytes);
  if (done) done = file->commit();
  if (!done) return core::errf("Güncelleme kurulamadı: {}", done.error());
  return {};
}

}  // namespace host
