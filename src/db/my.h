#pragma once
// One MySQL/MariaDB connection (Connector/C); every statement but a script
// goes through a server-side prepared statement and the binary protocol.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/result.h"
#include "db/engine.h"
#include "db/my_cell.h"
#include "db/pool.h"
#include "db/sql_text.h"

struct st_mysql;

namespace db {

class MyConn {
 public:
  // Connects once, then runs the session set-up: PIPES_AS_CONCAT and
  // NO_ENGINE_SUBSTITUTION added to sql_mode, time zone '+00:00', NAMES utf8mb4.
  static OpenAttempt<MyConn> open(const ConnectOptions& o, Clock::time_point deadline);
  ~MyConn();

  Dialect dialect() const;
  core::Result<uint64_t> exec(const std::string& sql);
  core::Result<Rows> select(const std::string& sql, const ResultBound& bound);
  core::Result<QueryText> select_text(const std::string& sql, const ResultBound& bound);
  core::Result<Cells> cells(const std::string& sql, const std::vector<std::string>& params);
  core::Result<uint64_t> script(const std::string& sql);
  bool broken() const { return poisoned_; }
  bool ping();
  // Sends KILL QUERY for this connection's thread from a second connection.
  std::function<void()> stopper() const;

 private:
  struct Column {
    std::string name;
    int type;
    unsigned flags;
  };
  static std::vector<KeySource> key_sources(const std::vector<Column>& cols);
  // Takes one row; answers false to read no more of the result.
  using RowSink = std::function<bool(const std::vector<Column>&, const std::vector<MyCell>&)>;

  MyConn(st_mysql* m, ConnectOptions o) : m_(m), options_(std::move(o)) {}
  // Prepares and runs `sql` with text parameters, hands each row to `sink`
  // (when given) as it arrives and answers the affected-row count. Once `sink`
  // answers false the rest is read off the connection and dropped.
  core::Result<uint64_t> run(const std::string& sql, const std::vector<std::string>& params,
                             const RowSink& sink);
  core::Error fail(const char* text, unsigned code);

  st_mysql* m_;
  ConnectOptions options_;
  bool poisoned_ = false;
};

}  // namespace db
