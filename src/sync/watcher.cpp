#include "sync/watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>

namespace sync {
namespace fs = core::fs;

namespace {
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

Watcher::~Watcher() {
  uint64_t one = 1;
  (void)!::write(wake_, &one, sizeof one);
  thread_.join();
  ::close(fd_);
  ::close(wake_);
}

void Watcher::watch(const fs::path& root) {
  {
    std::lock_guard lock(mu_);
    roots_.push_back(root);
  }
  add_tree(root);
}

void Watcher::watch_file(const fs::path& file) {
  fs::path dir = file.parent_path();
  if (dir.empty()) dir = ".";
  std::lock_guard lock(mu_);
  roots_.push_back(file);
  int wd = inotify_add_watch(fd_, dir.c_str(), kMask);
  if (wd < 0) return;
  Dir& d = dirs_[wd];
  d.path = dir;
  d.files.insert(file.filename().native());
}

void Watcher::add_tree(const fs::path& dir) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return;
  std::vector<fs::path> todo{dir};
  for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec),
       end;
       !ec && it != end; it.increment(ec)) {
    std::error_code e2;
    if (it->is_directory(e2) && !it->is_symlink(e2)) todo.push_back(it->path());
  }
  std::lock_guard lock(mu_);
  for (const auto& d : todo) {
    int wd = inotify_add_watch(fd_, d.c_str(), kMask);
    if (wd < 0) continue;
    dirs_[wd].path = d;
    dirs_[wd].whole = true;
  }
}

std::optional<Watcher::Report> Watcher::reported(int wd, const char* name, bool drop) {
  std::lock_guard lock(mu_);
  auto it = dirs_.find(wd);
  if (it == dirs_.end()) return std::nullopt;
  std::optional<Report> out;
  const Dir& d = it->second;
  if (d.whole)
    out = Report{*name ? d.path / name : d.path, true};
  else if (*name && d.files.count(name))
    out = Report{d.path / name, false};
  if (drop) dirs_.erase(it);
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
      p += sizeof(inotify_event) + e->len;
      if (e->mask & IN_Q_OVERFLOW) {
        std::vector<fs::path> roots;
        {
          std::lock_guard lock(mu_);
          roots = roots_;
        }
        for (const auto& r : roots) out_.send(r);
        continue;
      }
      auto found = reported(e->wd, e->len ? e->name : "", e->mask & IN_IGNORED);
      if (!found) continue;
      const fs::path& path = found->path;
      if (found->in_tree && (e->mask & (IN_CREATE | IN_MOVED_TO)) && (e->mask & IN_ISDIR)) {
        add_tree(path);
        // Files created before the watch was in place.
        std::error_code ec;
        for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
          out_.send(it->path());
      }
      out_.send(path);
    }
  }
}

}  // namespace sync
