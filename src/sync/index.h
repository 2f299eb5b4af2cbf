#pragma once
// The local index "index.db": what this device last agreed with the platform,
// one row per (namespace, platform path). Each operation opens its own connection.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/paths.h"
#include "core/result.h"
#include "sync/hash.h"

struct sqlite3;
struct sqlite3_stmt;

namespace sync {

struct IndexRow {
  int64_t size = 0;
  int64_t mtime = 0;  // ms since the epoch, negative before 1970
  std::string hash;
  std::optional<int64_t> version_id;
  std::optional<std::string> blocks;  // comma-joined block ids
  std::optional<LocalStamp> local;    // nothing: the file is hashed at the next scan
  bool operator==(const IndexRow&) const = default;
};

// The block ids joined with ",", as the index keeps them.
std::string join_ids(const std::vector<std::string>& ids);
// The ids of a comma-joined list, as views into it.
std::vector<std::string_view> split_ids(std::string_view joined);

struct DbClose {
  void operator()(sqlite3* db) const;
};
using Db = std::unique_ptr<sqlite3, DbClose>;

// Opens (and creates) `dir`/index.db with the schema; the error's own text on failure.
core::Result<Db> db(const core::fs::path& dir);

// Sets `dir`/index.db (with its "-wal" and "-shm" files) aside under a new name when it
// cannot be opened or fails SQLite's quick check, so that db() builds a new one; the
// report to show when it did.
std::optional<std::string> set_aside_damaged_index(const core::fs::path& dir);

std::optional<IndexRow> idx_get(sqlite3* db, int64_t ns, const std::string& rel);

// What a scan compares a file with first: a row without its hash and block list.
struct IndexStamp {
  std::string rel;
  int64_t size = 0;
  int64_t mtime = 0;
  std::optional<int64_t> version_id;
  std::optional<LocalStamp> local;
};
// The rows of namespace `ns` that idx_get would answer, as stamps, one at a time in rel
// order (byte by byte): those from `from` on and before `before` (nothing: to the end). The
// database's connection must outlive the cursor.
class StampCursor {
 public:
  StampCursor(sqlite3* db, int64_t ns, const std::string& from,
              const std::optional<std::string>& before);
  ~StampCursor();
  StampCursor(const StampCursor&) = delete;
  StampCursor& operator=(const StampCursor&) = delete;
  // The next row into `out`: false after the last; the database's error text when it
  // cannot be read.
  core::Result<bool> next(IndexStamp& out);

