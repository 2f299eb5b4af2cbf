#pragma once
// Recursive inotify watcher on its own thread: reports changed paths through a
// channel, adds watches for folders created later, watches single files through
// their folder, and reports each watched root when the kernel's queue overflowed
// (events were lost). What a tree's ignore rules skip is neither watched nor reported.

#include <sys/types.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/paths.h"
#include "core/runtime.h"
#include "sync/ignore.h"

namespace sync {

class Watcher {
 public:
  // Nothing when inotify cannot be set up.
  static std::unique_ptr<Watcher> create(core::Channel<core::fs::path>& out);
  ~Watcher();

  // Watches `root` and every folder below it that the rules of `ignore_lines` (with the
  // root's ".mirolaignore") do not skip; links are not followed. Called again, it watches
  // a root that came back (or was replaced) anew and applies new lines, reporting the root
  // either way, and otherwise does nothing; a folder it failed to watch is tried again
  // only once it is another folder.
  void watch(const core::fs::path& root, const std::vector<std::string>& ignore_lines);
  // Watches the single file `file` (which need not exist yet) through its folder, so that
  // replacing it by a rename is seen too; other names in that folder are not reported.
  // A link there is watched with the file it names (reported as `file`). Called again, it
  // does what watch does for the folder.
  void watch_file(const core::fs::path& file);

 private:
  // One root given to watch or watch_file.
  struct Tree {
    std::optional<Ignore> ignore;  // of a folder root
    std::vector<std::string> lines;
    int top = -1;   // the watch of its folder (a file root's: the file's folder), if it was set
    dev_t dev = 0;  // of the folder last tried
    ino_t ino = 0;
  };
  // One watched folder: all of it (as part of tree `tree`), or only the named files in it,
  // each with the path it is reported as.
  struct Dir {
    core::fs::path path;
    std::optional<core::fs::path> tree;
    std::map<std::string, core::fs::path> files;
  };

  Watcher(int fd, int wake, core::Channel<core::fs::path>& out);
  // Watches `file` through its folder for tree `t`, reported as `as`.
  void add_file(Tree& t, const core::fs::path& file, const core::fs::path& as);
  // Whether `folder` must be (re)tried for `t`: it exists and is another folder than the
  // one last tried, or its watch was dropped; records the folder as tried.
  bool due(Tree& t, const core::fs::path& folder);
  // Watches `dir` and the folders below it in tree `tree` (held under `mu_`); returns the
  // paths met below it that the rules keep.
  std::vector<core::fs::path> add_tree(const core::fs::path& dir, const core::fs::path& tree);
  // The paths to report for an event in folder `wd` about `name` ("" for the folder itself)
  // with the event's `mask`; `mu_` is held.
  std::vector<core::fs::path> reported(int wd, const char* name, uint32_t mask);
  void run();

  int fd_, wake_;
  core::Channel<core::fs::path>& out_;
  std::mutex mu_;
  std::map<int, Dir> dirs_;
  std::map<core::fs::path, Tree> trees_;
  std::thread thread_;
};

}  // namespace sync
