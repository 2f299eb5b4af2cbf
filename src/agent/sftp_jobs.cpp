/*
 * Carries out the remote file kinds on an SFTP client that is already started. sftp_job maps a
 * kind to its handler; six handlers live here and the two storage transfers come from
 * storage_jobs. Each handler here takes its path and arguments from the SftpCall and answers JSON
 * or an error prefixed with what failed. Open handles are put in a RemoteFile at once, so an early
 * return still closes them.
 */
#include "agent/sftp_jobs.h"

#include <algorithm>

#include "agent/conn.h"
#include "agent/storage_jobs.h"
#include "core/text.h"

namespace agent {
namespace {

constexpr int64_t kReadDefault = 65536;
constexpr int64_t kReadMax = 200000;

using sftp::FXF_CREAT;
using sftp::FXF_READ;
using sftp::FXF_TRUNC;
using sftp::FXF_WRITE;

core::Json item(const sftp::Name& n) {
  core::Json e = core::Json::object();
  e["name"] = core::lossy_utf8(n.name);
  e["isDir"] = sftp::is_dir(n.attrs);
  e["size"] = n.attrs.size.value_or(0);
  e["modified"] = core::opt_json(n.attrs.mtime);
  return e;
}

core::Result<core::Json> list_dir(const SftpCall& k) {
  sftp::Client& c = k.client;
  constexpr const char* kWhat = "Listelenemedi";
  OD_ASSIGN(std::string handle, core::context(kWhat, c.opendir(k.path)));
  RemoteFile dir(c, std::move(handle));
  core::Json items = core::Json::array();
  for (;;) {
    OD_ASSIGN(auto batch, core::context(kWhat, c.readdir(dir.handle())));
    // An empty optional marks the end of the listing; until then the server hands out the entries
    // in batches.
    if (!batch) break;
    for (const auto& n : *batch)
      if (n.name != "." && n.name != "..") items.push_back(item(n));
  }
  return core::Json{{"items", std::move(items)}};
}

core::Result<core::Json> read_text(const SftpCall& k) {
  sftp::Client& c = k.client;
  const auto max = static_cast<size_t>(
      std::clamp<int64_t>(arg_n(k.args, "maxBytes").value_or(kReadDefault), 1, kReadMax));
  OD_ASSIGN(std::string handle, core::context("Dosya açılamadı", c.open(k.path, FXF_READ)));
  RemoteFile file(c, std::move(handle));
  std::string data;
  // Reads up to one byte past `max` to learn whether more follows. With max 5 and "hello" the
  // sixth byte is asked for, the end is found, and the text is not truncated.
  while (data.size() <= max) {
    auto want = static_cast<uint32_t>(std::min<size_t>(max + 1 - data.size(), kSftpPiece));
    OD_ASSIGN(auto piece, core::context("Okuma hatası", c.read(file.handle(), data.size(), want)));
    if (!piece) break;
    data += *piece;
  }
  const bool truncated = data.size() > max;
  if (truncated) data.resize(max);
  if (data.find('\0') != std::string::npos)
    return core::err("İkili dosya; metin olarak okunamaz (sftp_fetch ile Dosyalarım'a alın)");
  // A cut may split a character: "hé" cut to 2 bytes ends in a lone C3, and the valid prefix is
  // "h". Without a cut, an invalid byte means the file is not UTF-8 text.
  size_t valid = core::utf8_valid_prefix(data);
  if (valid < data.size()) {
    if (!truncated) return core::err("İkili ya da UTF-8 olmayan dosya");
    data.resize(valid);
  }
  return core::Json{{"content", std::move(data)}, {"truncated", truncated}};
}

core::Result<core::Json> write_text(const SftpCall& k) {
  sftp::Client& c = k.client;
  // Missing content counts as empty, and the truncating open then leaves an empty file.
  std::string content = arg_s(k.args, "content").value_or("");
  OD_ASSIGN(std::string handle, core::context("Dosya oluşturulamadı",
                                              c.open(k.path, FXF_WRITE | FXF_CREAT | FXF_TRUNC)));
  RemoteFile file(c, std::move(handle));
  OD_TRY(core::context("Yazma hatası", c.write_all(file.handle(), content)));
  file.finish();
  return core::Json::object();
}

core::Result<core::Json> make_dir(const SftpCall& k) {
  sftp::Client& c = k.client;
  OD_TRY(core::context("Klasör oluşturulamadı", c.mkdir(k.path)));
  return core::Json::object();
}

core::Result<core::Json> remove_path(const SftpCall& k) {
  sftp::Client& c = k.client;
  auto attrs = c.stat(k.path);
  // When stat fails the path is treated as a file, so the error reported is that of the removal
  // itself.
  bool dir = attrs && sftp::is_dir(*attrs);
  OD_TRY(core::context("Silinemedi", dir ? c.rmdir(k.path) : c.remove(k.path)));
  return core::Json::object();
}

core::Result<core::Json> rename_path(const SftpCall& k) {
  sftp::Client& c = k.client;
  auto to = arg_s(k.args, "newPath");
  if (!to) return core::err("newPath yok");
  OD_TRY(core::context("Yeniden adlandırılamadı", c.rename(k.path, *to)));
  return core::Json::object();
}

}  // namespace

SftpJob sftp_job(std::string_view kind) {
  static constexpr std::pair<std::string_view, SftpJob> kJobs[] = {
      {"sftp_list", list_dir},          {"sftp_read", read_text},      {"sftp_write", write_text},
      {"sftp_mkdir", make_dir},         {"sftp_delete", remove_path},  {"sftp_rename", rename_path},
      {"sftp_fetch", fetch_to_storage}, {"sftp_put", put_from_storage}};
  for (const auto& [k, job] : kJobs)
    if (k == kind) return job;
  return nullptr;
}

}  // namespace agent
