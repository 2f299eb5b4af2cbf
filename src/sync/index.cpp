/*
 * Stores the sync state in one SQLite database and turns its rows into the structs of index.h and
 * back. db() opens a connection and brings the schema up to date; the idx_ functions then work on
 * the raw pointer, so the Db that owns it must outlive their calls. set_aside_damaged_index
 * belongs before db(), which builds a new file where the damaged one was moved away. Statements
 * taken from StmtCache are tied to a connection, which is why closing goes through DbClose.
 * Lookups of files and intents answer a failed query like a missing row, while the root records
 * and StampCursor report database errors.
 */
#include "sync/index.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <ctime>

#include <fmt/format.h>

#include "sync/index_sql.h"

namespace sync {

using sql::col_int;
using sql::col_text;
using sql::read_local;
using sql::read_row;
using sql::Stmt;
using sql::StmtCache;

// The cache lets go of this connection's statements first: sqlite3_close_v2 keeps a connection
// half alive as long as one of its statements is not finalized. unique_ptr does not call this for
// a null pointer.
void DbClose::operator()(sqlite3* db) const {
  StmtCache::get().forget(db);
  sqlite3_close_v2(db);
}

namespace {

// This is the base shape of `files`; db() adds the block list and the local stamp columns
// afterwards. `rel` has no COLLATE clause, so it compares byte by byte, and the range queries
// below depend on that.
const char* kSchema =
    "PRAGMA journal_mode=WAL; CREATE TABLE IF NOT EXISTS files (ns INTEGER NOT NULL, rel TEXT NOT "
    "NULL, size INTEGER, mtime INTEGER, hash TEXT, version_id INTEGER, node_id INTEGER, PRIMARY "
    "KEY(ns, rel));";
// `intents` and `unshown` begin with the same nine columns in the same order, so they share
// bind_intent and read_intent; a column added to one has to be added to the other. `pending` holds
// one change per node. `sent` has no key, so several commits of one path stay side by side. IF NOT
// EXISTS lets the whole text run at every open.
const char* kAfterMigration =
    "CREATE INDEX IF NOT EXISTS files_node ON files(ns, node_id);"
    "CREATE TABLE IF NOT EXISTS pending (node_id INTEGER PRIMARY KEY, seq INTEGER NOT NULL, "
    "change TEXT NOT NULL, error TEXT);"
    "CREATE TABLE IF NOT EXISTS intents (ns INTEGER NOT NULL, rel TEXT NOT NULL, size INTEGER "
    "NOT NULL, mtime INTEGER NOT NULL, hash TEXT NOT NULL, blocks TEXT, mtime_ns INTEGER, "
    "ctime_ns INTEGER, inode INTEGER, PRIMARY KEY(ns, rel));"
    "CREATE TABLE IF NOT EXISTS unshown (ns INTEGER NOT NULL, rel TEXT NOT NULL, size INTEGER "
    "NOT NULL, mtime INTEGER NOT NULL, hash TEXT NOT NULL, blocks TEXT, mtime_ns INTEGER, "
    "ctime_ns INTEGER, inode INTEGER, at INTEGER NOT NULL, PRIMARY KEY(ns, rel));"
    "CREATE TABLE IF NOT EXISTS sent (ns INTEGER NOT NULL, rel TEXT NOT NULL, node_id INTEGER, "
    "base_version INTEGER, hash TEXT NOT NULL, del INTEGER NOT NULL, seq INTEGER NOT NULL);";

// `local` cannot be null, so a detached root carries an empty text there; a null `stopped` means
// that the root is not stopped.
const char* kRootsTable =
    "CREATE TABLE IF NOT EXISTS roots (ns INTEGER NOT NULL, rel TEXT NOT NULL, local TEXT NOT "
    "NULL, dev INTEGER NOT NULL, ino INTEGER NOT NULL, fsid TEXT NOT NULL, stopped TEXT, fresh "
    "INTEGER NOT "
    "NULL DEFAULT 0, PRIMARY KEY(ns, rel));";

}  // namespace

// The ids must not contain a comma, since nothing is escaped: {"a","b"} becomes "a,b", and an
// empty list becomes "".
std::string join_ids(const std::vector<std::string>& ids) {
  std::string out;
  for (const auto& id : ids) {
    if (!out.empty()) out += ',';
    out += id;
  }
  return out;
}

// Empty pieces are dropped. For "a,,b" the pieces are [0,1), [2,2) and [3,4), which gives "a" and
// "b". The views point into the caller's text, which must stay alive and unchanged while they are
// used.
std::vector<std::string_view> split_ids(std::string_view joined) {
  std::vector<std::string_view> out;
  size_t start = 0;
  // `start` may equal the size, as after the last comma of "a,": the piece found there is empty
  // and `start` then moves past the end, which stops the loop.
  while (start <= joined.size()) {
    size_t end = joined.find(',', start);
    if (end == std::string_view::npos) end = joined.size();
    if (end > start) out.push_back(joined.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Runs several statements separated by ";" and stops at the first that fails. The error text is
// not returned, but sqlite3_errmsg(db) still has it right after the call.
bool exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The steps depend on their order: the folder must exist before the file, the old `files` table
// before the columns added to it, and the tables before the mark of a new index. It all runs again
// at each open, so every step has to tolerate a database that already has its result.
core::Result<Db> db(const core::fs::path& dir) {
  if (auto st = core::make_private_dirs(dir); !st) return std::move(st).take_error();
  auto file = dir / "index.db";
  std::error_code ec;
  // Asked before the open, because SQLITE_OPEN_CREATE makes the file and the answer would then be
  // lost.
  const bool anew = !core::fs::exists(file, ec);
  sqlite3* raw = nullptr;
  // NOMUTEX leaves out SQLite's own lock on the connection, so two threads must not use one
  // connection at the same time.
  int rc = sqlite3_open_v2(
      file.c_str(), &raw,
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  // Owned before `rc` is looked at: SQLite usually hands out a handle even when the open fails,
  // and it must be closed too. The handle is null when there was no memory for it, hence the two
  // sources of the error text below.
  Db conn(raw);
  if (rc != SQLITE_OK) return core::err(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
  ::chmod(file.c_str(), 0600);
  // Waits up to 5000 ms for another connection's lock instead of failing at once with SQLITE_BUSY.
  sqlite3_busy_timeout(raw, 5000);
  if (!exec(raw, kSchema)) return core::err(sqlite3_errmsg(raw));
  // ALTER TABLE has no IF NOT EXISTS, so on a database that has the column this fails with a
  // duplicate column error. That is the normal case, and the result is ignored here and in the
  // loop below.
  exec(raw, "ALTER TABLE files ADD COLUMN blocks TEXT;");
  for (const char* column : {"mtime_ns", "ctime_ns", "inode"})
    exec(raw, fmt::format("ALTER TABLE files ADD COLUMN {} INTEGER;", column).c_str());
  if (!exec(raw, kAfterMigration)) return core::err(sqlite3_errmsg(raw));
  if (!exec(raw, kRootsTable)) return core::err(sqlite3_errmsg(raw));
  // The empty table is itself the mark: idx_take_new_mark looks for its name and drops it. Kept in
  // the database, the mark survives a restart until it is taken.
  if (anew) exec(raw, "CREATE TABLE IF NOT EXISTS new_index (at INTEGER)");
  return conn;
}

namespace {

// True when the index file opens and SQLite's quick check finds nothing wrong.
bool index_sound(const core::fs::path& file) {
  sqlite3* raw = nullptr;
  // Opened without SQLITE_OPEN_CREATE, so the check never makes an empty file that would then look
  // sound.
  const int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  Db conn(raw);
  if (rc != SQLITE_OK) return false;
  // A check that cannot run counts as damage, so a short lock held by another connection is waited
  // out first.
  sqlite3_busy_timeout(raw, 5000);
  Stmt s(raw, "PRAGMA quick_check");
  if (!s || s.step() != SQLITE_ROW) return false;
  // quick_check answers a single row "ok" for a sound file and otherwise rows that describe the
  // problems, so both the text and the end after one row are required.
  auto first = col_text(s.get(), 0);
  return first == "ok" && s.step() == SQLITE_DONE;
}

}  // namespace

// A missing file is nothing to report, since db() simply creates it. The connection of index_sound
// is closed again when that function returns, before the files are renamed.
std::optional<std::string> set_aside_damaged_index(const core::fs::path& dir) {
  const auto file = dir / "index.db";
  std::error_code ec;
  if (!core::fs::exists(file, ec) || index_sound(file)) return std::nullopt;
  const std::string aside = fmt::format("index.db.bozuk-{}", ::time(nullptr));
  // The companions move under the same new stem, for example "index.db.bozuk-1700000000-wal". The
  // write-ahead log belongs to the old database: it may hold its latest changes and must not lie
  // beside a new index.db.
  for (const char* end : {"", "-wal", "-shm"}) {
    const core::fs::path from = file.string() + end;
    if (core::fs::exists(from, ec)) core::fs::rename(from, dir / (aside + end), ec);
  }
  return fmt::format(
      "Yerel eşitleme dizini bozuk; {} olarak ayrıldı ve yeniden kuruluyor: klasörler "
      "sunucuyla yeniden karşılaştırılıyor, hiçbir dosya silinmez; farklı içerikler çakışma "
      "olarak saklanır.",
      aside);
}

// Nothing stands for a failed query, a missing row and a row that read_row does not accept alike.
std::optional<IndexRow> idx_get(sqlite3* db, int64_t ns, const std::string& rel) {
  Stmt s(db, "SELECT " ROW_COLUMNS " FROM files WHERE ns=?1 AND rel=?2");
  if (!s || !s.bind(1, ns) || !s.bind(2, rel) || s.step() != SQLITE_ROW) return std::nullopt;
  return read_row(s.get(), 0);
}

// SQLite columns can hold null or values of another type whatever their declaration. Filtering
// such rows in the query lets StampCursor::next read these four columns without checking them.
#define STAMP_CHECKS                                                               \
  "typeof(rel)='text' AND typeof(size)='integer' AND typeof(mtime)='integer' AND " \
  "typeof(hash)='text'"
// next() reads by position, so this column order and its column numbers have to change together.
#define STAMP_SELECT "SELECT rel, size, mtime, version_id, mtime_ns, ctime_ns, inode FROM files "

// The range is half open: from "a" and before "b" gives "a" and "a/x" but not "b". With no
// `before`, a text without the third parameter is used. A statement that could not be prepared
// leaves `s_` null, and the first next() reports it.
StampCursor::StampCursor(sqlite3* db, int64_t ns, const std::string& from,
                         const std::optional<std::string>& before)
    : db_(db),
      s_(StmtCache::get().take(
          db, before ? STAMP_SELECT "WHERE ns=?1 AND rel>=?2 AND rel<?3 AND " STAMP_CHECKS
                                    " ORDER BY rel"
                     : STAMP_SELECT "WHERE ns=?1 AND rel>=?2 AND " STAMP_CHECKS " ORDER BY rel")) {
  if (!s_) return;
  sqlite3_bind_int64(s_, 1, ns);
  // SQLITE_TRANSIENT makes SQLite copy the text, because the caller's strings may be gone by the
  // time next() steps the statement.
  sqlite3_bind_text(s_, 2, from.data(), static_cast<int>(from.size()), SQLITE_TRANSIENT);
  if (before)
    sqlite3_bind_text(s_, 3, before->data(), static_cast<int>(before->size()), SQLITE_TRANSIENT);
}

// The statement goes back to the cache instead of being finalized, so it has to happen while the
// connection is still open.
StampCursor::~StampCursor() {
  StmtCache::get().give_back(s_);
}

// The caller should stop at false: stepping a statement again after SQLITE_DONE starts the query
// from its beginning. On false or an error, `out` keeps what it held.
core::Result<bool> StampCursor::next(IndexStamp& out) {
  if (!s_) return core::err(sqlite3_errmsg(db_));
  const int rc = sqlite3_step(s_);
  if (rc == SQLITE_DONE) return false;
  if (rc != SQLITE_ROW) return core::err(sqlite3_errmsg(db_));
  // Copied with its byte length, since SQLite's text pointer is valid only until the next step;
  // `out` can reuse its buffer from row to row.
  out.rel.assign(reinterpret_cast<const char*>(sqlite3_column_text(s_, 0)),
                 static_cast<size_t>(sqlite3_column_bytes(s_, 0)));
  out.size = sqlite3_column_int64(s_, 1);
  out.mtime = sqlite3_column_int64(s_, 2);
  out.version_id = col_int(s_, 3);
  out.local = read_local(s_, 4);
  return true;
}

// `run` needs an entry for each rel, though its first one is not read. With rels a, b, d and run
// false, true, false, one query covers a to b and a second one d alone. The answer has the size
// and order of `rels`, whatever was found.
std::vector<std::optional<IndexRow>> idx_get_in_order(sqlite3* db, int64_t ns,
                                                      const std::vector<std::string>& rels,
                                                      const std::vector<bool>& run) {
  std::vector<std::optional<IndexRow>> out(rels.size());
  Stmt s(db,
         "SELECT rel, " ROW_COLUMNS " FROM files WHERE ns=?1 AND rel>=?2 AND rel<=?3 ORDER BY rel");
  if (!s) return out;
  for (size_t first = 0; first < rels.size();) {
    // A run of rels that follow each other: one query reads the rows between its ends.
    size_t last = first;
    while (last + 1 < rels.size() && run[last + 1]) ++last;
    // The statement is used again for each run, and SQLite refuses new bindings on one that was
    // stepped and not reset.
    sqlite3_reset(s.get());
    size_t next = first;
    if (s.bind(1, ns) && s.bind(2, rels[first]) && s.bind(3, rels[last]))
      while (next <= last && s.step() == SQLITE_ROW) {
        // Rows and rels advance together as in a merge, which works because std::string and the
        // column both order by unsigned bytes. With rels a, b, c and rows a, c, the row c moves
        // `next` past b, whose entry stays empty. A row that is not among the rels is passed over.
        const auto rel = col_text(s.get(), 0);
        while (rel && next <= last && rels[next] < *rel) ++next;
        if (rel && next <= last && rels[next] == *rel) out[next++] = read_row(s.get(), 1);
      }
    // Moves on even when a bind failed, so that run's entries stay empty and the loop still ends.
    first = last + 1;
  }
  return out;
}

// Writing a row without a version over one with version 7 keeps the 7, whereas a row without a
// local stamp clears the stored one. Each bind must succeed before the step, so a partly bound row
// is not written; a failure is not reported to the caller.
void idx_put(sqlite3* db, int64_t ns, const std::string& rel, const IndexRow& row,
             std::optional<int64_t> node_id) {
  Stmt s(db,
         "INSERT INTO files (ns, rel, size, mtime, hash, version_id, node_id, blocks, mtime_ns, "
         "ctime_ns, inode) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11) ON CONFLICT(ns, rel) DO "
         "UPDATE SET size=excluded.size, mtime=excluded.mtime, hash=excluded.hash, "
         "version_id=COALESCE(excluded.version_id, files.version_id), "
         "node_id=COALESCE(excluded.node_id, files.node_id), blocks=COALESCE(excluded.blocks, "
         "files.blocks), mtime_ns=excluded.mtime_ns, ctime_ns=excluded.ctime_ns, "
         "inode=excluded.inode");
  const auto& l = row.local;
  if (s && s.bind(1, ns) && s.bind(2, rel) && s.bind(3, row.size) && s.bind(4, row.mtime) &&
      s.bind(5, row.hash) && s.bind(6, row.version_id) && s.bind(7, node_id) &&
      s.bind(8, row.blocks) && s.bind(9, l ? std::optional(l->mtime_ns) : std::nullopt) &&
      s.bind(10, l ? std::optional(l->ctime_ns) : std::nullopt) &&
      s.bind(11, l ? std::optional(l->inode) : std::nullopt))
    s.step();
}

void idx_del(sqlite3* db, int64_t ns, const std::string& rel) {
  Stmt s(db, "DELETE FROM files WHERE ns=?1 AND rel=?2");
  if (s && s.bind(1, ns) && s.bind(2, rel)) s.step();
}

// Rows whose node id is null stay, because a comparison with null is never true in SQL.
void idx_del_node_elsewhere(sqlite3* db, int64_t ns, int64_t node_id, const std::string& rel) {
  Stmt s(db, "DELETE FROM files WHERE ns=?1 AND node_id=?2 AND rel<>?3");
  if (s && s.bind(1, ns) && s.bind(2, node_id) && s.bind(3, rel)) s.step();
}

// With "docs/" the first condition looks for "docs/" as given, not for "docs", so pass the path
// without the slash when the row itself is wanted too. An empty prefix does not list the
// namespace: it finds the rel "" and those that begin with "/".
std::vector<std::pair<std::string, IndexRow>> idx_list_prefix(sqlite3* db, int64_t ns,
                                                              const std::string& prefix) {
  // For "docs" the range is from "docs/" up to "docs0": "docs/a" is inside, while "docs.txt" sorts
  // before it and "docs0" is its excluded end.
  std::string base = prefix;
  while (!base.empty() && base.back() == '/') base.pop_back();
  // Texts compare byte by byte (BINARY collation), so everything that begins with
  // "base/" lies in ["base/", "base0"): '0' follows '/'. LIKE would give "%", "_" and case a
  // meaning.
  Stmt s(db,
         "SELECT rel, " ROW_COLUMNS " FROM files WHERE ns=?1 AND (rel=?2 OR (rel>=?3 AND rel<?4))");
  std::vector<std::pair<std::string, IndexRow>> out;
  if (!s || !s.bind(1, ns) || !s.bind(2, prefix) || !s.bind(3, base + "/") ||
      !s.bind(4, base + "0"))
    return out;
  while (s.step() == SQLITE_ROW) {
    auto rel = col_text(s.get(), 0);
    auto row = read_row(s.get(), 1);
    if (rel && row) out.emplace_back(*rel, *row);
  }
  return out;
}

// Nothing means either that there is no row or that its node id is null; idx_get tells the two
// apart.
std::optional<int64_t> idx_node(sqlite3* db, int64_t ns, const std::string& rel) {
  Stmt s(db, "SELECT node_id FROM files WHERE ns=?1 AND rel=?2");
  if (!s || !s.bind(1, ns) || !s.bind(2, rel) || s.step() != SQLITE_ROW) return std::nullopt;
  return col_int(s.get(), 0);
}

// Several paths can hold the same node, since files_node is not a unique index. There is no ORDER
// BY, so which of them comes back is not defined.
std::optional<std::pair<std::string, IndexRow>> idx_get_by_node_elsewhere(sqlite3* db, int64_t ns,
                                                                          int64_t node_id,
                                                                          const std::string& rel) {
  Stmt s(db, "SELECT rel, " ROW_COLUMNS " FROM files WHERE ns=?1 AND node_id=?2 AND rel<>?3");
  if (!s || !s.bind(1, ns) || !s.bind(2, node_id) || !s.bind(3, rel) || s.step() != SQLITE_ROW)
    return std::nullopt;
  auto at = col_text(s.get(), 0);
  auto row = read_row(s.get(), 1);
  if (!at || !row) return std::nullopt;
  return std::make_pair(*at, *row);
}

// Which path is returned is not defined when the node has more than one; idx_get_by_node_elsewhere
// leaves out a known one.
std::optional<std::pair<std::string, IndexRow>> idx_get_by_node(sqlite3* db, int64_t ns,
                                                                int64_t node_id) {
  Stmt s(db, "SELECT rel, " ROW_COLUMNS " FROM files WHERE ns=?1 AND node_id=?2");
  if (!s || !s.bind(1, ns) || !s.bind(2, node_id) || s.step() != SQLITE_ROW) return std::nullopt;
  auto rel = col_text(s.get(), 0);
  auto row = read_row(s.get(), 1);
  if (!rel || !row) return std::nullopt;
  return std::make_pair(*rel, *row);
}

// The old error must be read before the row is replaced. Going from no error to "x" returns true,
// from "x" to "y" false, and a new change without an error false.
bool idx_put_pending(sqlite3* db, const PendingChange& p) {
  bool failed_before = false;
  {
    // The comparison gives 1 for a non-empty error and 0 for an empty or null one; without a row
    // `failed_before` stays false. The block releases this read before the write starts.
    Stmt q(db, "SELECT coalesce(error, '') <> '' FROM pending WHERE node_id=?1");
    if (q && q.bind(1, p.node_id) && q.step() == SQLITE_ROW)
      failed_before = sqlite3_column_int64(q.get(), 0) != 0;
  }
  Stmt s(db, "INSERT OR REPLACE INTO pending (node_id, seq, change, error) VALUES (?1,?2,?3,?4)");
  if (s && s.bind(1, p.node_id) && s.bind(2, p.seq) && s.bind(3, p.change) && s.bind(4, p.error))
    s.step();
  return !p.error.empty() && !failed_before;
}

void idx_drop_pending(sqlite3* db, int64_t node_id) {
  Stmt s(db, "DELETE FROM pending WHERE node_id=?1");
  if (s && s.bind(1, node_id)) s.step();
}

// A row without node id, seq or change is left out; a null error is read as an empty one.
std::vector<PendingChange> idx_pending(sqlite3* db) {
  Stmt s(db, "SELECT node_id, seq, change, error FROM pending ORDER BY seq");
  std::vector<PendingChange> out;
  if (!s) return out;
  while (s.step() == SQLITE_ROW) {
    auto id = col_int(s.get(), 0), seq = col_int(s.get(), 1);
    auto change = col_text(s.get(), 2);
    if (id && seq && change) out.push_back({*id, *seq, *change, col_text(s.get(), 3).value_or("")});
  }
  return out;
}

namespace {

// Binds an intent's columns, in the order both intent tables list them, to ?1..?9.
bool bind_intent(Stmt& s, const CommitIntent& i) {
  // The version id is not bound, since these tables have no column for it. Testing `s` here is
  // what lets the callers skip their own check of the prepared statement.
  const auto& l = i.row.local;
  return s && s.bind(1, i.ns) && s.bind(2, i.rel) && s.bind(3, i.row.size) &&
         s.bind(4, i.row.mtime) && s.bind(5, i.row.hash) && s.bind(6, i.row.blocks) &&
         s.bind(7, l ? std::optional(l->mtime_ns) : std::nullopt) &&
         s.bind(8, l ? std::optional(l->ctime_ns) : std::nullopt) &&
         s.bind(9, l ? std::optional(l->inode) : std::nullopt);
}

}  // namespace

// The key is (ns, rel), so a newer intent for a path replaces the open one.
void idx_put_intent(sqlite3* db, const CommitIntent& i) {
  Stmt s(db,
         "INSERT OR REPLACE INTO intents (ns, rel, size, mtime, hash, blocks, mtime_ns, ctime_ns, "
         "inode) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9)");
  if (bind_intent(s, i)) s.step();
}

// bind_intent fills ?1 to ?9 and the time goes last as ?10. Keeping the same path again replaces
// both the row and its time.
void idx_keep_unshown(sqlite3* db, const CommitIntent& i, int64_t at_ms) {
  Stmt s(db,
         "INSERT OR REPLACE INTO unshown (ns, rel, size, mtime, hash, blocks, mtime_ns, ctime_ns, "
         "inode, at) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)");
  if (bind_intent(s, i) && s.bind(10, at_ms)) s.step();
}

namespace {

// The NULL stands where read_row expects the version id, which these tables lack. Without it, the
// block list and the columns after it would be read one place too early.
#define INTENT_COLUMNS "ns, rel, size, mtime, hash, NULL, blocks, mtime_ns, ctime_ns, inode"

std::optional<CommitIntent> read_intent(sqlite3_stmt* s) {
  auto ns = col_int(s, 0);
  auto rel = col_text(s, 1);
  auto row = read_row(s, 2);
  if (!ns || !rel || !row) return std::nullopt;
  return CommitIntent{*ns, *rel, *row};
}

}  // namespace

std::optional<CommitIntent> idx_get_intent(sqlite3* db, int64_t ns, const std::string& rel) {
  Stmt s(db, "SELECT " INTENT_COLUMNS " FROM intents WHERE ns=?1 AND rel=?2");
  if (!s || !s.bind(1, ns) || !s.bind(2, rel) || s.step() != SQLITE_ROW) return std::nullopt;
  return read_intent(s.get());
}

void idx_drop_intent(sqlite3* db, int64_t ns, const std::string& rel) {
  Stmt s(db, "DELETE FROM intents WHERE ns=?1 AND rel=?2");
  if (s && s.bind(1, ns) && s.bind(2, rel)) s.step();
}

std::vector<CommitIntent> idx_intents(sqlite3* db) {
  Stmt s(db, "SELECT " INTENT_COLUMNS " FROM intents ORDER BY ns, rel");
  std::vector<CommitIntent> out;
  while (s && s.step() == SQLITE_ROW)
    if (auto i = read_intent(s.get())) out.push_back(std::move(*i));
  return out;
}

void idx_drop_intents(sqlite3* db) {
  exec(db, "DELETE FROM intents");
}

// The time `at` is not part of the answer; it serves only idx_drop_unshown_before.
std::optional<CommitIntent> idx_get_unshown(sqlite3* db, int64_t ns, const std::string& rel) {
  Stmt s(db, "SELECT " INTENT_COLUMNS " FROM unshown WHERE ns=?1 AND rel=?2");
  if (!s || !s.bind(1, ns) || !s.bind(2, rel) || s.step() != SQLITE_ROW) return std::nullopt;
  return read_intent(s.get());
}

// LIMIT 1 ends the search at the first row. A query that fails also answers false.
bool idx_has_unshown(sqlite3* db) {
  Stmt s(db, "SELECT 1 FROM unshown LIMIT 1");
  return s && s.step() == SQLITE_ROW;
}

bool idx_has_intents(sqlite3* db) {
  Stmt s(db, "SELECT 1 FROM intents LIMIT 1");
  return s && s.step() == SQLITE_ROW;
}

void idx_drop_unshown(sqlite3* db, int64_t ns, const std::string& rel) {
  Stmt s(db, "DELETE FROM unshown WHERE ns=?1 AND rel=?2");
  if (s && s.bind(1, ns) && s.bind(2, rel)) s.step();
}

// The bound is exclusive: a row set aside at exactly `at_ms` stays.
void idx_drop_unshown_before(sqlite3* db, int64_t at_ms) {
  Stmt s(db, "DELETE FROM unshown WHERE at<?1");
  if (s && s.bind(1, at_ms)) s.step();
}

// A plain INSERT adds a row for every call, so calling it twice for one commit keeps it twice.
void idx_put_sent(sqlite3* db, const SentCommit& c) {
  Stmt s(db,
         "INSERT INTO sent (ns, rel, node_id, base_version, hash, del, seq) VALUES "
         "(?1,?2,?3,?4,?5,?6,?7)");
  if (s && s.bind(1, c.ns) && s.bind(2, c.rel) && s.bind(3, c.node_id) && s.bind(4, c.base) &&
      s.bind(5, c.hash) && s.bind(6, int64_t{c.del}) && s.bind(7, c.seq))
    s.step();
}

// The node id and the base version may be null and are passed on as nothing; a row that lacks
// another column is left out.
std::vector<SentCommit> idx_sent(sqlite3* db) {
  Stmt s(db, "SELECT ns, rel, node_id, base_version, hash, del, seq FROM sent ORDER BY seq");
  std::vector<SentCommit> out;
  while (s && s.step() == SQLITE_ROW) {
    auto ns = col_int(s.get(), 0), del = col_int(s.get(), 5), seq = col_int(s.get(), 6);
    auto rel = col_text(s.get(), 1), hash = col_text(s.get(), 4);
    if (ns && rel && hash && del && seq)
      out.push_back({*ns, *rel, col_int(s.get(), 2), col_int(s.get(), 3), *hash, *del != 0, *seq});
  }
  return out;
}

// The bound is inclusive: with commits at 5, 7 and 9, a call with 7 leaves only 9.
void idx_drop_sent_through(sqlite3* db, int64_t seq) {
  Stmt s(db, "DELETE FROM sent WHERE seq<=?1");
  if (s && s.bind(1, seq)) s.step();
}

namespace {

// Both root queries splice this text in, and read_root takes its columns by position, so the order
// here and there must stay the same.
const char* kRootColumns = "local, dev, ino, fsid, stopped, fresh";

// The record from column `at` on, in kRootColumns order.
core::Result<RootRecord> read_root(sqlite3_stmt* s, int at) {
  // `at` is 0 when the query selects the record alone and 1 when `rel` comes before it. Only
  // `stopped` may be null; another null is an error, so a broken record is not taken for a root
  // without one.
  auto local = col_text(s, at), fsid = col_text(s, at + 3);
  auto dev = col_int(s, at + 1), ino = col_int(s, at + 2), fresh = col_int(s, at + 5);
  if (!local || !fsid || !dev || !ino || !fresh) return core::err("kök kaydı bozuk");
  return RootRecord{*local, *dev, *ino, *fsid, col_text(s, at + 4), *fresh != 0};
}

}  // namespace

// A success that holds nothing means that the query ran and found no record; a query that failed
// is an error. A caller must keep the two apart.
core::Result<std::optional<RootRecord>> idx_root(sqlite3* db, int64_t ns, const std::string& rel) {
  const std::string sql = fmt::format("SELECT {} FROM roots WHERE ns=?1 AND rel=?2", kRootColumns);
  Stmt s(db, sql.c_str());
  if (!s || !s.bind(1, ns) || !s.bind(2, rel)) return core::err(sqlite3_errmsg(db));
  const int rc = s.step();
  if (rc == SQLITE_DONE) return std::optional<RootRecord>();
  if (rc != SQLITE_ROW) return core::err(sqlite3_errmsg(db));
  OD_ASSIGN(RootRecord r, read_root(s.get(), 0));
  return std::optional<RootRecord>(std::move(r));
}

core::Result<std::vector<std::pair<std::string, RootRecord>>> idx_roots(sqlite3* db, int64_t ns) {
  const std::string sql = fmt::format("SELECT rel, {} FROM roots WHERE ns=?1", kRootColumns);
  Stmt s(db, sql.c_str());
  if (!s || !s.bind(1, ns)) return core::err(sqlite3_errmsg(db));
  std::vector<std::pair<std::string, RootRecord>> out;
  int rc;
  while ((rc = s.step()) == SQLITE_ROW) {
    auto rel = col_text(s.get(), 0);
    if (!rel) return core::err("kök kaydı bozuk");
    OD_ASSIGN(RootRecord r, read_root(s.get(), 1));
    out.emplace_back(*rel, std::move(r));
  }
  // The loop also ends on a read error. Checking for SQLITE_DONE keeps a list cut short from
  // passing as the complete set of roots.
  if (rc != SQLITE_DONE) return core::err(sqlite3_errmsg(db));
  return out;
}

// Replaces the whole record, `stopped` and `fresh` included, so a caller that changes one field
// must pass the others as they were.
void idx_put_root(sqlite3* db, int64_t ns, const std::string& rel, const RootRecord& r) {
  Stmt s(db,
         "INSERT OR REPLACE INTO roots (ns, rel, local, dev, ino, fsid, stopped, fresh) VALUES "
         "(?1,?2,?3,?4,?5,?6,?7,?8)");
  if (s && s.bind(1, ns) && s.bind(2, rel) && s.bind(3, r.local) && s.bind(4, r.dev) &&
      s.bind(5, r.ino) && s.bind(6, r.fsid) && s.bind(7, r.stopped) && s.bind(8, int64_t{r.fresh}))
    s.step();
}

void idx_del_root(sqlite3* db, int64_t ns, const std::string& rel) {
  Stmt s(db, "DELETE FROM roots WHERE ns=?1 AND rel=?2");
  if (s && s.bind(1, ns) && s.bind(2, rel)) s.step();
}

// The row stays with its device, inode and file system id, and only its folder and stop reason are
// cleared. The folder is matched in all namespaces. sqlite3_changes is read only after a finished
// step, since otherwise it would still count an earlier statement's rows.
bool idx_detach_root(sqlite3* db, const std::string& local) {
  Stmt s(db, "UPDATE roots SET local='', stopped=NULL WHERE local=?1");
  return s && s.bind(1, local) && s.step() == SQLITE_DONE && sqlite3_changes(db) > 0;
}

// Covers the roots of all namespaces; the condition avoids rewriting rows that are already 0.
void idx_end_fresh(sqlite3* db) {
  exec(db, "UPDATE roots SET fresh=0 WHERE fresh<>0");
}

// The block releases the SELECT first, because SQLite refuses to drop a table while a read on the
// same connection is open. If two connections both see the mark, only one DROP succeeds, so only
// one of them gets true.
bool idx_take_new_mark(sqlite3* db) {
  {
    Stmt s(db, "SELECT 1 FROM sqlite_master WHERE type='table' AND name='new_index'");
    if (!s || s.step() != SQLITE_ROW) return false;
  }
  return exec(db, "DROP TABLE new_index");
}

// A detached root does not appear here, since idx_detach_root clears its reason.
std::vector<std::pair<std::string, std::string>> idx_stopped_roots(sqlite3* db) {
  Stmt s(db, "SELECT local, stopped FROM roots WHERE stopped IS NOT NULL ORDER BY ns, rel");
  std::vector<std::pair<std::string, std::string>> out;
  if (!s) return out;
  while (s.step() == SQLITE_ROW) {
    auto local = col_text(s.get(), 0), why = col_text(s.get(), 1);
    if (local && why) out.emplace_back(*local, *why);
  }
  return out;
}

// idx_list_prefix returns a finished list, so no row is deleted while a query still walks the
// table. Each row is its own DELETE, so the whole is atomic only inside a transaction of the
// caller.
void idx_forget_prefix(sqlite3* db, int64_t ns, const std::string& rel) {
  for (const auto& [r, row] : idx_list_prefix(db, ns, rel)) idx_del(db, ns, r);
}

}  // namespace sync
