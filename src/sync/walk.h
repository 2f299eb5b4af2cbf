#pragma once
// The walk over a root's folder: the regular files the ignore rules keep.

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "core/paths.h"
#include "sync/config.h"
#include "sync/ignore.h"

namespace sync {

// Called with a file's full path, the descriptor of its folder and its name there.
using WalkFn = std::function<void(const core::fs::path& file, int dir_fd, const char* name)>;

// Calls `fn` for each regular file below the folder `top` that the rules keep, depth
// first in directory order, entering a folder where it is met. Folders are opened
// relative to their parent's descriptor and never through a link; one that cannot be
// opened is left out, and so is every folder whose path is in `skip`.
void walk_tree(const std::string& top, const std::optional<Ignore>& ignore,
               const std::set<std::string>& skip, const WalkFn& fn);

// The candidate regular files of a root: the file itself for a file root.
void walk_root(const RootCfg& root, const std::optional<Ignore>& ignore,
               const std::set<std::string>& skip, const WalkFn& fn);

}  // namespace sync
