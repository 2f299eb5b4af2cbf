/*
 * Checks a package against a minisign signature and public key, and installs it as an executable
 * once the check passes. The installer opens a temporary file for the target, then has the
 * verifier read the package through one descriptor, passing each piece both to the signature check
 * and to that file. The verifier then checks the trusted comment and returns its text. The
 * caller's accept function judges that text, for which the field helpers can extract values such
 * as the version, and only then is the new file committed.
 */
#include "host/services/update_package.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <glib.h>

#include <sstream>
#include <vector>

#include "core/atomic_file.h"
#include "core/paths.h"
#include "core/text.h"

namespace host {
namespace {

// The result is raw bytes and may hold zeros, so its length comes from len. Callers check the
// decoded size themselves.
std::string b64_decode(const std::string& text) {
  gsize len = 0;
  guchar* raw = g_base64_decode(text.c_str(), &len);
  std::string out(reinterpret_cast<char*>(raw), len);
  g_free(raw);
  return out;
}

// A minisign file's lines; a Base64-wrapped file is unwrapped first.
std::vector<std::string> minisign_lines(const std::string& text) {
  // The plain form is recognised by its "untrusted comment:" text; anything else is treated as
  // wrapped.
  std::string body = text.find("untrusted comment:") == std::string::npos
                         ? b64_decode(std::string(core::trim(text)))
                         : text;
  std::vector<std::string> lines;
  std::istringstream in(body);
  for (std::string line; std::getline(in, line);) {
    // With CRLF input, a leftover carriage return would become part of the trusted comment and
    // change the bytes being verified.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The message a signature covers, read once from the start of `fd`: the
// package's BLAKE2b-512 digest, read in pieces, for a prehashed signature; the
// whole package for a legacy one. Every piece read also goes to `sink`.
core::Result<std::string> signed_message(int fd, bool prehashed, const PackageSink& sink) {
  // Rewinding makes the result independent of the descriptor's current offset, and requires a
  // seekable file.
  if (::lseek(fd, 0, SEEK_SET) != 0) return core::last_os_err();
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::string whole;
  std::vector<unsigned char> buf(1 << 16);
  ssize_t n;
  while ((n = ::read(fd, buf.data(), buf.size())) > 0) {
    std::string_view piece(reinterpret_cast<const char*>(buf.data()), static_cast<size_t>(n));
    // The sink gets its data before the signature has been checked, so it must treat it as
    // provisional. An error from it ends the read.
    if (sink) OD_TRY(sink(piece));
    if (prehashed)
      crypto_generichash_update(&state, buf.data(), static_cast<size_t>(n));
    else
      whole.append(piece);
  }
  // Zero means end of file; a negative count is a read error, and no partial message is returned.
  if (n < 0) return core::last_os_err();
  if (!prehashed) return whole;
  std::string hash(crypto_generichash_BYTES_MAX, '\0');
  crypto_generichash_final(&state, reinterpret_cast<unsigned char*>(hash.data()), hash.size());
  return hash;
}

}  // namespace

core::Result<std::string> verify_minisign(int package, const std::string& signature,
                                          const std::string& public_key, const PackageSink& sink) {
  // sodium_init returns 1 when already initialised, so only a negative result is a failure.
  if (sodium_init() < 0) return core::err("İmza denetimi kullanılamıyor");
  auto key_lines = minisign_lines(public_key);
  std::string key = key_lines.size() >= 2 ? b64_decode(key_lines[1]) : "";
  // 42 bytes are a 2-byte algorithm tag, an 8-byte key id and a 32-byte Ed25519 key.
  if (key.size() != 42 || key.compare(0, 2, "Ed") != 0)
    return core::err("Güncelleme açık anahtarı bir minisign anahtarı değil");
  auto sig_lines = minisign_lines(signature);
  if (sig_lines.size() < 4 || !sig_lines[2].starts_with("trusted comment: "))
    return core::err("Güncelleme imzası bir minisign imzası değil");
  std::string sig = b64_decode(sig_lines[1]);
  std::string global = b64_decode(sig_lines[3]);
  // 74 bytes are tag, key id and a 64-byte signature. These sizes must hold before the fixed
  // offsets below are used.
  if (sig.size() != 74 || global.size() != 64)
    return core::err("Güncelleme imzası bir minisign imzası değil");
  // Comparing key ids first reports a wrong key without reading the package.
  if (sig.compare(2, 8, key, 2, 8) != 0)
    return core::err("Güncelleme imzası başka bir anahtarla atılmış (key id)");
  const auto* pk = reinterpret_cast<const unsigned char*>(key.data() + 10);
  const auto* sig_bytes = reinterpret_cast<const unsigned char*>(sig.data() + 10);
  // "ED" marks a signature over the digest, "Ed" one over the whole package.
  bool prehashed = sig.compare(0, 2, "ED") == 0;
  if (!prehashed && sig.compare(0, 2, "Ed") != 0)
    return core::err("Güncelleme imzasının algoritması bilinmiyor");
  OD_ASSIGN(std::string message, signed_message(package, prehashed, sink));
  if (crypto_sign_verify_detached(sig_bytes, reinterpret_cast<const unsigned char*>(message.data()),
                                  message.size(), pk) != 0)
    return core::err("Güncelleme imzası geçersiz");
  std::string comment = sig_lines[2].substr(std::string("trusted comment: ").size());
  // The second signature covers the first signature's 64 bytes followed by the comment text, which
  // ties the comment to this package.
  std::string trusted = sig.substr(10, 64) + comment;
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global.data()),
                                  reinterpret_cast<const unsigned char*>(trusted.data()),
                                  trusted.size(), pk) != 0)
    return core::err("Güncelleme imzasının güvenilir açıklaması geçersiz");
  return comment;
}

