#pragma once
// The paths a partial scan covers, looked up by prefix: a scan of n files after m
// reports costs O(n + m) lookups, whatever the mix.

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/paths.h"

namespace sync {

class DirtyPaths {
 public:
  // Every path when `reported` is nothing; otherwise each reported path and its parent
  // folder, with all below them.
  explicit DirtyPaths(const std::optional<std::vector<core::fs::path>>& reported);

  // Whether the scan covers `p`: it lies at or below a covered path, or above one.
  bool related(const core::fs::path& p) const;

 private:
  void cover(const core::fs::path& p);

  bool all_ = false;
  std::unordered_set<std::string> covered_, above_;
};

}  // namespace sync
