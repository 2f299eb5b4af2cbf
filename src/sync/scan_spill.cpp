#include "sync/scan_spill.h"

#include <climits>

#include "sync/index_sql.h"

namespace sync {

using sql::col_int;
using sql::col_text;
using sql::read_row;
using sql::Stmt;

namespace {

const char* kTables =
    "DROP TABLE IF EXISTS temp.scan_candidates; DROP TABLE IF EXISTS temp.scan_vanished;"
    "DROP TABLE IF EXISTS temp.scan_vanished_blocks;"
    "CREATE TEMP TABLE scan_candidates (seq INTEGER PRIMARY KEY, ns INTEGER NOT NULL, rel TEXT "
    "NOT NULL, file TEXT NOT NULL, known INTEGER NOT NULL, dev INTEGER, ino INTEGER, size "
    "INTEGER, mtime_ns INTEGER, ctime_ns INTEGER);"
    "CREATE TEMP TABLE scan_vanished (id INTEGER PRIMARY KEY, ns INTEGER NOT NULL, rel TEXT NOT "
    "NULL, size INTEGER, mtime INTEGER, hash TEXT, version_id INTEGER, blocks TEXT, mtime_ns "
    "INTEGER, ctime_ns INTEGER, inode INTEGER);"
    "CREATE TEMP TABLE scan_vanished_blocks (block TEXT NOT NULL, id INTEGER NOT NULL, PRIMARY "
    "KEY(block, id)) WITHOUT ROWID;";

// The columns of a vanished row as read_vanished reads them.
#define VANISHED_COLUMNS "ns, rel, " ROW_COLUMNS

std::optional<Vanished> read_vanished(sqlite3_stmt* s, int at) {
  auto ns = col_int(s, at);
  auto rel = col_text(s, at + 1);
  auto row = read_row(s, at + 2);
  if (!ns || !rel || !row) return std::nullopt;
  return Vanished{std::move(*rel), std::move(*row), *ns};
}

}  // namespace

ScanSpill::ScanSpill(sqlite3* db) : db_(db) {
  exec(db_, kTables);
}

ScanSpill::~ScanSpill() {
  exec(db_,
       "DROP TABLE IF EXISTS temp.scan_candidates; DROP TABLE IF EXISTS temp.scan_vanished;"
       "DROP TABLE IF EXISTS temp.scan_vanished_blocks;");
}

void ScanSpill::add_candidate(const Candidate& c) {
  Stmt s(db_,
         "INSERT INTO scan_candidates (ns, rel, file, known, dev, ino, size, mtime_ns, ctime_ns) "
         "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  const FileStamp& t = c.stamp;
  if (s && s.bind(1, c.ns) && s.bind(2, c.rel) && s.bind(3, c.file) &&
      s.bind(4, int64_t{c.known}) && s.bind(5, static_cast<int64_t>(t.dev)) &&
      s.bind(6, static_cast<int64_t>(t.ino)) && s.bind(7, t.size) && s.bind(8, t.mtime_ns) &&
      s.bind(9, t.ctime_ns))
    s.step();
}

std::vector<Candidate> ScanSpill::take_candidates(size_t limit) {
  std::vector<Candidate> out;
  Stmt s(db_,
         "SELECT seq, ns, rel, file, known, dev, ino, size, mtime_ns, ctime_ns FROM "
         "scan_candidates WHERE seq>?1 ORDER BY seq LIMIT ?2");
  if (!s || !s.bind(1, candidates_taken_) || !s.bind(2, static_cast<int64_t>(limit))) return out;
  while (s.step() == SQLITE_ROW) {
    sqlite3_stmt* r = s.get();
    const auto at = [&](int i) { return sqlite3_column_int64(r, i); };
    candidates_taken_ = at(0);
    out.push_back(
        {at(1), col_text(r, 2).value_or(""), col_text(r, 3).value_or(""), at(4) != 0,
         FileStamp{static_cast<dev_t>(at(5)), static_cast<ino_t>(at(6)), at(7), at(8), at(9)}});
  }
  return out;
}

void ScanSpill::add_vanished(const Vanished& v) {
  Stmt s(db_, "INSERT INTO scan_vanished (" VANISHED_COLUMNS
              ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
  const auto& r = v.row;
  const auto& l = r.local;
  if (s && s.bind(1, v.ns) && s.bind(2, v.rel) && s.bind(3, r.size) && s.bind(4, r.mtime) &&
      s.bind(5, r.hash) && s.bind(6, r.version_id) && s.bind(7, r.blocks) &&
      s.bind(8, l ? std::optional(l->mtime_ns) : std::nullopt) &&
      s.bind(9, l ? std::optional(l->ctime_ns) : std::nullopt) &&
      s.bind(10, l ? std::optional(l->inode) : std::nullopt) && s.step() == SQLITE_DONE)
    paired_.push_back(false);
}

void ScanSpill::index_vanished() {
  if (paired_.empty()) return;
  exec(db_,
       "CREATE INDEX temp.scan_vanished_hash ON scan_vanished(ns, hash);"
       "CREATE INDEX temp.scan_vanished_inode ON scan_vanished(inode);");
}

std::vector<std::pair<int64_t, Vanished>> ScanSpill::with_inode(int64_t inode) {
  std::vector<std::pair<int64_t, Vanished>> out;
  Stmt s(db_, "SELECT id, " VANISHED_COLUMNS " FROM scan_vanished WHERE inode=?1 ORDER BY id");
  if (!s || !s.bind(1, inode)) return out;
  while (s.step() == SQLITE_ROW)
    if (auto v = read_vanished(s.get(), 1))
      out.emplace_back(sqlite3_column_int64(s.get(), 0), std::move(*v));
  return out;
}

std::optional<std::pair<int64_t, Vanished>> ScanSpill::unpaired_with_hash(int64_t ns,
                                                                          const std::string& hash) {
  const auto key = std::pair{ns, hash};
  const auto floor = floors_.find(key);
  Stmt s(db_, "SELECT id, " VANISHED_COLUMNS
              " FROM scan_vanished WHERE ns=?1 AND hash=?2 AND id>=?3 ORDER BY id");
  if (!s || !s.bind(1, ns) || !s.bind(2, hash) ||
      !s.bind(3, floor == floors_.end() ? int64_t{0} : floor->second))
    return std::nullopt;
  // Many files of one content (empty ones, say) would each pass all the rows paired before
  // them: the key keeps where its unpaired rows begin.
  size_t passed = 0;
  std::optional<std::pair<int64_t, Vanished>> out;
  while (!out && s.step() == SQLITE_ROW) {
    const int64_t id = sqlite3_column_int64(s.get(), 0);
    if (is_paired(id)) {
      ++passed;
    } else if (auto v = read_vanished(s.get(), 1)) {
      out.emplace(id, std::move(*v));
    }
  }
  if (passed > 8) floors_[key] = out ? out->first : INT64_MAX;
  return out;
}

std::vector<int64_t> ScanSpill::unpaired_with_block(int64_t ns, const std::string& block) {
  std::vector<int64_t> out;
  if (!by_block_) {
    by_block_ = true;
    Stmt rows(db_, "SELECT id, blocks FROM scan_vanished WHERE blocks IS NOT NULL ORDER BY id");
    Stmt put(db_, "INSERT OR IGNORE INTO scan_vanished_blocks (block, id) VALUES (?1, ?2)");
    if (!rows || !put) return out;
    while (rows.step() == SQLITE_ROW) {
      const int64_t id = sqlite3_column_int64(rows.get(), 0);
      const auto blocks = col_text(rows.get(), 1).value_or("");
      for (const auto& b : split_ids(blocks)) {
        sqlite3_reset(put.get());
        if (put.bind(1, std::string(b)) && put.bind(2, id)) put.step();
      }
    }
  }
  Stmt s(db_,
         "SELECT b.id FROM scan_vanished_blocks b JOIN scan_vanished v ON v.id=b.id WHERE "
         "b.block=?1 AND v.ns=?2 ORDER BY b.id");
  if (!s || !s.bind(1, block) || !s.bind(2, ns)) return out;
  while (s.step() == SQLITE_ROW)
    if (const int64_t id = sqlite3_column_int64(s.get(), 0); !is_paired(id)) out.push_back(id);
  return out;
}

std::optional<Vanished> ScanSpill::vanished(int64_t id) {
  Stmt s(db_, "SELECT " VANISHED_COLUMNS " FROM scan_vanished WHERE id=?1");
  if (!s || !s.bind(1, id) || s.step() != SQLITE_ROW) return std::nullopt;
  return read_vanished(s.get(), 0);
}

void ScanSpill::mark_paired(int64_t id) {
  if (id >= 1 && static_cast<size_t>(id) <= paired_.size())
    paired_[static_cast<size_t>(id - 1)] = true;
}

bool ScanSpill::is_paired(int64_t id) const {
  return id >= 1 && static_cast<size_t>(id) <= paired_.size() &&
         paired_[static_cast<size_t>(id - 1)];
}

std::vector<Vanished> ScanSpill::take_unpaired(size_t limit) {
  std::vector<Vanished> out;
  // Ids follow the order of adding, 1, 2, ...: the paired ones are passed without a read.
  while (out.size() < limit && static_cast<size_t>(unpaired_taken_) < paired_.size()) {
    const int64_t id = ++unpaired_taken_;
    if (is_paired(id)) continue;
    if (auto v = vanished(id)) out.push_back(std::move(*v));
  }
  return out;
}

}  // namespace sync