 private:
  sqlite3* db_;
  sqlite3_stmt* s_;
};

// The rows of namespace `ns` at `rels` (in rel order, byte by byte), as idx_get would answer
// each: nothing for a rel without a row. Where `run` says that a rel directly follows the one
// before it among the namespace's rows, the two are read by the same ordered query.
std::vector<std::optional<IndexRow>> idx_get_in_order(sqlite3* db, int64_t ns,
                                                      const std::vector<std::string>& rels,
                                                      const std::vector<bool>& run);

// Upsert: size, mtime, hash and the local stamp always replace; a null version, node id or
// block list keeps the stored one.
void idx_put(sqlite3* db, int64_t ns, const std::string& rel, const IndexRow& row,
             std::optional<int64_t> node_id);
void idx_del(sqlite3* db, int64_t ns, const std::string& rel);
// Drops the rows of node `node_id` at paths other than `rel`: the platform holds it at `rel`.
void idx_del_node_elsewhere(sqlite3* db, int64_t ns, int64_t node_id, const std::string& rel);
// Rows whose rel is `prefix` itself or begins with prefix (trailing "/" removed) + "/", byte-exact.
std::vector<std::pair<std::string, IndexRow>> idx_list_prefix(sqlite3* db, int64_t ns,
                                                              const std::string& prefix);
// The node id of the row (ns, rel), when it has one.
std::optional<int64_t> idx_node(sqlite3* db, int64_t ns, const std::string& rel);
std::optional<std::pair<std::string, IndexRow>> idx_get_by_node(sqlite3* db, int64_t ns,
                                                                int64_t node_id);
// A row of node `node_id` at a path other than `rel`, if any.
std::optional<std::pair<std::string, IndexRow>> idx_get_by_node_elsewhere(sqlite3* db, int64_t ns,
                                                                          int64_t node_id,
                                                                          const std::string& rel);

// A change of the platform's feed that is not applied yet, by node: `change` is its
// JSON text, `error` why it failed (empty while it waits for a local edit to go up).
struct PendingChange {
  int64_t node_id = 0;
  int64_t seq = 0;
  std::string change;
  std::string error;
};
// Keeps `p`, replacing what was kept for its node; true when `p` failed and what was kept
// before (if anything) had not.
bool idx_put_pending(sqlite3* db, const PendingChange& p);
void idx_drop_pending(sqlite3* db, int64_t node_id);
// Every kept change, oldest first.
std::vector<PendingChange> idx_pending(sqlite3* db);

// The identity of a root folder as the index last knew it: where it was configured,
// its device and inode (0 while unknown), and its file system's id; `stopped` is why a
// scan left it alone; `fresh` holds its scans back until a pull has compared it with the
// platform.
struct RootRecord {
  std::string local;
  int64_t dev = 0, ino = 0;
  std::string fsid;
  std::optional<std::string> stopped;
  bool fresh = false;
  bool operator==(const RootRecord&) const = default;
};
// The record of the root at `rel` of namespace `ns`, if any; the database's error text
// when it cannot be read.
core::Result<std::optional<RootRecord>> idx_root(sqlite3* db, int64_t ns, const std::string& rel);
void idx_put_root(sqlite3* db, int64_t ns, const std::string& rel, const RootRecord& r);
void idx_del_root(sqlite3* db, int64_t ns, const std::string& rel);
// The records of namespace `ns` by root path; the database's error text when they cannot be
// read.
core::Result<std::vector<std::pair<std::string, RootRecord>>> idx_roots(sqlite3* db, int64_t ns);
// Detaches the records of folder `local` from it, so that the next scan starts it afresh;
// true when there was one.
bool idx_detach_root(sqlite3* db, const std::string& local);
// Ends the hold of every fresh root: a pull has run.
void idx_end_fresh(sqlite3* db);
// True once for an index that db() made anew, where an earlier one may have been lost;
// the mark is dropped by the call.
bool idx_take_new_mark(sqlite3* db);
// The folders of the roots a scan stopped, with the reason, in (ns, rel) order.
std::vector<std::pair<std::string, std::string>> idx_stopped_roots(sqlite3* db);
// Forgets the rows `rel` and below it (as idx_list_prefix finds them) of namespace `ns`.
void idx_forget_prefix(sqlite3* db, int64_t ns, const std::string& rel);

// A commit of (ns, rel) that was sent, or may have been, and whose answer is not recorded
// yet: the row to write once the platform shows the commit arrived (its version and node
// id then come from the platform).
struct CommitIntent {
  int64_t ns = 0;
  std::string rel;
  IndexRow row;
};
void idx_put_intent(sqlite3* db, const CommitIntent& intent);
std::optional<CommitIntent> idx_get_intent(sqlite3* db, int64_t ns, const std::string& rel);
void idx_drop_intent(sqlite3* db, int64_t ns, const std::string& rel);
// Every open intent, in (ns, rel) order.
std::vector<CommitIntent> idx_intents(sqlite3* db);
bool idx_has_intents(sqlite3* db);
void idx_drop_intents(sqlite3* db);

// An intent that the feed, read through its end, did not show: the commit may have arrived
// where a feed that lags does not show it yet. Kept, with the time it was set aside (ms since
// the epoch), for a later page that shows it; it holds nothing back meanwhile.
void idx_keep_unshown(sqlite3* db, const CommitIntent& intent, int64_t at_ms);
std::optional<CommitIntent> idx_get_unshown(sqlite3* db, int64_t ns, const std::string& rel);
bool idx_has_unshown(sqlite3* db);
void idx_drop_unshown(sqlite3* db, int64_t ns, const std::string& rel);
// Forgets those set aside before `at_ms`.
void idx_drop_unshown_before(sqlite3* db, int64_t at_ms);

// A commit of this device that the platform took (answered "ok"), kept until a pull has read
// the feed up to its `seq`: the feed's changes before it were not seen when it was made, and
// what it replaced or deleted of them is found there. `base` is the version it was made on
// (none for a new file), `hash` the content it wrote (for a deletion, the one it deleted),
// `node_id` the node it wrote (for a deletion, the node of the deleted row).
struct SentCommit {
  int64_t ns = 0;
  std::string rel;
  std::optional<int64_t> node_id;
  std::optional<int64_t> base;
  std::string hash;
  bool del = false;
  int64_t seq = 0;
};
void idx_put_sent(sqlite3* db, const SentCommit& c);
// Every kept commit, oldest first.
std::vector<SentCommit> idx_sent(sqlite3* db);
// Forgets the commits that the feed up to `seq` has shown.
void idx_drop_sent_through(sqlite3* db, int64_t seq);

// Runs `sql` (no parameters); false on failure.
bool exec(sqlite3* db, const char* sql);

}  // namespace sync