core::Result<std::string> verify_minisign(const core::fs::path& package,
                                          const std::string& signature,
                                          const std::string& public_key) {
  OD_ASSIGN(int fd, core::open_regular(package, O_RDONLY | O_CLOEXEC));
  // The result is held until the descriptor is closed, on success and failure alike.
  auto out = verify_minisign(fd, signature, public_key, nullptr);
  ::close(fd);
  return out;
}

// Fields are split at whitespace, so a value cannot contain spaces. In "file:app version:v1.4",
// the key "version" gives "v1.4". The first match decides, even when its value is empty.
std::optional<std::string> signed_field(const std::string& trusted_comment, std::string_view key) {
  std::istringstream fields(trusted_comment);
  // The colon keeps "version" from matching "versions:2".
  const std::string prefix = std::string(key) + ":";
  for (std::string field; fields >> field;) {
    if (!field.starts_with(prefix)) continue;
    std::string v = field.substr(prefix.size());
    if (v.empty()) return std::nullopt;
    return v;
  }
  return std::nullopt;
}

std::optional<std::string> signed_version(const std::string& trusted_comment) {
  auto v = signed_field(trusted_comment, "version");
  // signed_field never returns an empty value, so the first character exists. "v1.4" becomes
  // "1.4", and a lone "v" counts as no version.
  if (v && (*v)[0] == 'v') v->erase(0, 1);
  if (v && v->empty()) return std::nullopt;
  return v;
}

core::Status install_executable(const core::fs::path& package, const core::fs::path& target,
                                const std::string& signature, const std::string& public_key,
                                const std::function<core::Status(const std::string&)>& accept) {
  // Created before the package is opened, so an unwritable folder is reported before any reading.
  // Mode 0755 makes the result executable.
  auto file = core::AtomicFile::create(target, {.mode = 0755, .temp_prefix = ".omnidesk-update-"});
  if (!file)
    return core::errf("Güncelleme klasörüne yazılamıyor: {} ({})", target.parent_path().string(),
                      file.error());
  OD_ASSIGN(int fd, core::open_regular(package, O_RDONLY | O_CLOEXEC));
  // The bytes the signature is checked over are the bytes written, read once.
  auto comment = verify_minisign(fd, signature, public_key,
                                 [&](std::string_view piece) { return file->write(piece); });
  ::close(fd);
  // The descriptor is already closed here, so neither path leaks it.
  if (!comment) return std::move(comment).take_error();
  // accept sees only a comment whose signature has passed, and its error stops the install before
  // the commit.
  OD_TRY(accept(*comment));
  if (auto done = file->commit(); !done)
    return core::errf("Güncelleme kurulamadı: {}", done.error());
  return {};
}

}  // namespace host
