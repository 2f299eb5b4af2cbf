#pragma once
// The phases of one scan (scan_and_commit): check the roots, walk them, find the
// vanished and moved rows, hash what changed, upload and commit.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/app_handle.h"
#include "core/paths.h"
#include "core/result.h"
#include "sync/client.h"
#include "sync/config.h"
#include "sync/dirty_paths.h"
#include "sync/index.h"
#include "sync/planner.h"
#include "sync/records.h"
#include "sync/root_check.h"
#include "sync/scan_spill.h"

namespace sync {

class SyncState;

// The most changes one commit request carries, and so one batch of a scan.
inline constexpr size_t kCommitBatch = 1000;

// One local change on its way to the platform.
struct Entry {
  Change change;
  // The file's path, empty for a deletion; kept as text, since a path object holds a list of
  // its components beside it, and a scan holds one entry per changed file.
  std::string local;
  int64_t ns = 0;
  int64_t size = 0, mtime = 0;
  LocalStamp local_stamp;  // of the state that was hashed
  bool create = false;     // the index knows no version of the file here: it may be a move
  // The version the change was made on: kNoVersion for a new file, the row's version for an
  // edit, a move or a deletion. The wire carries it only for edits and moves (wire_change).
  std::optional<int64_t> base;
  // The path of the index row that a deletion or a move's source stands for, when the
  // change names the newer path its node moved to on the platform.
  std::optional<std::string> row_at;
  // The vanished row whose file this new file is by its stamp (its content was not read).
  struct StampRow {
    int64_t id = 0;
    std::string rel;
    std::optional<int64_t> version;
  };
  std::optional<StampRow> stamp_row;

