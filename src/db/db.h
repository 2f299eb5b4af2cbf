#pragma once
// The SQL client's sessions: `DbState` maps a session id (the page's own ids
// and the device agent's "agent-<job id>") to a pool of up to three
// connections to one PostgreSQL or MySQL/MariaDB server. The functions below
// are the bodies of the db_ commands; other folders call them directly.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

#include "core/result.h"
#include "db/engine.h"
#include "db/my.h"
#include "db/pg.h"
#include "db/pool.h"
#include "db/records.h"
#include "db/sql_text.h"

namespace lib {
class Router;
}

namespace db {

using PgPool = Pool<PgConn>;
using MyPool = Pool<MyConn>;

struct Pinned;

// A handle to one session's pool; copies share the pool, which closes its
// connections when the last handle is gone.
struct Conn {
  std::variant<std::shared_ptr<PgPool>, std::shared_ptr<MyPool>> pool;
  // Set on a pinned handle (see `pin`): one lent connection for all its statements.
  std::shared_ptr<Pinned> pinned;
  // What the session was opened on: {dbType, host, port, database, username}.
  std::shared_ptr<const core::Json> about;
  bool mysql() const { return pool.index() == 1; }
};

// Session id → pool; the lock is held only to insert, look up or remove.
struct DbState {
  std::mutex mu;
  std::unordered_map<std::string, Conn> sessions;
};

inline constexpr const char* kNoSession = "Veritabanı oturumu bulunamadı";
inline constexpr const char* kServerFile =
    "Okuma işi sunucuda dosya yazamaz (INTO OUTFILE/DUMPFILE); onaylı yazma işi gerekiyor";
inline constexpr const char* kNotRead =
    "Okuma işi yazma sorgusu içeriyor; onaylı yazma işi gerekiyor";
inline constexpr const char* kOutsideEffect =
    "Okuma işi işlemin dışında etkisi kalan {} çağıramaz; onaylı yazma işi gerekiyor";

// Opens a pool ("mysql"/"mariadb": MySQL, "mssql"/"sqlserver": refused, any other
// or none: PostgreSQL) with its first connection and files it under `id`.
core::Status db_connect(DbState& st, const std::string& id,
                        const std::optional<std::string>& engine, const std::string& host,
                        uint16_t port, const std::string& database, const std::string& username,
                        const std::optional<std::string>& password);

// A copy of the session's handle, or "Veritabanı oturumu bulunamadı".
core::Result<Conn> get_conn(DbState& st, const std::string& id);

// Removes the session, then closes its pool (waiting for running statements)
// without holding the map's lock.
void db_close(DbState& st, const std::string& id);

// Builds a statement from the dialect of the connection that will run it.
using Builder = std::function<std::string(const Dialect&)>;

// One statement, rows affected.
core::Result<uint64_t> exec(const Conn& c, const std::string& sql);
core::Result<uint64_t> exec_built(const Conn& c, const Builder& build);
// One row-returning statement: column names and rows as JSON objects, read
// as they arrive up to `bound`.
core::Result<Rows> run_select(const Conn& c, const std::string& sql, const ResultBound& bound = {});
// The same columns and rows as JSON text, written straight from the driver's
// cells; a result cut at `bound` carries the note that says so.
core::Result<QueryText> run_select_text(const Conn& c, const std::string& sql,
                                        const ResultBound& bound = {});
// A script of several statements, unprepared; the summed affected-row count.
core::Result<uint64_t> exec_script(const Conn& c, const std::string& sql);
// Catalogue rows of one statement with text parameters, one JSON value per cell.
core::Result<Cells> fetch_cells(const Conn& c, const std::string& sql,
                                const std::vector<std::string>& params = {});

// A handle whose statements all run, one at a time, on one connection lent by
// the session's pool; it goes back when the last copy of the handle is dropped,
// so a pinned handle must be gone before its session is closed.
core::Result<Conn> pin(const Conn& c);

// A hook that asks the server, from any thread, to stop the statement that a
// pinned handle's connection runs at that moment (a cancel request on
// PostgreSQL, KILL QUERY from a second connection on MySQL); it holds no
// connection. Empty for a handle that is not pinned.
std::function<void()> stopper(const Conn& c);

// The user's statement in a read-only transaction on one connection, ended by
// ROLLBACK whatever happened, so that a statement that writes fails on the
// server. On MySQL, whose read-only transactions still let SELECT ... INTO
// OUTFILE or DUMPFILE write a file, those are refused before anything is sent;
// on PostgreSQL only what pg_read_calls reads as a read, calling only what
// pg_check_calls allows inside the transaction, is sent, and it may run for at
// most `limit`. The statement is sent only when `go_on`, asked
// once the transaction is open, answers no error (which is then the answer).
core::Result<QueryResult> query_read_only(const Conn& c, const std::string& sql,
                                          std::chrono::milliseconds limit,
                                          const std::function<core::Status()>& go_on);

// The bodies below on a handle already looked up. A row-returning statement
// answers at most the default ResultBound and a note when its rows were cut.
core::Result<QueryResult> run_query(const Conn& c, const std::string& sql);
core::Result<std::vector<TableInfo>> list_tables(const Conn& c);
core::Result<std::vector<ColumnInfo>> list_columns(const Conn& c, const std::string& schema,
                                                   const std::string& table);
// The columns whose order tells the table's rows apart: its primary key, else
// its first unique key (by name) with no nullable column, else none.
core::Result<std::vector<std::string>> row_order(const Conn& c, const std::string& schema,
                                                 const std::string& table);

// The user's statement, cleaned and run on the row-returning or executing path.
core::Result<QueryResult> db_query(DbState& st, const std::string& id, const std::string& sql);
// The same answer as the JSON text that core::dump gives for its to_json: the
// db_query command's answer.
core::Result<std::string> db_query_text(DbState& st, const std::string& id, const std::string& sql);
core::Result<std::vector<TableInfo>> db_tables(DbState& st, const std::string& id);
core::Result<std::vector<ColumnInfo>> db_columns(DbState& st, const std::string& id,
                                                 const std::string& schema,
                                                 const std::string& table);

void register_commands(lib::Router& r);

}  // namespace db
