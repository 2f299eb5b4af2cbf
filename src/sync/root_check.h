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
  std::vector<std::string> held;  // folders below present roots that are neither walked nor
                                  // emptied: an unmounted file system, or one starting afresh
  bool resumed = false;           // a stopped root found its folder again
};
// Checks each root against its record in the index: a folder root that is missing, or
// is another folder (device, inode or file system) than the record says, is stopped; one
// pointed at another folder forgets its rows and starts afresh; a root starting afresh
// waits for a pull; a folder root seen for the first time is recorded, as one starting
// afresh when the index was lost. A folder of a present root that was recorded as another
// file system mounted there (record_mount) is checked the same way: missing, or another
// folder (the empty mount point), it is held and reported; no longer a mount, it is
// forgotten.
core::Result<RootCheck> check_roots(sqlite3* d, const std::vector<ScanRoot>& roots,
                                    bool index_lost);

// Records `folder`, met by the walk of `root` (namespace `ns`) on another file system than
// the folder holding it, unless it is recorded.
void record_mount(sqlite3* d, int64_t ns, const RootCfg& root, const core::fs::path& folder);

// The record of the root that holds `rel` of namespace `ns` (the deepest one), if any.
std::optional<RootRecord> root_record_of(sqlite3* d, int64_t ns, const std::string& rel);

// Why nothing may be placed below the root of record `holder`: its folder is missing or is
// another folder; nothing when it may (or no root is recorded).
std::optional<std::string> root_unavailable(const std::optional<RootRecord>& holder);

}  // namespace sync
