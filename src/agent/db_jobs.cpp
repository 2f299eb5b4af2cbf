#include "agent/db_jobs.h"

#include <algorithm>

#include "core/text.h"
#include "db/db.h"

namespace agent {
namespace {

const char* kReadOnly = "Okuma işi yazma sorgusu içeriyor; onaylı yazma işi gerekiyor";

bool reads_only(const std::string& sql) {
  std::string low = core::ascii_lower(core::trim_start(sql));
  for (std::string_view p : {"select", "with", "show", "describe", "explain", "table", "values"})
    if (low.compare(0, p.size(), p) == 0) return true;
  return false;
}

core::Result<core::Json> query(db::DbState& st, const std::string& id, const core::Json& args) {
  auto q = arg_s(args, "query");
  if (!q) return core::err("query yok");
  auto w = args.is_object() ? args.find("write") : args.end();
  bool write = args.is_object() && w != args.end() && w->is_boolean() && w->get<bool>();
  if (!write && !reads_only(*q)) return core::err(kReadOnly);
  auto n = arg_n(args, "maxRows");
  size_t limit = n ? static_cast<size_t>(std::clamp<int64_t>(*n, 1, 5000)) : 200;
  OD_ASSIGN(auto res, db::db_query(st, id, *q));
  core::Json rows = core::Json::array();
  for (size_t i = 0; i < res.rows.size() && i < limit; ++i) {
    core::Json row = core::Json::array();
    for (const auto& c : res.columns) {
      auto it = res.rows[i].is_object() ? res.rows[i].find(c) : res.rows[i].end();
      row.push_back(res.rows[i].is_object() && it != res.rows[i].end() ? *it : core::Json(nullptr));
    }
    rows.push_back(std::move(row));
  }
  core::Json out = {{"columns", res.columns},
                    {"rows", std::move(rows)},
                    {"rowCount", res.rows.size()},
                    {"truncated", res.rows.size() > limit}};
  if (res.affected) out["affected"] = *res.affected;
  return out;
}

}  // namespace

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
                                bool& filed) {
  OD_ASSIGN(auto engine, engine_of(conn));
  std::string database = conn.s("database").value_or("");
  std::string id = "agent-" + job.jobId;
  auto& st = app.state<db::DbState>();
  auto host = conn.s("host");
  if (!host) return core::err("host yok");
  auto p = conn.n("port");
  uint16_t port = p ? static_cast<uint16_t>(*p) : engine == "mysql" ? 3306 : 5432;
  OD_TRY(db::db_connect(st, id, engine, *host, port, database, conn.s("username").value_or(""),
                        conn.s("password")));
  filed = true;
  if (job.kind == "db_query") return query(st, id, job.args);
  if (job.kind == "db_tables") {
    OD_ASSIGN(auto tables, db::db_tables(st, id));
    core::Json list = core::Json::array();
    for (const auto& t : tables)
      list.push_back({{"schema", t.schema}, {"name", t.name}, {"type", "table"}});
    return core::Json{{"tables", std::move(list)}};
  }
  if (job.kind == "db_columns") {
    auto table = arg_s(job.args, "table");
    if (!table) return core::err("table yok");
    auto schema = arg_s(job.args, "schema");
    if (!schema || schema->empty()) schema = engine == "mysql" ? database : "public";
    OD_ASSIGN(auto cols, db::db_columns(st, id, *schema, *table));
    core::Json list = core::Json::array();
    for (const auto& c : cols)
      list.push_back(
          {{"name", c.name},
           {"type", c.data_type},
           {"nullable", c.nullable},
           {"default", c.default_value ? core::Json(*c.default_value) : core::Json(nullptr)}});
    return core::Json{{"columns", std::move(list)}};
  }
  return core::errf("Bilinmeyen iş: {}", job.kind);
}

}  // namespace agent
