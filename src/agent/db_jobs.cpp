/*
 * Runs a database job on a session of its own and shapes the answer as JSON. run_db settles the
 * engine and address, opens the session, pins one connection and files a stop hook for it, and
 * run_kind then picks the handler by the job's kind. Cancellation reaches the work in two ways:
 * through the hook on the pinned connection, and through the flag that a read-only query is given
 * to check.
 */
#include "agent/db_jobs.h"

#include <algorithm>
#include <chrono>

#include "core/text.h"
#include "db/db.h"

namespace agent {
namespace {

// Looks only at how the statement starts, ignoring case: "SELECT 1" passes, "update t" and an
// empty text do not. What passes still runs through db::query_read_only.
bool reads_only(const std::string& sql) {
  std::string low = core::ascii_lower(core::trim_start(sql));
  for (std::string_view p : {"select", "with", "show", "describe", "explain", "table", "values"})
    if (low.compare(0, p.size(), p) == 0) return true;
  return false;
}

core::Result<core::Json> query(const db::Conn& c, const core::Json& args, std::chrono::seconds time,
                               const Cancel& cancel) {
  auto q = arg_s(args, "query");
  if (!q) return core::err("query yok");
  bool write = wants_write(args);
  if (!write && !reads_only(*q)) return core::err(db::kNotRead);
  auto n = arg_n(args, "maxRows");
  // Without maxRows 200 rows are returned; 0 or a negative number becomes 1 and 9000 becomes 5000.
  // The clamp comes before the cast, as a negative value would turn into a huge size_t.
  size_t limit = n ? static_cast<size_t>(std::clamp<int64_t>(*n, 1, 5000)) : 200;
  auto go_on = [&]() -> core::Status {
    if (cancel.cancelled()) return core::err(kStopped);
    return {};
  };
  // The write path takes neither the time limit nor go_on, so here only the hook filed by run_db
  // can stop it.
  OD_ASSIGN(auto res, write ? db::run_query(c, *q) : db::query_read_only(c, *q, time, go_on));
  core::Json rows = core::Json::array();
  for (size_t i = 0; i < res.rows.size() && i < limit; ++i) {
    core::Json row = core::Json::array();
    for (const auto& col : res.columns) {
      auto it = res.rows[i].is_object() ? res.rows[i].find(col) : res.rows[i].end();
      // Rows come back as arrays in column order, with null where a row has no such member, so
      // each cell lines up with `columns`.
      row.push_back(res.rows[i].is_object() && it != res.rows[i].end() ? *it : core::Json(nullptr));
    }
    rows.push_back(std::move(row));
  }
  // rowCount counts the rows read, which stop at the session's result bound;
  // a result cut there says so in its note.
  core::Json out = {{"columns", res.columns},
                    {"rows", std::move(rows)},
                    {"rowCount", res.rows.size()},
                    {"truncated", res.rows.size() > limit || res.note.has_value()}};
  if (res.affected) out["affected"] = *res.affected;
  if (res.note) out["note"] = *res.note;
  return out;
}

core::Result<core::Json> tables(const db::Conn& c) {
  OD_ASSIGN(auto tables, db::list_tables(c));
  core::Json list = core::Json::array();
  for (const auto& t : tables)
    list.push_back({{"schema", t.schema}, {"name", t.name}, {"type", "table"}});
  return core::Json{{"tables", std::move(list)}};
}

core::Result<core::Json> columns(const db::Conn& c, const std::string& engine,
                                 const std::string& database, const core::Json& args) {
  auto table = arg_s(args, "table");
  if (!table) return core::err("table yok");
  auto schema = arg_s(args, "schema");
  // An empty schema counts as missing. MySQL has no schema level apart from the database, so the
  // database name stands in; PostgreSQL uses its default, public.
  if (!schema || schema->empty()) schema = engine == "mysql" ? database : "public";
  OD_ASSIGN(auto cols, db::list_columns(c, *schema, *table));
  core::Json list = core::Json::array();
  for (const auto& col : cols)
    list.push_back({{"name", col.name},
                    {"type", col.data_type},
                    {"nullable", col.nullable},
                    {"default", core::opt_json(col.default_value)}});
  return core::Json{{"columns", std::move(list)}};
}

core::Result<core::Json> run_kind(const db::Conn& c, const AgentJob& job, const std::string& engine,
                                  const std::string& database, const Cancel& cancel) {
  if (job.kind == "db_query")
    return query(c, job.args, std::chrono::seconds(time_limit(job)), cancel);
  if (job.kind == "db_tables") return tables(c);
  if (job.kind == "db_columns") return columns(c, engine, database, job.args);
  // Reached by a kind such as db_foo: the dispatcher checks only the db_ prefix, so the session is
  // already open by now.
  return unknown_kind(job.kind);
}

}  // namespace

// The first usable source wins: an integer `type` (1 is MySQL, 2 SQL Server, others PostgreSQL),
// then dbType, then a textual `type` other than "database". The name is then matched by substring,
// so "MariaDB" gives mysql, and an unrecognised name ends as postgresql.
core::Result<std::string> engine_of(const Conn& conn) {
  std::string name = "postgresql";
  if (auto t = conn.n("type")) {
    name = *t == 1 ? "mysql" : *t == 2 ? "sqlserver" : "postgresql";
  } else if (auto d = conn.s("dbType")) {
    name = *d;
  } else if (auto ts = conn.s("type"); ts && *ts != "database") {
    name = *ts;
  }
  std::string low = core::ascii_lower(name);
  auto has = [&](const char* p) { return low.find(p) != std::string::npos; };
  if (has("my") || has("maria")) return std::string("mysql");
  if (has("sql server") || has("sqlserver") || has("mssql"))
    return core::err("SQL Server bu cihazda henüz desteklenmiyor");
  return std::string("postgresql");
}

core::Result<core::Json> run_db(core::AppHandle& app, const AgentJob& job, const Conn& conn,
                                const std::string& id, bool& filed, Cancel& cancel) {
  OD_ASSIGN(auto engine, engine_of(conn));
  std::string database = conn.s("database").value_or("");
  auto& st = app.state<db::DbState>();
  auto host = conn.s("host");
  if (!host) return core::err("host yok");
  auto p = conn.n("port");
  uint16_t port = p ? static_cast<uint16_t>(*p) : engine == "mysql" ? 3306 : 5432;
  // Saves opening a connection for a job whose time ran out while its record was being fetched.
  if (cancel.cancelled()) return core::err(kStopped);
  OD_TRY(db::db_connect(st, id, engine, *host, port, database, conn.s("username").value_or(""),
                        conn.s("password")));
  // Set before the steps that can still fail, so the caller closes the session even when get_conn
  // or pin returns an error.
  filed = true;
  OD_ASSIGN(auto session, db::get_conn(st, id));
  // The pinned handle is dropped on return, before the caller closes the session.
  OD_ASSIGN(auto pinned, db::pin(session));
  cancel.on_cancel(db::stopper(pinned));
  core::Result<core::Json> out = core::err(kStopped);
  // A cancel that came during connecting has made on_cancel run the hook at once, with no
  // statement to stop yet. This second check keeps the work from starting then, and `out` stays
  // kStopped.
  if (!cancel.cancelled()) out = run_kind(pinned, job, engine, database, cancel);
  // Dropped before returning, so a late cancel finds no hook for work that has ended.
  cancel.clear();
  return out;
}

}  // namespace agent
