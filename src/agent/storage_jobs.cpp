/*
 * Moves whole files between an SFTP server and the platform's storage in two separate legs, with a
 * Spool between them. A fetch reads the remote file into the spool, then posts it as a multipart
 * upload; a put downloads into the spool, then writes the remote file. Either way the second leg
 * starts only once the first has succeeded and the spool has been flushed and rewound, because
 * both legs share one FILE and its position. Errors come back as results, and the spool is
 * released on each way out.
 */
#include "agent/storage_jobs.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <memory>

#include "agent/agent.h"
#include "agent/conn.h"
#include "agent/platform.h"
#include "core/http.h"
#include "core/text.h"
#include "upload/multipart.h"

namespace agent {
namespace {

// What a spool leaves free on its file system.
constexpr uint64_t kSpoolMargin = uint64_t(256) << 20;

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// A deleted temporary file that holds one transfer and goes with the job: at
// most the job's "maxBytes" when it names one, and never more than the free
// space of its file system less kSpoolMargin.
class Spool {
 public:
  static core::Result<Spool> open(const core::Json& args) {
    // Owned from the start, so the early returns below close it, and closing a tmpfile also
    // deletes it.
    File f(std::tmpfile(), std::fclose);
    if (!f) return core::errf("Geçici dosya açılamadı: {}", core::last_os_error());
    struct statvfs fs {};
    if (::fstatvfs(::fileno(f.get()), &fs) != 0)
      return core::errf("Geçici dosya açılamadı: {}", core::last_os_error());
    // f_bavail counts blocks open to unprivileged processes, in units of f_frsize. With 1 GiB free
    // the limit is 768 MiB; with 256 MiB or less it is 0 and the first non-empty piece is refused.
    uint64_t free = uint64_t(fs.f_bavail) * fs.f_frsize;
    uint64_t limit = free > kSpoolMargin ? free - kSpoolMargin : 0;
    // A negative "maxBytes" is ignored, while 0 is a real limit that admits only an empty file.
    if (auto most = arg_n(args, "maxBytes"); most && *most >= 0)
      limit = std::min(limit, static_cast<uint64_t>(*most));
    return Spool(std::move(f), limit);
  }

  // Appends the piece; past the limit the transfer ends with its error.
  core::Status write(std::string_view piece) {
    // size_ never exceeds limit_, so the subtraction cannot wrap, whereas adding the sizes could.
    // With a limit of 10 and 8 bytes held, a piece of 3 is refused whole and nothing of it is
    // written.
    if (piece.size() > limit_ - size_)
      return core::errf("Dosya aktarım sınırını aşıyor ({} bayt)", limit_);
    if (std::fwrite(piece.data(), 1, piece.size(), file_.get()) != piece.size())
      return core::errf("Geçici dosyaya yazılamadı: {}", core::last_os_error());
    size_ += piece.size();
    return {};
  }
  std::FILE* file() const { return file_.get(); }
  uint64_t size() const { return size_; }

