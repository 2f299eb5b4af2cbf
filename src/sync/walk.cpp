// The walk over a root's folder, through directory descriptors. The folders ahead of the walk
// are read (opened, listed, sorted and each file statted) by a few helpers on the blocking
// pool, at most kAheadItems names ahead; the calling thread takes each folder in the walk's
// order, reading it itself when no helper has begun it, and makes every call.
#include "sync/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "core/runtime.h"
#include "core/text.h"

namespace sync {
namespace fs = core::fs;

namespace {

// Helpers beside the calling thread, and how many names of read folders the walk has not
// reached yet may be held.
constexpr int kHelpers = 3;
constexpr size_t kAheadItems = 16384;

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

struct Folder;

// What the walk meets at one name of a folder, in the folder's order; small, since a folder
// may hold a great many names.
struct Item {
  enum Kind : unsigned char { file, folder, report } kind = file;
  bool statted = false;  // of a file: `stamp` holds its stat
  std::string name;
  const char* why = nullptr;      // of a report
  FileStamp stamp;                // of a file
  std::shared_ptr<Folder> child;  // of a folder, until the walk enters it
};

// One folder: opened relative to its parent's descriptor (never through a link) and read by
// whichever thread comes first.
struct Folder {
  enum State { pending, reading, read } state = pending;
  std::string path;  // with its trailing "/"
  std::string name;  // in its parent, empty for the top
  std::shared_ptr<Fd> parent;
  bool opened = false;
  bool ahead = false;  // read by a helper before the walk reached it
  dev_t dev = 0;
  std::vector<Item> items;
};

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

// The state the walking thread shares with its helpers.
class Walk : public std::enable_shared_from_this<Walk> {
 public:
  Walk(std::optional<Ignore> ignore, std::set<std::string> skip)
      : ignore_(std::move(ignore)), skip_(std::move(skip)) {}

  // The folder `f` read, by a helper or else by this thread; counted as reached.
  void take(Folder& f) {
    std::unique_lock lock(m_);
    if (f.state == Folder::pending) {
      pending_.erase(f.path);
      f.state = Folder::reading;
      lock.unlock();
      read(f);
      lock.lock();
      finish(f, false);
    }
    done_cv_.wait(lock, [&] { return f.state == Folder::read; });
    if (f.ahead) {
      ahead_ -= f.items.size();
      work_cv_.notify_all();
    }
  }

  // Starts the helpers; the walk goes on without those the pool does not start.
  void start_helpers() {
    for (int i = 0; i < kHelpers; ++i)
      core::Runtime::get().spawn_blocking([self = shared_from_this()] { self->help(); });
  }

  // Ends the helpers, once none of them is still inside a folder.
  void end() {
    std::unique_lock lock(m_);
    ended_ = true;
    work_cv_.notify_all();
    done_cv_.wait(lock, [&] { return helping_ == 0; });
  }

 private:
  void help() {
    std::unique_lock lock(m_);
    if (ended_) return;
    ++helping_;
    for (;;) {
      work_cv_.wait(lock, [&] { return ended_ || (!pending_.empty() && ahead_ < kAheadItems); });
      if (ended_) break;
      auto next = pending_.begin();
      std::shared_ptr<Folder> f = std::move(next->second);
      pending_.erase(next);
      f->state = Folder::reading;
      lock.unlock();
      read(*f);
      lock.lock();
      finish(*f, true);
    }
    --helping_;
    done_cv_.notify_all();
  }

  // Under the lock: `f` is read; its folders wait for a reader.
  void finish(Folder& f, bool ahead) {
    f.state = Folder::read;
    f.ahead = ahead;
    if (ahead) ahead_ += f.items.size();
    for (auto& item : f.items)
      if (item.child) pending_.emplace(item.child->path, item.child);
    done_cv_.notify_all();
    work_cv_.notify_all();
  }

