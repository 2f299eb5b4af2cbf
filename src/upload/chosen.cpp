// Files the user chose in the window. The page names one by what its File
// object shows (name, size, modification time), never by a path, so only a
// file the user picked or dropped can be sent in place.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <utility>

#include "core/paths.h"
#include "core/text.h"
#include "upload/upload.h"

namespace upload {

core::Result<ChosenFile> describe_open(int fd, const fs::path& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return core::last_os_err();
  ChosenFile f;
  f.path = path;
  f.size = uint64_t(st.st_size);
  f.modified_ms = int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  f.device = uint64_t(st.st_dev);
  f.inode = uint64_t(st.st_ino);
  if (!S_ISREG(st.st_mode)) return core::err("not a regular file");
  return f;
}

namespace {

std::vector<ChosenFile> record(UploadState& st, const std::vector<fs::path>& paths) {
  std::vector<ChosenFile> recorded;
  for (const fs::path& path : paths) {
    auto fd = core::open_regular(path, O_RDONLY);
    if (!fd) continue;
    auto file = describe_open(*fd, path);
    ::close(*fd);
    if (!file) continue;
    std::lock_guard lock(st.chosen_mu);
    st.chosen[path] = *file;
    recorded.push_back(std::move(*file));
  }
  return recorded;
}

}  // namespace

void remember_chosen(UploadState& st, const std::vector<fs::path>& paths) { record(st, paths); }

void remember_dropped(UploadState& st, const std::vector<fs::path>& paths) {
  auto recorded = record(st, paths);
  std::lock_guard lock(st.chosen_mu);
  st.dropped = std::move(recorded);
}

std::vector<ChosenFile> take_dropped(UploadState& st) {
  std::lock_guard lock(st.chosen_mu);
  return std::exchange(st.dropped, {});
}

core::Result<bool> open_chosen(UploadState& st, const std::string& id, std::string_view name,
                               int64_t size, int64_t modified_ms) {
  if (!valid_id(id)) return core::err("geçersiz id");
  std::optional<ChosenFile> found;
  std::set<std::pair<uint64_t, uint64_t>> files;
  {
    std::lock_guard lock(st.chosen_mu);
    for (const auto& [path, f] : st.chosen) {
      // The window's File of a picked file shows whole seconds; a dropped
      // file's description carries the milliseconds.
      bool same_time = modified_ms == f.modified_ms || modified_ms == f.modified_ms / 1000 * 1000;
      if (path.filename() != name || int64_t(f.size) != size || !same_time) continue;
      files.insert({f.device, f.inode});
      found = f;
    }
  }
  // Two different files that look alike to the page: sending either could be wrong.
  if (files.size() != 1) return false;
  auto entry = std::make_shared<Pending>();
  entry->file_path = found->path;
  entry->written = found->size;
  entry->chosen = std::move(found);
  st.put(id, std::move(entry));
  return true;
}

}  // namespace upload
