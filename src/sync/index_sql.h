#pragma once
// The statements of the index and their columns.

#include <sqlite3.h>

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "sync/index.h"

namespace sync::sql {

// Statements kept prepared per connection. A scan or a pull runs the same few statements for
// every file, and preparing one costs more than running it. A statement is taken out while it
// is in use, so that the same text run again inside its loop gets a statement of its own.
class StmtCache {
 public:
  static StmtCache& get() {
    static StmtCache* cache = new StmtCache;  // outlives connections closed at exit
    return *cache;
  }
  sqlite3_stmt* take(sqlite3* db, const char* sql) {
    {
      std::lock_guard lock(m_);
      auto conn = kept_.find(db);
      if (conn != kept_.end())
        if (auto it = conn->second.find(sql); it != conn->second.end()) {
          sqlite3_stmt* s = it->second;
          conn->second.erase(it);
          return s;
        }
    }
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
      sqlite3_finalize(s);
      return nullptr;
    }
    return s;
  }
  void give_back(sqlite3_stmt* s) {
    if (!s) return;
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    {
      std::lock_guard lock(m_);
      if (kept_[sqlite3_db_handle(s)].try_emplace(sqlite3_sql(s), s).second) return;
    }
    sqlite3_finalize(s);
  }
  void forget(sqlite3* db) {
    std::unordered_map<std::string, sqlite3_stmt*> gone;
    {
      std::lock_guard lock(m_);
      auto it = kept_.find(db);
      if (it == kept_.end()) return;
      gone = std::move(it->second);
      kept_.erase(it);
    }
    for (auto& [sql, s] : gone) sqlite3_finalize(s);
  }

 private:
  std::mutex m_;
  std::unordered_map<sqlite3*, std::unordered_map<std::string, sqlite3_stmt*>> kept_;
};

class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql) : s_(StmtCache::get().take(db, sql)) {}
  ~Stmt() { StmtCache::get().give_back(s_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  explicit operator bool() const { return s_ != nullptr; }
  sqlite3_stmt* get() const { return s_; }
  bool bind(int i, int64_t v) { return sqlite3_bind_int64(s_, i, v) == SQLITE_OK; }
  bool bind(int i, const std::string& v) {
    return sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT) ==
           SQLITE_OK;
  }
  template <class T>
  bool bind(int i, const std::optional<T>& v) {
    return v ? bind(i, *v) : sqlite3_bind_null(s_, i) == SQLITE_OK;
  }
  int step() { return sqlite3_step(s_); }

 private:
  sqlite3_stmt* s_ = nullptr;
};

inline std::optional<std::string> col_text(sqlite3_stmt* s, int i) {
  if (sqlite3_column_type(s, i) != SQLITE_TEXT) return std::nullopt;
  auto p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
  return std::string(p, static_cast<size_t>(sqlite3_column_bytes(s, i)));
}

inline std::optional<int64_t> col_int(sqlite3_stmt* s, int i) {
  if (sqlite3_column_type(s, i) != SQLITE_INTEGER) return std::nullopt;
  return sqlite3_column_int64(s, i);
}

// mtime_ns, ctime_ns, inode from column `at` on, when all three are there.
inline std::optional<LocalStamp> read_local(sqlite3_stmt* s, int at) {
  auto m = col_int(s, at), c = col_int(s, at + 1), i = col_int(s, at + 2);
  if (!m || !c || !i) return std::nullopt;
  return LocalStamp{*m, *c, *i};
}

// The columns that read_row reads, in its order.
#define ROW_COLUMNS "size, mtime, hash, version_id, blocks, mtime_ns, ctime_ns, inode"

// The columns of ROW_COLUMNS from column `at` on.
inline std::optional<IndexRow> read_row(sqlite3_stmt* s, int at) {
  auto size = col_int(s, at), mtime = col_int(s, at + 1);
  auto hash = col_text(s, at + 2);
  if (!size || !mtime || !hash) return std::nullopt;
  return IndexRow{
      *size, *mtime, *hash, col_int(s, at + 3), col_text(s, at + 4), read_local(s, at + 5)};
}

}  // namespace sync::sql
