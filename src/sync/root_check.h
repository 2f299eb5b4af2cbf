#pragma once
// The identity of the root folders: a root whose folder is missing, or is not the
// folder the index knows, is neither scanned nor written into.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "sync/config.h"
#include "sync/index.h"

namespace sync {

// A root to scan and the namespace it writes.
struct ScanRoot {
  int64_t ns = 0;
  RootCfg root;
};

// The identity of the folder `folder` (links followed), as a record of it would hold it;
// nothing when it is no folder or cannot be read.
std::optional<RootRecord> identity_of(const std::string& folder);

// What the identity check made of the roots.
struct RootCheck {
  std::vector<ScanRoot> present;           // to be walked
  std::vector<std::string> newly_stopped;  // reasons of roots that stopped at this scan
  std::vector<std::string> fresh;          // folders of roots that wait for a pull from 0
  bool resumed = false;                    // a stopped root found its folder again
};
// Checks each root against its record in the index: a folder root that is missing, or
// is another folder (device, inode or file system) than the record says, is stopped; one
// pointed at another folder forgets its rows and starts afresh; a root starting afresh
// waits for a pull; a folder root seen for the first time is recorded, as one starting
// afresh when the index was lost.
core::Result<RootCheck> check_roots(sqlite3* d, const std::vector<ScanRoot>& roots,
                                    bool index_lost);

// The record of the root that holds `rel` of namespace `ns` (the deepest one), if any.
std::optional<RootRecord> root_record_of(sqlite3* d, int64_t ns, const std::string& rel);

// Why nothing may be placed below the root of record `holder`: its folder is missing or is
// another folder; nothing when it may (or no root is recorded).
std::optional<std::string> root_unavailable(const std::optional<RootRecord>& holder);

}  // namespace sync
