#pragma once
// A test's view into the moments a pull puts a version in its place (`SyncState::on_placement`):
// when set, it is called with the file the pull just hashed to decide (the target, or the
// file a rename brings there), with the target just before the rename (the target's checks
// passed) and right after it. Unset in the program.

#include <functional>

#include "core/paths.h"

namespace sync {

enum class PlacementStep { looked, before_rename, after_rename };
using PlacementWatch = std::function<void(PlacementStep, const core::fs::path& target)>;

}  // namespace sync
