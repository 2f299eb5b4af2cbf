#include "sftp/file_ops.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "core/atomic_file.h"
#include "core/paths.h"
#include "core/text.h"

namespace sftp {
namespace {

using core::context;

// What one listing may hold: a folder beyond either is refused, not gathered.
constexpr size_t kMaxListEntries = 1000000;
constexpr size_t kMaxListNameBytes = 64 * 1024 * 1024;

// A download's local file: the bytes go to a fresh file beside the target,
// which replaces the target only once the whole download has arrived, so a
// download that fails at any point leaves the target as it was. A new file
// gets 0666 less the umask; a replaced one keeps its permission bits.
core::Result<core::AtomicFile> local_target(const std::string& path) {
  return core::AtomicFile::create(
      path, {.mode = 0666,
             .less_umask = true,
             .keep_mode = true,
             .temp_prefix = core::fs::path(path).filename().string() + ".part-"});
}

// An upload's local file, handed out piece by piece. It is opened and its
// first piece read before the remote file is touched, so a local file that
// cannot be read leaves the remote one as it was.
class LocalSource {
 public:
  ~LocalSource() {
    if (fd_ >= 0) ::close(fd_);
  }

  core::Status open(const std::string& path) {
    OD_ASSIGN(fd_, core::open_regular(path, O_RDONLY));
    return fill();
  }
  // Up to `most` of the next bytes, full-sized until the end of the file;
  // nothing at the end.
  core::Result<std::string_view> next(size_t most) {
    if (len_ - pos_ < most && !at_end_) OD_TRY(fill());
    std::string_view piece = std::string_view(buf_).substr(pos_, std::min(most, len_ - pos_));
    pos_ += piece.size();
    return piece;
  }

 private:
  // Moves what is left to the front and reads until the buffer is full or the file ends.
  core::Status fill() {
    buf_.erase(0, pos_);
    len_ -= pos_;
    pos_ = 0;
    buf_.resize(kBuffer);
    while (len_ < kBuffer && !at_end_) {
      ssize_t n = ::read(fd_, buf_.data() + len_, kBuffer - len_);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return core::last_os_err();
      at_end_ = n == 0;
      len_ += static_cast<size_t>(n);
    }
    return {};
  }

  static constexpr size_t kBuffer = 1024 * 1024;
  int fd_ = -1;
  std::string buf_;
  size_t pos_ = 0, len_ = 0;
  bool at_end_ = false;
};

}  // namespace

core::Json file_entry(const Name& n) {
  uint32_t perms = n.attrs.permissions.value_or(0);
  core::Json e = core::Json::object();
  e["name"] = core::lossy_utf8(n.name);
  e["is_dir"] = is_dir(n.attrs);
  e["size"] = n.attrs.size.value_or(0);
  e["mtime"] = uint64_t{n.attrs.mtime.value_or(0)};
  e["permissions"] = perms;
  return e;
}

core::Result<core::Json> sftp_list(SftpState& st, const std::string& id, const std::string& path) {
  OD_ASSIGN(auto client, get_sftp(st, id));
  constexpr const char* kWhat = "Listelenemedi";
  OD_ASSIGN(std::string handle, context(kWhat, client->opendir(path)));
  std::vector<std::vector<Name>> batches;
  size_t entries = 0, name_bytes = 0;
  for (;;) {
    auto batch = client->readdir(handle);
    if (!batch) {
      client->close_nowait(handle);
      return context(kWhat, core::Result<core::Json>(std::move(batch).take_error()));
    }
    if (!*batch) break;
    entries += (*batch)->size();
    for (const auto& n : **batch) name_bytes += n.name.size();
    if (entries > kMaxListEntries || name_bytes > kMaxListNameBytes) {
      client->close_nowait(handle);
      return core::errf("{}: klasör çok büyük (en fazla {} girdi ve {} MiB ad)", kWhat,
                        kMaxListEntries, kMaxListNameBytes >> 20);
    }
    batches.push_back(std::move(**batch));
  }
  OD_TRY(context(kWhat, client->close(handle)));
  core::Json out = core::Json::array();
  for (auto b = batches.rbegin(); b != batches.rend(); ++b)
    for (const auto& n : *b)
      if (n.name != "." && n.name != "..") out.push_back(file_entry(n));
  return out;
}

core::Result<core::Json> sftp_realpath(SftpState& st, const std::string& id,
                                       const std::string& path) {
  OD_ASSIGN(auto client, get_sftp(st, id));
  OD_ASSIGN(std::string resolved, context("Yol çözülemedi", client->realpath(path)));
  return core::Json(core::lossy_utf8(resolved));
}

core::Status sftp_mkdir(SftpState& st, const std::string& id, const std::string& path) {
  OD_ASSIGN(auto client, get_sftp(st, id));
  return context("Klasör oluşturulamadı", client->mkdir(path));
}

core::Status sftp_rename(SftpState& st, const std::string& id, const std::string& from,
                         const std::string& to) {
  OD_ASSIGN(auto client, get_sftp(st, id));
  return context("Yeniden adlandırılamadı", client->rename(from, to));
}

core::Status sftp_remove(SftpState& st, const std::string& id, const std::string& path,
                         bool is_dir) {
  OD_ASSIGN(auto client, get_sftp(st, id));
  return context("Silinemedi", is_dir ? client->rmdir(path) : client->remove(path));
}

core::Status sftp_upload(SftpState& st, const std::string& id, const std::string& local_path,
                         const std::string& remote_path) {
  OD_ASSIGN(auto client, get_sftp(st, id));
  LocalSource source;
  OD_TRY(context("Yerel dosya okunamadı", source.open(local_path)));
  OD_ASSIGN(std::string handle,
            context("Dosya oluşturulamadı",
                    client->open(remote_path, FXF_WRITE | FXF_CREAT | FXF_TRUNC)));
  std::optional<std::string> local_failure;
  core::Status done = client->write_from(handle, [&](size_t most) {
    auto piece = source.next(most);
    if (!piece) local_failure = piece.error();
    return piece;
  });
  if (local_failure)
    done = core::errf("Yerel dosya okunamadı: {}", *local_failure);
  else
    done = context("Yazma hatası", std::move(done));
  if (done) done = context("Flush hatası", client->fsync(handle));
  if (!done) {
    client->close_nowait(handle);
    return done;
  }
  (void)client->close(handle);
  return {};
}

core::Status sftp_download(SftpState& st, const std::string& id, const std::string& remote_path,
                           const std::string& local_path) {
  OD_ASSIGN(auto client, get_sftp(st, id));
  OD_ASSIGN(std::string handle, context("Dosya açılamadı", client->open(remote_path, FXF_READ)));
  auto target = local_target(local_path);
  if (!target) {
    client->close_nowait(handle);
    return context("Diske yazılamadı", core::Status(std::move(target).take_error()));
  }
  std::optional<std::string> local_failure;
  core::Status read = client->read_to(handle, [&](std::string_view piece) {
    core::Status written = target->write(piece);
    if (!written) local_failure = written.error();
    return written;
  });
  core::Status done;
  if (local_failure) {
    done = core::errf("Diske yazılamadı: {}", *local_failure);
  } else if (!read) {
    done = context("Okuma hatası", std::move(read));
  } else {
    done = context("Diske yazılamadı", target->commit());
  }
  client->close_nowait(handle);
  return done;
}

}  // namespace sftp
