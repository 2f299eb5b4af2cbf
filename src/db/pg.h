#pragma once
// One PostgreSQL connection (libpq).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/runtime.h"
#include "db/engine.h"
#include "db/pool.h"
#include "db/sql_text.h"

struct pg_conn;
struct pg_result;

namespace db {

class PgConn {
 public:
  // Connects once: TCP, TLS as libpq's defaults decide, authentication, and the
  // start-up settings (DateStyle ISO, MDY; UTF8; TimeZone UTC; extra_float_digits 2).
  static OpenAttempt<PgConn> open(const ConnectOptions& o, Clock::time_point deadline);
  ~PgConn();

  Dialect dialect() const;
  core::Result<uint64_t> exec(const std::string& sql);
  core::Result<Rows> select(const std::string& sql, const ResultBound& bound);
  core::Result<QueryText> select_text(const std::string& sql, const ResultBound& bound);
  core::Result<Cells> cells(const std::string& sql, const std::vector<std::string>& params);
  core::Result<uint64_t> script(const std::string& sql);
  bool broken() const;
  bool ping();
  std::function<void()> stopper() const;

 private:
  explicit PgConn(pg_conn* c) : c_(c) {}
  // Success, or the error text of a failed result; a COPY leaves the connection unusable.
  core::Status check(pg_result* r);
  struct Columns;
  // Takes `sql`'s first `bound.rows` + 1 rows and hands `row` each one as it
  // arrives (a result of one row, in text form) with the names of its columns
  // and how each is read; a column that no kind reads comes as the text of the
  // server's to_json of its value. Once `row` answers false the statement is
  // cancelled and what still comes is dropped unread.
  core::Status read_rows(const std::string& sql, const ResultBound& bound,
                         const std::function<bool(pg_result*, const Columns&)>& row);
  pg_conn* c_;
  bool poisoned_ = false;
};

}  // namespace db
