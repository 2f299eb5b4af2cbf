#include "sftp/file_ops.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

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

// Creates or truncates the file with 0666 less the umask and writes the pieces.
core::Status write_local(const std::string& path, const std::vector<std::string>& pieces) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return core::err(core::last_os_error());
  for (std::string_view data : pieces) {
    while (!data.empty()) {
      ssize_t n = ::write(fd, data.data(), data.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        std::string e = core::last_os_error();
        ::close(fd);
        return core::err(e);
      }
      data.remove_prefix(static_cast<size_t>(n));
    }
  }
  if (::close(fd) != 0) return core::err(core::last_os_error());
  return {};
}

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
  auto content = context("Okuma hatası", client->read_all(handle));
  core::Status done = content ? context("Diske yazılamadı", write_local(local_path, *content))
                              : core::Status(std::move(content).take_error());
  client->close_nowait(handle);
  return done;
}

}  // namespace sftp
