#pragma once
// The synchronisation engine: one task per state that watches the roots, scans
// and commits local changes, pulls the platform's changes feed and reports its
// status through events.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/app_handle.h"
#include "core/paths.h"
#include "core/result.h"
#include "core/runtime.h"
#include "sync/records.h"

struct sqlite3;

namespace sync {

class SyncState;

// Changes the status under the lock and emits "sync:status" with the result.
void set_status(core::AppHandle& app, SyncState& st, const std::function<void(Status&)>& change);

// Lets the progress of a transfer be reported at most ten times a second.
class ProgressGate {
 public:
  // True when a report is due now; a refused one is remembered as held.
  bool pass();
  // True when the last report asked for was refused: the caller sends it once the transfer ends.
  bool held() const { return held_; }

 private:
  std::optional<core::Clock::time_point> sent_;
  bool held_ = false;
};

// Adds a conflict unless one with the same key is recorded; emits "sync:conflict".
void record_conflict(core::AppHandle& app, SyncState& st, const ConflictInfo& c, bool by_node);

// One scan: all roots, or only what is related to `dirty`; commits what changed.
core::Status scan_and_commit(core::AppHandle& app, SyncState& st,
                             const std::optional<std::vector<core::fs::path>>& dirty);

// The status text of the last change that a pull could not apply, if any is still
// pending: the engine is never "idle" while one is.
std::optional<std::string> pending_failure(sqlite3* index);

// Applies the platform's changes feed from the saved lastSeq on.
core::Status pull(core::AppHandle& app, SyncState& st);

// Learns from the feed after the saved lastSeq, without applying it, what became of this
// device's commits whose answers were lost: the scan runs this before it sends anything.
core::Status learn_lost_answers(SyncState& st);

// The last change of each file node that the feed after the saved lastSeq shows, by node
// id: what the other devices did since the last pull. A change that a later commit of this
// device took the place of is left out.
core::Result<std::map<int64_t, NodeChange>> unpulled_changes(SyncState& st);

// A file of the feed whose name locally is a folder that holds files goes beside it, at
// its `n`-th name beside (n from 1): "{name} (çakışma)", then "{name} (çakışma 2)" and on.
std::string beside_name(const std::string& path, int n);
// `path` is one of the names beside `of`.
bool is_beside(const std::string& path, const std::string& of);

// Removes the temporary files that an earlier run left in the roots and the mirror
// root (it was killed mid-download); the engine does this as it starts.
void remove_leftovers(SyncState& st);

// Starts the engine task unless it runs; asks it for a pull either way.
void start_engine(core::AppHandle& app, SyncState& st);

// Clears the running flag and wakes the engine, which then ends.
void stop_engine(SyncState& st);

}  // namespace sync
