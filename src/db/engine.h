#pragma once
// What each engine's connection offers the session layer. Both PgConn and
// MyConn implement these members with the same meaning:
//   Dialect dialect()                    quoting as this connection reads it now
//   Result<uint64_t> exec(sql)           one prepared statement, rows affected
//   Result<Rows> select(sql, bound)      one prepared statement, its rows as JSON up to
//                                        the bound (the bytes counted as the cells' texts)
//   Result<QueryText> select_text(sql, bound)  the same columns and rows as JSON text
//   Result<Cells> cells(sql, params)     one prepared statement with text parameters
//   Result<uint64_t> script(sql)         an unprepared multi-statement text, summed count
//   bool broken()                        the connection cannot be reused
//   bool ping()                          the connection still answers
//   function<void()> stopper()           a hook that asks the server, from any thread, to
//                                        stop the statement this connection runs then;
//                                        it keeps no reference to the connection

#include <functional>
#include <string>
#include <vector>

#include "core/json.h"
#include "db/records.h"

namespace db {

// Rows of a row-returning statement: column names and one JSON object per
// row; `cut` when the statement had more than its bound let in.
struct Rows {
  std::vector<std::string> columns;
  std::vector<Json> rows;
  bool cut = false;
};

// Field by field connection settings; nothing is ever parsed from a URL.
struct ConnectOptions {
  std::string host;
  uint16_t port = 0;
  std::string database;
  std::string username;
  std::string password;
};

}  // namespace db
