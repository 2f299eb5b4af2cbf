/*
 * Turns inotify events into changed paths and sends them to a channel from one background thread.
 * Callers register roots and single files, kept in two maps: trees keyed by the path given, and
 * watched folders keyed by watch descriptor, through which an event finds its full path and its
 * rules. One mutex guards both maps; the thread holds it while it resolves an event and lets go
 * before it sends. A root that vanished gets its watches back when the caller registers it again;
 * the thread does not look for it by itself.
 */
#include "sync/watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>

namespace sync {
namespace fs = core::fs;

namespace {
// IN_ONLYDIR makes the kernel refuse a path that stopped being a folder between the check and the
// add.
constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM |
                           IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
}

std::unique_ptr<Watcher> Watcher::create(core::Channel<fs::path>& out) {
  int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return nullptr;
  int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<Watcher>(new Watcher(fd, wake, out));
}

Watcher::Watcher(int fd, int wake, core::Channel<fs::path>& out) : fd_(fd), wake_(wake), out_(out) {
  thread_ = std::thread([this] { run(); });
}

// The write makes the thread's poll return. The join must come before the closes, as the thread
// uses both descriptors until it ends.
Watcher::~Watcher() {
  uint64_t one = 1;
  (void)!::write(wake_, &one, sizeof one);
  thread_.join();
  ::close(fd_);
  ::close(wake_);
}

bool Watcher::due(Tree& t, const fs::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // The kernel ends the watch of a deleted folder and reported() then erases its entry, so a `top`
  // without an entry calls for a new watch even when device and inode are the same.
  const bool dropped = t.top >= 0 && !dirs_.count(t.top);
  if (!dropped && st.st_dev == t.dev && st.st_ino == t.ino) return false;
  // Recorded before a watch is attempted: if that fails, `top` stays -1 and the same folder is not
  // tried again.
  t.top = -1;
  t.dev = st.st_dev;
  t.ino = st.st_ino;
  return true;
}

void Watcher::watch(const fs::path& root, const std::vector<std::string>& ignore_lines) {
  std::lock_guard lock(mu_);
  auto [it, fresh] = trees_.try_emplace(root);
  Tree& t = it->second;
  const bool new_lines = !fresh && t.lines != ignore_lines;
  const bool back = due(t, root);
  if (!back && !new_lines) return;
  t.lines = ignore_lines;
  t.ignore = build_ignore(root, ignore_lines);
  add_tree(root, root);
  // What a root brought back with it, or what new lines no longer skip, is scanned.
  if (new_lines || (back && !fresh)) out_.send(root);
}

void Watcher::add_file(Tree& t, const fs::path& file, const fs::path& as) {
  fs::path dir = file.parent_path();
  if (dir.empty()) dir = ".";
  int wd = inotify_add_watch(fd_, dir.c_str(), kMask);
  if (wd < 0) return;
  // The kernel gives one descriptor per folder, so files of the same folder share an entry, which
  // may also belong to a tree.
  Dir& d = dirs_[wd];
  d.path = dir;
  d.files[file.filename().native()] = as;
  // For a link, the first call sets the link's own folder; the folder of the file it names must
  // not replace it, since due() compares against the former.
  if (t.top < 0) t.top = wd;
}

void Watcher::watch_file(const fs::path& file) {
  fs::path dir = file.parent_path();
  std::lock_guard lock(mu_);
  auto [it, fresh] = trees_.try_emplace(file);
  Tree& t = it->second;
  if (!due(t, dir.empty() ? fs::path(".") : dir)) return;
  add_file(t, file, file);
  if (!fresh) out_.send(file);
  std::error_code ec;
  if (fs::is_symlink(file, ec))
    if (auto named = fs::canonical(file, ec); !ec) add_file(t, named, file);
}

std::vector<fs::path> Watcher::add_tree(const fs::path& dir, const fs::path& tree) {
  std::vector<fs::path> found;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return found;
  Tree& t = trees_[tree];
  std::vector<fs::path> todo{dir};
  for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec),
       end;
       !ec && it != end; it.increment(ec)) {
    std::error_code e2;
    const bool is_dir = it->is_directory(e2) && !it->is_symlink(e2);
    if (is_ignored(t.ignore, it->path(), is_dir)) {
      // An ignored folder is not entered, so nothing below it is tested or watched.
      if (is_dir) it.disable_recursion_pending();
      continue;
    }
    found.push_back(it->path());
    if (is_dir) todo.push_back(it->path());
  }
  for (const auto& d : todo) {
    int wd = inotify_add_watch(fd_, d.c_str(), kMask);
    if (wd < 0) continue;
    dirs_[wd].path = d;
    dirs_[wd].tree = tree;
    // Holds only when the walk starts at the root; a new subfolder leaves `top` as it was.
    if (d == tree) t.top = wd;
  }
  return found;
}

std::vector<fs::path> Watcher::reported(int wd, const char* name, uint32_t mask) {
  std::vector<fs::path> out;
  auto it = dirs_.find(wd);
  if (it == dirs_.end()) return out;
  const Dir& d = it->second;
  const fs::path path = *name ? d.path / name : d.path;
  if (d.tree) {
    Tree& t = trees_[*d.tree];
    if (d.path == *d.tree && std::string_view(name) == ".mirolaignore") {
      // New rules: what they no longer skip is watched, and the whole root scanned.
      t.ignore = build_ignore(*d.tree, t.lines);
      add_tree(*d.tree, *d.tree);
      out.push_back(*d.tree);
    } else if (!is_ignored(t.ignore, path, !*name || (mask & IN_ISDIR))) {
      // Files made in a new folder before its watch was in place.
      if ((mask & (IN_CREATE | IN_MOVED_TO)) && (mask & IN_ISDIR)) out = add_tree(path, *d.tree);
      out.push_back(path);
    }
  }
  if (auto hit = *name ? d.files.find(name) : d.files.end(); hit != d.files.end())
    if (out.empty() || out.back() != hit->second) out.push_back(hit->second);
  // IN_IGNORED is the last event of a watch. The entry goes only now because `d` and `hit` point
  // into it; the inserts made by add_tree leave them valid, as std::map nodes do not move.
  if (mask & IN_IGNORED) dirs_.erase(it);
  return out;
}

void Watcher::run() {
  alignas(inotify_event) char buf[65536];
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return;
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n <= 0) continue;
    for (char* p = buf; p < buf + n;) {
      auto* e = reinterpret_cast<inotify_event*>(p);
      // Records vary in size: `len` counts the name with its padding, and is 0 for an event on the
      // folder itself.
      p += sizeof(inotify_event) + e->len;
      std::vector<fs::path> paths;
      {
        std::lock_guard lock(mu_);
        // An overflow event belongs to no folder, so every registered path is sent.
        if (e->mask & IN_Q_OVERFLOW)
          for (const auto& [root, tree] : trees_) paths.push_back(root);
        else
          paths = reported(e->wd, e->len ? e->name : "", e->mask);
      }
      for (const auto& path : paths) out_.send(path);
    }
  }
}

}  // namespace sync
