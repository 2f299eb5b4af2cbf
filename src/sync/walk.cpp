// The walk over a root's folder, through directory descriptors.
#include "sync/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "core/text.h"

namespace sync {
namespace fs = core::fs;

namespace {

// The regular files and folders of an open folder, sorted as their paths sort byte by byte:
// each name with a "/" after a folder's, so that "a.txt" comes before the files of "a".
std::vector<std::string> sorted_entries(DIR* d) {
  std::vector<std::string> out;
  const int fd = ::dirfd(d);
  while (const dirent* e = ::readdir(d)) {
    const char* name = e->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type != DT_DIR && type != DT_REG) continue;
    out.emplace_back(name);
    if (type == DT_DIR) out.back() += '/';
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

void walk_tree(const std::string& top, const std::optional<Ignore>& ignore,
               const std::set<std::string>& skip, const WalkFn& fn, const SkipFn& report,
               const MountFn& mount) {
  struct Level {
    DIR* dir;
    size_t len;  // of the folder's path with its trailing "/"
    dev_t dev;   // of its file system
    std::vector<std::string> names;
    size_t next = 0;
  };
  auto dev_of = [](DIR* d) {
    struct stat st {};
    return ::fstat(::dirfd(d), &st) == 0 ? st.st_dev : dev_t{0};
  };
  auto open_dir = [](int at, const char* name, int flags) -> DIR* {
    int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags);
    if (fd < 0) return nullptr;
    DIR* d = ::fdopendir(fd);
    if (!d) ::close(fd);
    return d;
  };
  std::string path = top;
  if (path.back() != '/') path += '/';
  std::vector<Level> stack;
  if (DIR* d = open_dir(AT_FDCWD, top.c_str(), 0))
    stack.push_back({d, path.size(), dev_of(d), sorted_entries(d)});
  while (!stack.empty()) {
    Level& at = stack.back();
    if (at.next == at.names.size()) {
      ::closedir(at.dir);
      stack.pop_back();
      continue;
    }
    std::string& entry = at.names[at.next++];
    const unsigned char type = entry.back() == '/' ? DT_DIR : DT_REG;
    if (type == DT_DIR) entry.pop_back();
    const char* name = entry.c_str();
    const int fd = ::dirfd(at.dir);
    const size_t len = at.len;
    const dev_t dev_here = at.dev;
    path.resize(len);
    path += name;
    fs::path file(path);
    if (is_ignored(ignore, file, type == DT_DIR)) continue;
    if (type == DT_DIR && skip.count(path)) continue;
    if (!core::is_utf8(name)) {
      report(file, "adı UTF-8 değil, gönderilmedi");
    } else if (type == DT_REG && path.size() >= PATH_MAX) {
      report(file, "yolu çok uzun, gönderilmedi");
    } else if (type == DT_REG) {
      fn(file, fd, name);
    } else if (DIR* d = open_dir(fd, name, O_NOFOLLOW)) {
      const dev_t dev = dev_of(d);
      if (dev != dev_here && mount) mount(file);
      path += '/';
      stack.push_back({d, path.size(), dev, sorted_entries(d)});
    }
  }
}

void walk_root(const RootCfg& root, const std::optional<Ignore>& ignore,
               const std::set<std::string>& skip, const WalkFn& fn, const SkipFn& report,
               const MountFn& mount) {
  if (root.kind == "file") {
    fs::path file(root.localPath);
    struct stat st {};
    if (::stat(root.localPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      report(file, "normal bir dosya değil, gönderilmedi");
    else
      fn(file, AT_FDCWD, root.localPath.c_str());
    return;
  }
  if (root.localPath.empty() || is_ignored(ignore, root.localPath, true)) return;
  walk_tree(root.localPath, ignore, skip, fn, report, mount);
}

}  // namespace sync