 private:
  Spool(File f, uint64_t limit) : file_(std::move(f)), limit_(limit) {}
  File file_;
  uint64_t limit_;
  uint64_t size_ = 0;
};

core::Json first_of(const core::Json& v, const char* a, const char* b, core::Json fallback) {
  if (const core::Json* x = member(v, a)) return *x;
  if (const core::Json* x = member(v, b)) return *x;
  return fallback;
}

// The storage id of "fileId": a text as it is, an integer in decimal.
std::optional<std::string> storage_id(const core::Json& args) {
  if (auto s = arg_s(args, "fileId")) return s;
  if (auto n = arg_n(args, "fileId")) return std::to_string(*n);
  return std::nullopt;
}

}  // namespace

std::string upload_name(const std::string& path) {
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole path.
  // "/a/b.txt" gives "b.txt"; "/a/" gives an empty name and so the fallback.
  std::string name = path.substr(path.rfind('/') + 1);
  return name.empty() ? "dosya" : name;
}

core::Result<core::Json> upload_to_storage(core::AppHandle& app, std::FILE* file, uint64_t size,
                                           const std::string& name,
                                           std::optional<int64_t> folder_id,
                                           const core::AbortToken* stop) {
  OD_ASSIGN(Platform p, core::context("Yüklenemedi", platform(app)));
  OD_ASSIGN(auto form, core::context("Yüklenemedi", upload::MultipartBody::build(
                                                        {}, {"file", name, std::nullopt, size})));
  core::HttpRequest req;
  req.method = "POST";
  req.url = p.api + "/api/storage/upload";
  // A missing, zero or negative folder id leaves the parameter out of the request.
  if (folder_id && *folder_id > 0) req.url += "?folderId=" + std::to_string(*folder_id);
  req.headers.push_back({"Content-Type", "multipart/form-data; boundary=" + form.boundary()});
  req.body_stream = form.reader(file, [](size_t) {});
  req.body_size = form.length();
  req.abort = stop;
  auto resp = p.client.send(std::move(req));
  if (!resp) return core::errf("Yüklenemedi: {}", resp.error());
  if (!sync::is_success(*resp))
    return core::http_err(resp->status,
                          fmt::format("Dosyalarım'a yüklenemedi (HTTP {})", resp->status));
  auto parsed = core::parse_json(resp->body);
  // A success reply that is not JSON becomes null instead of an error, since the upload itself was
  // accepted.
  core::Json body = parsed ? std::move(*parsed) : core::Json(nullptr);
  // The entry may sit under "file", under "item" or be the body itself.
  // {"file":{"id":7,"name":"a.txt"}} yields fileId 7 and fileName "a.txt"; without a name in the
  // reply, the name sent is used.
  core::Json item = first_of(body, "file", "item", body);
  core::Json out = core::Json::object();
  out["fileId"] = first_of(item, "fileId", "id", nullptr);
  out["fileName"] = first_of(item, "fileName", "name", name);
  out["size"] = size;
  return out;
}

core::Status download_from_storage(core::AppHandle& app, const std::string& file_id,
                                   const std::function<core::Status(std::string_view)>& out,
                                   const core::AbortToken* stop) {
  OD_ASSIGN(Platform p, platform(app));
  core::HttpRequest req;
  req.url = p.api + "/api/storage/download/" + core::url_encode(file_id);
  // Keeps the error of `out`, which the body callback itself can only signal as false.
  core::Status written;
  req.on_head = [](const core::HttpResponse& head) { return sync::is_success(head); };
  req.on_body = [&](std::string_view piece) {
    written = out(piece);
    return written.ok();
  };
  req.abort = stop;
  auto resp = p.client.send(std::move(req));
  // Checked before the response, so that a full spool is reported as such and not as a broken
  // transfer.
  OD_TRY(written);
  if (!resp) return std::move(resp).take_error();
  if (!sync::is_success(*resp))
    return core::http_err(resp->status,
                          fmt::format("Dosyalarım'dan indirilemedi (HTTP {})", resp->status));
  return {};
}

core::Result<core::Json> fetch_to_storage(const SftpCall& k) {
  sftp::Client& c = k.client;
  OD_ASSIGN(Spool spool, Spool::open(k.args));
  {
    OD_ASSIGN(std::string handle, core::context("Dosya açılamadı", c.open(k.path, sftp::FXF_READ)));
    RemoteFile remote(c, std::move(handle));
    // Tells a local spool failure from a remote one: read_to returns both the same way, but only
    // the remote one should carry the read-error prefix.
    std::optional<std::string> spool_error;
    core::Status read = c.read_to(remote.handle(), [&](std::string_view piece) -> core::Status {
      auto st = spool.write(piece);
      if (!st) spool_error = st.error();
      return st;
    });
    if (spool_error) return core::err(*spool_error);
    OD_TRY(core::context("Okuma hatası", std::move(read)));
  }
  // fwrite may leave bytes in the stdio buffer, so a full disk can show up only here.
  if (std::fflush(spool.file()) != 0)
    return core::errf("Geçici dosyaya yazılamadı: {}", core::last_os_error());
  // The position is at the end after writing; without this the upload would find no bytes to send.
  std::rewind(spool.file());
  return upload_to_storage(k.app, spool.file(), spool.size(), upload_name(k.path),
                           arg_n(k.args, "folderId"), &k.stop);
}

core::Result<core::Json> put_from_storage(const SftpCall& k) {
  auto id = storage_id(k.args);
  if (!id) return core::err("fileId yok");
  OD_ASSIGN(Spool spool, Spool::open(k.args));
  // The download comes before the remote open because FXF_TRUNC empties an existing file. A failed
  // download thus leaves the remote file as it was.
  OD_TRY(download_from_storage(
      k.app, *id, [&](std::string_view piece) { return spool.write(piece); }, &k.stop));
  if (std::fflush(spool.file()) != 0)
    return core::errf("Geçici dosyaya yazılamadı: {}", core::last_os_error());
  std::FILE* file = spool.file();
  std::rewind(file);
  // Last check before the remote file is created or truncated.
  if (k.stop.aborted()) return core::err(kStopped);
  sftp::Client& c = k.client;
  OD_ASSIGN(std::string handle,
            core::context("Dosya oluşturulamadı",
                          c.open(k.path, sftp::FXF_WRITE | sftp::FXF_CREAT | sftp::FXF_TRUNC)));
  RemoteFile remote(c, std::move(handle));
  // Lives outside the callback because the returned view points into it until the next call.
  std::string piece;
  bool read_failed = false;
  core::Status written =
      c.write_from(remote.handle(), [&](size_t most) -> core::Result<std::string_view> {
        piece.resize(most);
        // Shrinks the buffer to what was read: with 100 bytes left and a larger `most`, the view
        // covers 100. At the end of the file it is empty, which is an error only if ferror says
        // so.
        piece.resize(std::fread(piece.data(), 1, most, file));
        if (piece.empty() && std::ferror(file)) {
          read_failed = true;
          return core::errf("Geçici dosya okunamadı: {}", core::last_os_error());
        }
        return std::string_view(piece);
      });
  // A failed spool read comes back through write_from, and is returned here without the
  // write-error prefix.
  if (read_failed) return std::move(written).take_error();
  OD_TRY(core::context("Yazma hatası", std::move(written)));
  // Reached only after the whole file was written; the error returns above leave without it.
  remote.finish();
  return core::Json::object();
}

}  // namespace agent
