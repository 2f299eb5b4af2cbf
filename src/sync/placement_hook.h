#pragma once
// A test's view into the moment a pull puts a downloaded version in its place: when set,
// it is called with the target just before the rename (the target's checks passed) and
// right after it. Unset in the program.

#include <functional>

#include "core/paths.h"

namespace sync {

enum class PlacementStep { before_rename, after_rename };
extern std::function<void(PlacementStep, const core::fs::path& target)> placement_hook;

}  // namespace sync
