#include "sftp/file_ops.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "core/paths.h"
#include "core/text.h"

namespace sftp {
namespace {

// Adds the context before the cause of a failed step.
template <class T>
core::Result<T> context(const char* what, core::Result<T> r) {
  if (r) return r;
  return core::errf("{}: {}", what, r.error());
}

core::Status context(const char* what, core::Status s) {
  if (s) return s;
  return core::errf("{}: {}", what, s.error());
}

// A download's local file, opened when the first bytes are there, so that a
// remote file that cannot be read at all leaves it untouched. It is created
// with 0666 less the umask, or cut to length 0 when it exists.
class LocalTarget {
 public:
  explicit LocalTarget(std::string path) : path_(std::move(path)) {}
  ~LocalTarget() {
    if (fd_ >= 0) ::close(fd_);
  }
  LocalTarget(const LocalTarget&) = delete;
  LocalTarget& operator=(const LocalTarget&) = delete;

  core::Status write(std::string_view data) {
    OD_TRY(open());
    while (!data.empty()) {
      ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return core::err(core::last_os_error());
      data.remove_prefix(static_cast<size_t>(n));
    }
    return {};
  }
  // Opens the file if nothing was written (an empty download) and closes it.
  core::Status finish() {
    OD_TRY(open());
    int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return core::err(core::last_os_error());
    return {};
  }
  // Removes the file when this download created it.
  void discard() {
    if (created_) ::unlink(path_.c_str());
  }

 private:
  core::Status open() {
    if (fd_ >= 0) return {};
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    created_ = fd_ >= 0;
    if (fd_ < 0 && errno == EEXIST)
      fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) return core::err(core::last_os_error());
    return {};
  }

  std::string path_;
  int fd_ = -1;
  bool created_ = false;
};

}  // namespace

core::Json file_entry(const Name& n) {
  uint32_t perms = n.attrs.permissions.value_or(0);
  core::Json e = core::Json::object();
  e["name"] = core::lossy_utf8(n.name);
  e["is_dir"] = n.attrs.permissions.has_value() && (perms & 0xF000) == 0x4000;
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
  for (;;) {
    auto batch = client->readdir(handle);
    if (!batch) {
      client->close_nowait(handle);
      return context(kWhat, core::Result<core::Json>(std::move(batch).take_error()));
    }
    if (!*batch) break;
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
  OD_ASSIGN(std::string content, context("Yerel dosya okunamadı", core::read_file(local_path)));
  OD_ASSIGN(std::string handle,
            context("Dosya oluşturulamadı",
                    client->open(remote_path, FXF_WRITE | FXF_CREAT | FXF_TRUNC)));
  core::Status done = context("Yazma hatası", client->write_all(handle, content));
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
  LocalTarget target(local_path);
  std::optional<std::string> local_failure;
  core::Status read = client->read_to(handle, [&](std::string_view piece) {
    core::Status written = target.write(piece);
    if (!written) local_failure = written.error();
    return written;
  });
  core::Status done;
  if (local_failure) {
    done = core::errf("Diske yazılamadı: {}", *local_failure);
  } else if (!read) {
    target.discard();
    done = context("Okuma hatası", std::move(read));
  } else {
    done = context("Diske yazılamadı", target.finish());
  }
  client->close_nowait(handle);
  return done;
}

}  // namespace sftp
