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
  core::Result<Rows> select(const std::string& sql);
  core::Result<QueryText> select_text(const std::string& sql);
  core::Result<Cells> cells(const std::string& sql, const std::vector<std::string>& params);
  core::Result<uint64_t> script(const std::string& sql);
  bool broken() const;
  bool ping();
  std::function<void()> stopper() const;

 private:
  explicit PgConn(pg_conn* c) : c_(c) {}
  // Success, or the error text of a failed result; a COPY leaves the connection unusable.
  core::Status check(pg_result* r);
  // Runs `sql` with each row as the text of to_json, handed to `row` in order.
  core::Status each_row(const std::string& sql, const std::function<void(std::string_view)>& row);
  pg_conn* c_;
  bool poisoned_ = false;
};

}  // namespace db