  void read(Folder& f) {
    const int at = f.parent ? f.parent->fd : AT_FDCWD;
    const char* name = f.parent ? f.name.c_str() : f.path.c_str();
    const int fd =
        ::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (f.parent ? O_NOFOLLOW : 0));
    f.parent.reset();
    if (fd < 0) return;
    DIR* d = ::fdopendir(fd);
    if (!d) {
      ::close(fd);
      return;
    }
    struct stat st {};
    f.dev = ::fstat(fd, &st) == 0 ? st.st_dev : dev_t{0};
    f.opened = true;
    // The descriptor stays open while a folder of this one waits to be opened.
    auto self = std::make_shared<Fd>(::dup(fd));
    std::string path = f.path;
    for (std::string& entry : sorted_entries(d)) {
      const bool is_dir = entry.back() == '/';
      if (is_dir) entry.pop_back();
      path.resize(f.path.size());
      path += entry;
      fs::path file(path);
      if (is_ignored(ignore_, file, is_dir)) continue;
      if (is_dir && skip_.count(path)) continue;
      Item item;
      if (!core::is_utf8(entry)) {
        item.kind = Item::report;
        item.why = "adı UTF-8 değil, gönderilmedi";
      } else if (!is_dir && path.size() >= PATH_MAX) {
        item.kind = Item::report;
        item.why = "yolu çok uzun, gönderilmedi";
      } else if (!is_dir) {
        struct stat meta {};
        item.statted = ::fstatat(fd, entry.c_str(), &meta, 0) == 0;
        if (item.statted) item.stamp = stamp_of(meta);
      } else {
        item.kind = Item::folder;
        item.child = std::make_shared<Folder>();
        item.child->path = path + '/';
        item.child->name = std::move(entry);
        item.child->parent = self;
        f.items.push_back(std::move(item));
        continue;
      }
      item.name = std::move(entry);
      f.items.push_back(std::move(item));
    }
    ::closedir(d);
  }

  const std::optional<Ignore> ignore_;
  const std::set<std::string> skip_;
  std::mutex m_;
  std::condition_variable work_cv_, done_cv_;
  // The folders no thread has begun, in the walk's order (their paths with "/" sort so).
  std::map<std::string, std::shared_ptr<Folder>> pending_;
  size_t ahead_ = 0;  // names of folders read by helpers that the walk has not reached
  int helping_ = 0;
  bool ended_ = false;
};

}  // namespace

void walk_tree(const std::string& top, const std::optional<Ignore>& ignore,
               const std::set<std::string>& skip, const WalkFn& fn, const SkipFn& report,
               const MountFn& mount) {
  auto walk = std::make_shared<Walk>(ignore, skip);
  auto root = std::make_shared<Folder>();
  root->path = top.back() == '/' ? top : top + '/';
  walk->take(*root);
  if (!root->opened) return;
  walk->start_helpers();
  // The helpers end also when a call throws.
  const std::unique_ptr<Walk, void (*)(Walk*)> ends(walk.get(), [](Walk* w) { w->end(); });
  struct Level {
    std::shared_ptr<Folder> folder;
    size_t next = 0;
  };
  std::vector<Level> stack;
  stack.push_back({root});
  std::string path;
  while (!stack.empty()) {
    Level& at = stack.back();
    if (at.next == at.folder->items.size()) {
      stack.pop_back();
      continue;
    }
    Item& item = at.folder->items[at.next++];
    if (item.kind != Item::folder) {
      path = at.folder->path;
      path += item.name;
      const fs::path file(path);
      if (item.kind == Item::report)
        report(file, item.why);
      else
        fn(file, item.statted ? &item.stamp : nullptr);
    } else {
      std::shared_ptr<Folder> child = std::move(item.child);
      walk->take(*child);
      if (!child->opened) continue;
      if (child->dev != at.folder->dev && mount) {
        std::string folder = child->path;
        folder.pop_back();
        mount(fs::path(folder));
      }
      stack.push_back({std::move(child)});
    }
  }
}

void walk_root(const RootCfg& root, const std::optional<Ignore>& ignore,
               const std::set<std::string>& skip, const WalkFn& fn, const SkipFn& report,
               const MountFn& mount) {
  if (root.kind == "file") {
    fs::path file(root.localPath);
    struct stat st {};
    const bool statted = ::stat(root.localPath.c_str(), &st) == 0;
    if (statted && !S_ISREG(st.st_mode)) {
      report(file, "normal bir dosya değil, gönderilmedi");
    } else {
      const FileStamp stamp = stamp_of(st);
      fn(file, statted ? &stamp : nullptr);
    }
    return;
  }
  if (root.localPath.empty() || is_ignored(ignore, root.localPath, true)) return;
  walk_tree(root.localPath, ignore, skip, fn, report, mount);
}

}  // namespace sync
