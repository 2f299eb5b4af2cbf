#pragma once
// The walk over a root's folder: the regular files the ignore rules keep.

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "core/paths.h"
#include "sync/config.h"
#include "sync/hash.h"
#include "sync/ignore.h"

namespace sync {

// Called with a file's full path and its stamp (following a link), nothing when its stat
// failed.
using WalkFn = std::function<void(const core::fs::path& file, const FileStamp* stamp)>;
// Called with what the walk leaves out that the user would miss, and why.
using SkipFn = std::function<void(const core::fs::path& path, const std::string& why)>;
// Called with each folder that lies on another file system than the folder holding it.
using MountFn = std::function<void(const core::fs::path& folder)>;

// Calls `fn` for each regular file below the folder `top` that the rules keep, in the byte
// order of their paths (depth first, a folder's names sorted with a "/" after each folder's),
// on the calling thread; a few helpers read the folders ahead of it, a bounded number of
// names ahead. Folders are opened relative to their parent's descriptor and never through a
// link; one that cannot be opened is left out, and so is every folder whose path is in
// `skip`. A name that is not valid UTF-8 (a file, or a folder with all it holds) and a file
// whose path is longer than PATH_MAX go to `report` instead. A folder mounted below `top` is
// walked too, and given to `mount` (when set) as it is entered.
void walk_tree(const std::string& top, const std::optional<Ignore>& ignore,
               const std::set<std::string>& skip, const WalkFn& fn, const SkipFn& report,
               const MountFn& mount = {});

// The candidate regular files of a root: the file itself for a file root, when it is a
// regular file (else it goes to `report`).
void walk_root(const RootCfg& root, const std::optional<Ignore>& ignore,
               const std::set<std::string>& skip, const WalkFn& fn, const SkipFn& report,
               const MountFn& mount = {});

}  // namespace sync