  // The block ids of the content that was hashed; none for a deletion.
  const std::vector<std::string>& blocks() const;
};

// The change as the commit body carries it: a new file names no base version, and a
// deletion only its path and kind.
Change wire_change(const Entry& e);

// What a scan reads of the shared state, once, under the lock.
struct Snapshot {
  SyncConfig cfg;
  core::fs::path dir;
  std::vector<std::string> ignore_lines;
  std::vector<std::pair<int64_t, RootCfg>> mirror_roots;
};

// The index rows at or below one present root that its walk did not meet, in rel order;
// `run` marks each that directly follows the one before it among the namespace's rows.
struct Unmet {
  std::vector<std::string> rels;
  std::vector<bool> run;
};
// By place in the present roots.
using UnmetRows = std::vector<Unmet>;

// What a scan left out that the user would miss, each with the reason.
using Skipped = std::vector<std::pair<core::fs::path, std::string>>;

// The paths reported as changed: only what is at or below one of them or their folders (or
// above them) is scanned; nothing means all.
using DirtySet = std::optional<std::vector<core::fs::path>>;

// Every configured root of the snapshot, with the namespace it writes (`own` for this
// device's roots).
std::vector<ScanRoot> scan_roots(const Snapshot& s, int64_t own);

// Walks the present roots, never entering `own_folders`, recording the file systems mounted
// below them (record_mount), against the index rows of each root read in the same path
// order (a merge of the two, so that neither is held whole): puts the files whose size,
// mtime, ctime or inode differ from their row into `spill` as candidates, and the rows each
// root's walk did not meet into `unmet`; what cannot be sent goes to `skipped`.
core::Status walk_roots(sqlite3* d, const std::vector<ScanRoot>& present, const DirtyPaths& dirty,
                        const std::vector<std::string>& ignore_lines,
                        const std::set<std::string>& own_folders, ScanSpill& spill,
                        UnmetRows& unmet, Skipped& skipped);

// Puts the rows below a present root that no walk met and whose file is gone into `spill`,
// each once, leaving out those in the `held` folders; `all` are every root, to find the
// folder that holds a row.
void find_vanished(sqlite3* d, const std::vector<ScanRoot>& present,
                   const std::vector<ScanRoot>& all, const DirtyPaths& dirty,
                   const std::vector<std::string>& held, const UnmetRows& unmet, ScanSpill& spill);

// The platform's files that a pull left waiting for a local file without a row, by
// (namespace, path).
using PlatformFiles = std::map<std::pair<int64_t, std::string>, NodeChange>;
PlatformFiles waiting_platform_files(sqlite3* d);

// Hashes each candidate and plans it: a changed content becomes an Entry, an unchanged one
// only refreshes its row; a file without a row that a pull left waiting is that version when
// its content is equal; a file that kept changing under the reading goes to `changing`, one
// that cannot be read to `skipped`. A file without a row whose size, mtime, ctime and inode
// are those of a vanished row's file is not read: it has that row's content, and its entry
// names the row (stamp_row). The candidates' paths move into the entries.
std::vector<Entry> hash_candidates(sqlite3* d, std::vector<Candidate> candidates,
                                   const PlatformFiles& platform, ScanSpill& spill,
                                   std::vector<core::fs::path>& changing, Skipped& skipped);

// Reports each skipped path once while the program runs, on the sync screen and in the log.
void report_skips(core::AppHandle& app, SyncState& st, const Skipped& skipped);

// Pairs new files with the vanished rows of the same namespace that no file took before
// (the row whose stamp the file has first, then the same content, else the most blocks in
// common); the paired rows are marked in `spill`, exact targets go to `move_targets`.
void detect_moves(std::vector<Entry>& changes, ScanSpill& spill,
                  std::set<std::string>& move_targets);

// Plans at most `limit` of the vanished rows that no new file took: a deletion naming the
// version it deletes, a row of no version forgotten; false once every row was planned.
bool add_deletions(sqlite3* d, std::vector<Entry>& changes, ScanSpill& spill, size_t limit);

// The changes of one scan, planned a batch at a time, so that what it holds does not grow
// with the tree: the new, changed and moved files in the order of the walk, then the
// deletions, which are known only once the whole tree was walked and every new file had its
// chance to be a vanished row's move.
class ScanPlanner {
 public:
  // Every phase of a scan before the hashing (every earlier commit is answered by then: see
  // learn_lost_answers): checks the roots, walks them and finds the vanished rows; a
  // planner with nothing to plan when the device is not registered.
  static core::Result<ScanPlanner> start(core::AppHandle& app, SyncState& st,
                                         const DirtySet& dirty);

  // The next at most kCommitBatch changes, exact move targets into `move_targets`; none
  // once every change was planned.
  std::vector<Entry> next(core::AppHandle& app, SyncState& st, std::set<std::string>& move_targets);
  // The files of the candidates not yet planned, which a later scan must take.
  std::vector<core::fs::path> unplanned_files();

  int64_t own = 0;
  Db conn;
  std::vector<ScanRoot> roots;           // every configured root
  std::vector<core::fs::path> changing;  // files that changed while they were read

 private:
  std::unique_ptr<ScanSpill> spill_;
  PlatformFiles platform_;
  bool hashed_ = false;  // every candidate is planned
  bool done_ = false;    // every change is planned
};

// Uploads the blocks the store lacks; an entry whose file changed under the upload
// leaves `changes` for `changing`.
core::Status upload_changes(core::AppHandle& app, SyncState& st, const Client& cl,
                            const std::string& api, std::vector<Entry>& changes,
                            const std::set<std::string>& move_targets,
                            std::vector<core::fs::path>& changing);

// Commits the changes per namespace and records the answers in the index and the
// conflicts in the state.
core::Status commit_changes(core::AppHandle& app, SyncState& st, const Client& cl,
                            const std::string& api, sqlite3* d, int64_t own,
                            const std::vector<Entry>& changes);

// Saves the configuration and shows the status once a scan's commits are over.
void end_commits(core::AppHandle& app, SyncState& st, sqlite3* d);

}  // namespace sync
