#pragma once
// Recursive inotify watcher on its own thread: reports changed paths through a
// channel, adds watches for folders created later, and reports each watched
// root when the kernel's queue overflowed (events were lost).

#include <map>
#include <memory>
#include <mutex>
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

 private:
  Watcher(int fd, int wake, core::Channel<core::fs::path>& out);
  void add_tree(const core::fs::path& dir);
  void run();

  int fd_, wake_;
  core::Channel<core::fs::path>& out_;
  std::mutex mu_;
  std::map<int, core::fs::path> dirs_;
  std::vector<core::fs::path> roots_;
  std::thread thread_;
};

}  // namespace sync
