#pragma once
// The SQL client's sessions: `DbState` maps a session id (the page's own ids
// and the device agent's "agent-<job id>") to a pool of up to three
// connections to one PostgreSQL or MySQL/MariaDB server. The functions below
// are the bodies of the db_ commands; other folders call them directly.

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

// A handle to one session's pool; copies share the pool, which closes its
// connections when the last handle is gone.
struct Conn {
  std::variant<std::shared_ptr<PgPool>, std::shared_ptr<MyPool>> pool;
  bool mysql() const { return pool.index() == 1; }
};

// Session id → pool; the lock is held only to insert, look up or remove.
struct DbState {
  std::mutex mu;
  std::unordered_map<std::string, Conn> sessions;
};

inline constexpr const char* kNoSession = "Veritabanı oturumu bulunamadı";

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
// One row-returning statement: column names and rows as JSON objects.
core::Result<Rows> run_select(const Conn& c, const std::string& sql);
// A script of several statements, unprepared; the summed affected-row count.
core::Result<uint64_t> exec_script(const Conn& c, const std::string& sql);
// Catalogue rows of one statement with text parameters, one JSON value per cell.
core::Result<Cells> fetch_cells(const Conn& c, const std::string& sql,
                                const std::vector<std::string>& params = {});

// The user's statement, cleaned and run on the row-returning or executing path.
core::Result<QueryResult> db_query(DbState& st, const std::string& id, const std::string& sql);
core::Result<std::vector<TableInfo>> db_tables(DbState& st, const std::string& id);
core::Result<std::vector<ColumnInfo>> db_columns(DbState& st, const std::string& id,
                                                 const std::string& schema,
                                                 const std::string& table);

void register_commands(lib::Router& r);

}  // namespace db
