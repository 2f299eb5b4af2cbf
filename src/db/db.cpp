/*
 * Keeps the open database sessions and carries each statement from a session id to a server
 * connection. A call copies the session's handle under the map's lock, releases the lock, and then
 * runs on a connection lent by the pool or on the pinned one. A user's statement is cleaned first
 * and then goes either to the row-returning path, which stops at a bound, or to the executing
 * path, which gives a count. A read-only run pins one connection, because its transaction, checks
 * and statement must share it.
 */
#include "db/db.h"

#include "core/text.h"
#include "db/pg_effects.h"

namespace db {

// The one connection that all copies of a pinned handle share. The lease ends when the last copy
// drops this object.
struct Pinned {
  template <class Lease>
  explicit Pinned(Lease l) : stop(l->stopper()), lease(std::move(l)) {}
  // Must stay declared before lease: members are initialized in this order, and the stopper has to
  // be taken from the lease before the lease is moved. It is called without mu, which the
  // statement to be stopped is holding.
  std::function<void()> stop;
  std::mutex mu;  // one statement at a time
  std::variant<PgPool::Lease, MyPool::Lease> lease;
};

namespace {

constexpr const char* kSqlServer = "SQL Server henüz desteklenmiyor (yakında)";

// The options are captured by value, because the pool opens further connections long after
// db_connect has returned. The pool's deadline limits the retries as a whole, and each try
// receives its own.
template <class C>
std::shared_ptr<Pool<C>> make_pool(const ConnectOptions& o) {
  return Pool<C>::create([o](Clock::time_point deadline) {
    return open_retrying<C>(deadline, [&](Clock::time_point d) { return C::open(o, d); });
  });
}

// Runs `fn` on the pinned connection, or on one lent by the session's pool.
template <class F>
auto with_connection(const Conn& c, F fn) {
  using R = decltype(fn(std::declval<PgConn&>()));
  // One body serves both engines, so fn must return the same result type for either connection.
  // Whether the connection broke is asked after fn, since the statement itself may have broken it;
  // a broken one is discarded and not lent again.
  auto run = [&](auto& lease) -> R {
    auto result = fn(*lease);
    if (lease->broken()) lease.discard();
    return result;
  };
  if (c.pinned) {
    // Held for the whole statement, so threads that share a pinned handle take turns. The mutex is
    // not recursive: fn must not run another statement on the same handle.
    std::lock_guard lock(c.pinned->mu);
    return std::visit(run, c.pinned->lease);
  }
  // The lease lives only for this statement, so two calls on an unpinned handle may land on
  // different connections. Anything that relies on connection state, such as a transaction, needs
  // a pinned handle.
  return std::visit(
      [&](const auto& pool) -> R {
        OD_ASSIGN(auto lease, pool->acquire());
        return run(lease);
      },
      c.pool);
}

// The pinned connection is left in an unknown state: close it when it goes back.
void discard(const Conn& pinned) {
  // Takes the same lock as a statement does, so it may be called only after exec has returned, not
  // from inside one.
  std::lock_guard lock(pinned.pinned->mu);
  std::visit([](auto& lease) { lease.discard(); }, pinned.pinned->lease);
}

// The user's statement cleaned, then run on the row-returning path through
// `select` or on the executing path.
template <class Out, class Select>
core::Result<Out> run_cleaned(const Conn& c, const std::string& sql, const Select& select) {
  std::string text = clean_statement(sql);
  // The decision is made on the cleaned text, and that same text is run. On the executing path
  // only the affected count is filled; columns and rows stay empty.
  if (!returns_rows(text)) {
    Out out;
    OD_ASSIGN(out.affected, exec(c, text));
    return out;
  }
  return select(text);
}

}  // namespace

core::Status db_connect(DbState& st, const std::string& id,
                        const std::optional<std::string>& engine, const std::string& host,
                        uint16_t port, const std::string& database, const std::string& username,
                        const std::optional<std::string>& password) {
  // The engine name is kept in about as given. An unknown name therefore opens a PostgreSQL pool
  // but is still reported under its own name.
  std::string kind = engine.value_or("postgresql");
  if (kind == "mssql" || kind == "sqlserver") return core::err(kSqlServer);
  ConnectOptions o{host, port, database, username, password.value_or("")};
  Conn conn;
  if (kind == "mysql" || kind == "mariadb")
    conn.pool = make_pool<MyConn>(o);
  else
    conn.pool = make_pool<PgConn>(o);
  // Borrows a connection once, so that a wrong host or login fails here and not at the first
  // statement. The lease goes back to the pool when the lambda returns.
  core::Status opened = std::visit(
      [](const auto& pool) -> core::Status {
        auto lease = pool->acquire();
        if (!lease) return core::errf("Bağlantı hatası: {}", lease.error());
        return {};
      },
      conn.pool);
  // Returning before the map is touched leaves an earlier session under the same id as it was.
  OD_TRY(opened);
  // The password is left out, so code that reads the description of a session does not get it.
  conn.about = std::make_shared<const core::Json>(core::Json{{"dbType", kind},
                                                             {"host", host},
                                                             {"port", port},
                                                             {"database", database},
                                                             {"username", username}});
  // The replaced handle is dropped after the lock is released, so a pool that
  // closes with it never does so under the lock.
  {
    std::lock_guard lock(st.mu);
    // Statements still running on a replaced session hold their own copy of the handle, which
    // keeps the old pool alive until they finish.
    std::swap(st.sessions[id], conn);
  }
  return {};
}

core::Result<Conn> get_conn(DbState& st, const std::string& id) {
  std::lock_guard lock(st.mu);
  auto it = st.sessions.find(id);
  if (it == st.sessions.end()) return core::err(kNoSession);
  // The copy shares the pool, so the caller can run its statement without the lock, even if the
  // session is removed meanwhile.
  return it->second;
}

void db_close(DbState& st, const std::string& id) {
  std::optional<Conn> removed;
  {
    std::lock_guard lock(st.mu);
    auto it = st.sessions.find(id);
    if (it == st.sessions.end()) return;
    // The handle is moved out before erase destroys the entry, which would otherwise let go of the
    // pool under the lock.
    removed = std::move(it->second);
    st.sessions.erase(it);
  }
  // Other copies of the handle may keep the pool object alive, so it is closed by a call and not
  // left to its destructor.
  std::visit([](const auto& pool) { pool->close(); }, removed->pool);
}

core::Result<uint64_t> exec(const Conn& c, const std::string& sql) {
  return with_connection(c, [&](auto& conn) { return conn.exec(sql); });
}

// build runs once a connection is in hand. On a pinned handle it also runs under that handle's
// mutex, so it must not send a statement through the same handle.
core::Result<uint64_t> exec_built(const Conn& c, const Builder& build) {
  return with_connection(c, [&](auto& conn) { return conn.exec(build(conn.dialect())); });
}

core::Result<Rows> run_select(const Conn& c, const std::string& sql, const ResultBound& bound) {
  return with_connection(c, [&](auto& conn) { return conn.select(sql, bound); });
}

core::Result<QueryText> run_select_text(const Conn& c, const std::string& sql,
                                        const ResultBound& bound) {
  return with_connection(c, [&](auto& conn) { return conn.select_text(sql, bound); });
}

// The whole script runs on one connection, so a temporary table or a setting made by one statement
// is there for the next.
core::Result<uint64_t> exec_script(const Conn& c, const std::string& sql) {
  return with_connection(c, [&](auto& conn) { return conn.script(sql); });
}

core::Result<Cells> fetch_cells(const Conn& c, const std::string& sql,
                                const std::vector<std::string>& params) {
  // The parameters fill the placeholders in order, $1 and $2 on PostgreSQL and the question marks
  // on MySQL.
  return with_connection(c, [&](auto& conn) { return conn.cells(sql, params); });
}

core::Result<Conn> pin(const Conn& c) {
  // Pinning twice keeps the same connection. A second lease would be another connection, outside a
  // transaction already open on the first.
  if (c.pinned) return c;
  return std::visit(
      [&](const auto& pool) -> core::Result<Conn> {
        OD_ASSIGN(auto lease, pool->acquire());
        Conn out = c;
        out.pinned = std::make_shared<Pinned>(std::move(lease));
        return out;
      },
      c.pool);
}

std::function<void()> stopper(const Conn& c) {
  // Read without the mutex, because the statement to be stopped holds it until it ends.
  return c.pinned ? c.pinned->stop : nullptr;
}

core::Result<QueryResult> query_read_only(const Conn& c, const std::string& sql,
                                          std::chrono::milliseconds limit,
                                          const std::function<core::Status()>& go_on) {
  // The checks that need only the text come first, so a refused statement never takes a connection
  // from the pool.
  if (c.mysql() && writes_server_file(sql)) return core::err(kServerFile);
  PgCalls calls;
  if (!c.mysql()) {
    OD_ASSIGN(calls, pg_read_calls(sql));
  }
  OD_ASSIGN(Conn p, pin(c));
  // PostgreSQL reads the number as milliseconds, so a limit of 30 seconds is sent as 30000. A
  // limit of 0 would switch the timeout off.
  const std::string time_limit = fmt::format("SET LOCAL statement_timeout = {}", limit.count());
  if (!c.mysql()) {
    // The calls are checked in a transaction of their own, rolled back before
    // the read: resolving them files a temporary view.
    OD_TRY(exec(p, "BEGIN"));
    auto limited = exec(p, time_limit);
    // Each step runs only if the one before succeeded, and the first error is kept as the answer.
    core::Status checked =
        limited ? pg_check_calls(p, calls) : core::Status(std::move(limited).take_error());
    if (checked) checked = pg_check_resolved(p, calls);
    // The rollback comes before the error is returned, or a refused call would leave the
    // transaction open on a connection that goes back to the pool. If the rollback itself fails,
    // the connection is discarded.
    if (!exec(p, "ROLLBACK")) discard(p);
    OD_TRY(checked);
  }
  OD_TRY(exec(p, "START TRANSACTION READ ONLY"));
  core::Status ready;
  if (!c.mysql()) {
    // SET LOCAL ended with the first transaction, so the limit is set again for this one.
    auto limited = exec(p, time_limit);
    if (!limited) ready = std::move(limited).take_error();
  }
  // Asked last, just before the statement is sent, so a refusal given while the checks were
  // running still counts.
  if (ready) ready = go_on();
  // Runs on p, not c: through c the pool could lend another connection, where the read-only
  // transaction is not open.
  core::Result<QueryResult> out =
      ready ? run_query(p, sql) : core::Result<QueryResult>(std::move(ready).take_error());
  // Runs after a success as well. The rows are already held in out, so ending the transaction
  // loses nothing, and a failed rollback does not change the answer.
  if (!exec(p, "ROLLBACK")) discard(p);
  return out;
}

core::Result<QueryResult> db_query(DbState& st, const std::string& id, const std::string& sql) {
  OD_ASSIGN(Conn c, get_conn(st, id));
  return run_query(c, sql);
}

core::Result<std::string> db_query_text(DbState& st, const std::string& id,
                                        const std::string& sql) {
  OD_ASSIGN(Conn c, get_conn(st, id));
  // Shares run_cleaned with db_query, so both clean the statement and choose its path in the same
  // way and differ only in how the rows are read.
  OD_ASSIGN(QueryText out, run_cleaned<QueryText>(c, sql, [&](const std::string& text) {
              return run_select_text(c, text);
            }));
  return to_json_text(out);
}

core::Result<QueryResult> run_query(const Conn& c, const std::string& sql) {
  return run_cleaned<QueryResult>(
      c, sql, [&](const std::string& text) -> core::Result<QueryResult> {
        OD_ASSIGN(Rows rows, run_select(c, text));
        std::optional<std::string> note;
        // The note is made from the number of rows kept, before the rows are moved into the
        // result. A complete result has no note.
        if (rows.cut) note = cut_note(rows.rows.size());
        return QueryResult{std::move(rows.columns), std::move(rows.rows), std::nullopt,
                           std::nullopt, std::move(note)};
      });
}

core::Result<std::vector<TableInfo>> db_tables(DbState& st, const std::string& id) {
  OD_ASSIGN(Conn c, get_conn(st, id));
  return list_tables(c);
}

core::Result<std::vector<TableInfo>> list_tables(const Conn& c) {
  // MySQL lists only the database the session is connected to, PostgreSQL every schema but the
  // system ones. The BASE TABLE condition leaves out views in both.
  const char* sql =
      c.mysql() ? "SELECT table_schema, table_name FROM information_schema.tables WHERE "
                  "table_schema = DATABASE() AND table_type='BASE TABLE' ORDER BY table_name"
                : "SELECT table_schema, table_name FROM information_schema.tables WHERE "
                  "table_schema NOT IN ('pg_catalog','information_schema') AND "
                  "table_type='BASE TABLE' ORDER BY table_schema, table_name";
  OD_ASSIGN(Cells rows, fetch_cells(c, sql));
  return table_infos(rows);
}

core::Result<std::vector<ColumnInfo>> db_columns(DbState& st, const std::string& id,
                                                 const std::string& schema,
                                                 const std::string& table) {
  OD_ASSIGN(Conn c, get_conn(st, id));
  return list_columns(c, schema, table);
}

core::Result<std::vector<ColumnInfo>> list_columns(const Conn& c, const std::string& schema,
                                                   const std::string& table) {
  // The key flag arrives as 1 or 0 from MySQL and as a boolean from PostgreSQL, which is why
  // column_infos is told the engine. For a column outside the key the subquery finds no row, and
  // COALESCE turns that null into false.
  const char* sql =
      c.mysql()
          ? "SELECT column_name, data_type, is_nullable, column_default, "
            "IF(column_key='PRI',1,0) AS is_pk FROM information_schema.columns WHERE "
            "table_schema=? AND table_name=? ORDER BY ordinal_position"
          : "SELECT c.column_name, c.data_type, c.is_nullable, c.column_default, COALESCE((SELECT "
            "true FROM information_schema.table_constraints tc JOIN "
            "information_schema.key_column_usage kcu ON tc.constraint_name=kcu.constraint_name "
            "AND tc.table_schema=kcu.table_schema WHERE tc.constraint_type='PRIMARY KEY' AND "
            "tc.table_schema=c.table_schema AND tc.table_name=c.table_name AND "
            "kcu.column_name=c.column_name), false) AS is_pk FROM information_schema.columns c "
            "WHERE c.table_schema=$1 AND c.table_name=$2 ORDER BY c.ordinal_position";
  OD_ASSIGN(Cells rows, fetch_cells(c, sql, {schema, table}));
  return column_infos(rows, c.mysql());
}

core::Result<std::vector<std::string>> row_order(const Conn& c, const std::string& schema,
                                                 const std::string& table) {
  // Gives one row per key column, the primary key first, then unique keys by name, with columns in
  // key order. The join includes the table name because MySQL calls every primary key PRIMARY.
  // Nullability is read too, since a unique column may hold NULL in several rows and then does not
  // tell them apart.
  std::string sql = fmt::format(
      "SELECT tc.constraint_name, k.column_name, col.is_nullable FROM "
      "information_schema.table_constraints tc JOIN information_schema.key_column_usage k ON "
      "k.constraint_schema=tc.constraint_schema AND k.constraint_name=tc.constraint_name AND "
      "k.table_schema=tc.table_schema AND k.table_name=tc.table_name JOIN "
      "information_schema.columns col ON col.table_schema=k.table_schema AND "
      "col.table_name=k.table_name AND col.column_name=k.column_name WHERE tc.table_schema={} AND "
      "tc.table_name={} AND tc.constraint_type IN ('PRIMARY KEY','UNIQUE') ORDER BY CASE "
      "tc.constraint_type WHEN 'PRIMARY KEY' THEN 0 ELSE 1 END, tc.constraint_name, "
      "k.ordinal_position",
      c.mysql() ? "?" : "$1", c.mysql() ? "?" : "$2");
  OD_ASSIGN(Cells rows, fetch_cells(c, sql, {schema, table}));
  return row_order_key(rows);
}

}  // namespace db
