#pragma once
// Recursive inotify watcher on its own thread: reports changed paths through a
// channel, adds watches for folders created later, watches single files through
// their folder, and reports each watched root when the kernel's queue overflowed
// (events were lost).

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "core/paths.h"
#include "core/runtime.h"

namespace sync {

class Watcher {
 public:
  // Nothing when inotify cannot be set up.
  static std::unique_ptr<Watcher> create(core::Channel<core::fs::path>& out);
  ~Watcher();

  // Watches `root` and every folder below it (links are not followed).
  void watch(const core::fs::path& root);
  // Watches the single file `file` (which need not exist yet) through its folder, so that
  // replacing it by a rename is seen too; other names in that folder are not reported.
  void watch_file(const core::fs::path& file);

 private:
  // One watched folder: all of it, or only the named files in it.
  struct Dir {
    core::fs::path path;
    bool whole = false;
    std::set<std::string> files;
  };

  // The path an event names, and whether it lies in a watched tree.
  struct Report {
    core::fs::path path;
    bool in_tree = false;
  };

  Watcher(int fd, int wake, core::Channel<core::fs::path>& out);
  void add_tree(const core::fs::path& dir);
  // The report of an event in folder `wd` about `name` ("" for the folder itself), or
  // nothing when that name is not watched; `drop` forgets the folder's watch.
  std::optional<Report> reported(int wd, const char* name, bool drop);
  void run();

  int fd_, wake_;
  core::Channel<core::fs::path>& out_;
  std::mutex mu_;
  std::map<int, Dir> dirs_;
  std::vector<core::fs::path> roots_;
  std::thread thread_;
};

}  // namespace sync
