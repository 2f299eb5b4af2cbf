/*
 * Stages uploads on disk: opening makes a private file and an entry under the id, pieces are
 * appended through that entry, and cancelling aborts a running send and drops both. A piece takes
 * the entry out of the shared map, writes without the lock, then puts it back. Until then other
 * callers find no such upload, so pieces of one id must follow one another.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "core/paths.h"
#include "core/text.h"
#include "upload/upload.h"

namespace upload {

std::shared_ptr<Pending> UploadState::take(const std::string& id) {
  std::lock_guard lock(pending_mu);
  auto it = pending.find(id);
  if (it == pending.end()) return nullptr;
  auto entry = std::move(it->second);
  pending.erase(it);
  return entry;
}

void UploadState::put(const std::string& id, std::shared_ptr<Pending> entry) {
  std::lock_guard lock(pending_mu);
  pending[id] = std::move(entry);
}

fs::path tmp_dir(core::AppHandle& app, UploadState& st) {
  fs::path cache = app.cache_dir();
  if (!cache.empty()) {
    fs::path dir = cache / "uploads";
    (void)core::make_private_dirs(dir);
    return dir;
  }
  std::lock_guard lock(st.dir_mu);
  if (st.fallback_dir.empty()) {
    // mkdtemp writes the final name over the X's in place; the result is kept so later calls share
    // one folder.
    std::string tmpl = (fs::temp_directory_path() / "omnidesk-uploads-XXXXXX").string();
    if (mkdtemp(tmpl.data())) st.fallback_dir = tmpl;
  }
  return st.fallback_dir;
}

bool valid_id(std::string_view id) {
  // The unsigned type matters: a negative char passed to isalnum is undefined. Refusing "/" and
  // "." keeps an id from naming a path outside the folder.
  for (unsigned char c : id)
    if (!std::isalnum(c) && c != '-' && c != '_') return false;
  return true;
}

core::Status open_upload(core::AppHandle& app, UploadState& st, const std::string& id) {
  // Checked before tmp_dir, so a refused id creates no folder.
  if (!valid_id(id)) return core::err("geçersiz id");
  fs::path path = tmp_dir(app, st) / id;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return core::last_os_err();
  auto entry = std::make_shared<Pending>();
  entry->file_path = path;
  entry->file.reset(fdopen(fd, "wb"));
  if (!entry->file) {
    // Take the text first, because close may change errno.
    std::string e = core::last_os_error();
    ::close(fd);
    return core::err(e);
  }
  st.put(id, std::move(entry));
  return {};
}

namespace {

// Writes `bytes` to the staging file in 16 KiB writes. One large write gets
// large page-cache folios from the kernel, and on this project's machines
// those cost several times more than small pages (bench/upload/README.md).
bool stage(std::FILE* file, std::string_view bytes) {
  constexpr size_t kWrite = 16384;
  // Going past stdio's buffer means that closing a replaced entry later flushes nothing into the
  // reopened file.
  int fd = fileno(file);
  while (!bytes.empty()) {
    // 40000 bytes go out as 16384, 16384 and 7232; a short write leaves the remainder for the next
    // round.
    ssize_t n = ::write(fd, bytes.data(), std::min(bytes.size(), kWrite));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(size_t(n));
  }
  return true;
}

}  // namespace

core::Result<uint64_t> append_chunk(UploadState& st, const std::string& id,
                                    std::string_view bytes) {
  auto entry = st.take(id);
  if (!entry) return core::err("yükleme bulunamadı");
  if (entry->chosen) {
    // Pieces go to staging files only, never into the user's own file.
    st.put(id, std::move(entry));
    return core::err("yükleme bulunamadı");
  }
  std::string failure;
  if (!stage(entry->file.get(), bytes)) failure = core::last_os_error();
  // A failed piece still counts: the send then declares more than the file holds and fails.
  entry->written += bytes.size();
  // Copied out now, because the move below leaves entry null.
  uint64_t written = entry->written;
  st.put(id, std::move(entry));
  if (!failure.empty()) return core::err(failure);
  return written;
}

void cancel_upload(UploadState& st, const std::string& id) {
  core::TaskHandle running;
  {
    std::lock_guard lock(st.abort_mu);
    auto it = st.abort_handles.find(id);
    if (it != st.abort_handles.end()) running = it->second;
  }
  running.abort();
  std::lock_guard lock(st.pending_mu);
  auto it = st.pending.find(id);
  if (it == st.pending.end()) return;
  std::error_code ec;
  // The path lives in the entry, so removal precedes the erase; with ec a failed removal is
  // ignored instead of throwing.
  if (!it->second->chosen) fs::remove(it->second->file_path, ec);
  st.pending.erase(it);
}

}  // namespace upload
