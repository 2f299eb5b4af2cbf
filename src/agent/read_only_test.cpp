// Query jobs without the write permission against the loopback SQL servers:
// statements that get past the text check but write fail and change nothing.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "agent/standin_fixture.h"
#include "db/test_env.h"

namespace agent {
namespace {

struct Engine {
  const char* prefix;
  const char* engine;
  const char* setup;  // {t} and {f} stand for the table and function names
  std::vector<const char*> writes;
};

const Engine kEngines[] = {
    {"PG",
     "postgresql",
     "DROP TABLE IF EXISTS {t}; CREATE TABLE {t} (id int PRIMARY KEY);"
     "INSERT INTO {t} VALUES (1), (2), (3);"
     "CREATE OR REPLACE FUNCTION {f}() RETURNS int LANGUAGE plpgsql AS "
     "$$ BEGIN DELETE FROM {t}; RETURN 1; END $$",
     {"EXPLAIN ANALYZE DELETE FROM {t}", "WITH d AS (DELETE FROM {t} RETURNING id) SELECT * FROM d",
      "SELECT * INTO {t}_copy FROM {t}", "SELECT {f}()",
      // Turning the transaction read-write from inside it.
      "SELECT set_config('transaction_read_only', 'off', false)"}},
    {"MYSQL",
     "mariadb",
     "DROP TABLE IF EXISTS {t}; CREATE TABLE {t} (id INT PRIMARY KEY);"
     "INSERT INTO {t} VALUES (1), (2), (3); DROP FUNCTION IF EXISTS {f};"
     "CREATE FUNCTION {f}() RETURNS INT MODIFIES SQL DATA BEGIN DELETE FROM {t}; RETURN 1; END",
     {"SELECT {f}()"}},
};

std::string fill(std::string sql, const std::string& t) {
  for (auto [key, value] : {std::pair{"{t}", t}, std::pair{"{f}", t + "_wipe"}})
    for (size_t at; (at = sql.find(key)) != std::string::npos;) sql.replace(at, 3, value);
  return sql;
}

class ReadOnly : public AgentStandin {
 protected:
  void TearDown() override { drop(); }
  void drop() {
    if (!admin_open) return;
    (void)db::exec_script(*db::get_conn(admin, "admin"),
                          fill("DROP TABLE {t}; DROP FUNCTION IF EXISTS {f}", table));
    db::db_close(admin, "admin");
    admin_open = false;
  }
  // Opens a direct session to the engine's server, fills the table and files the
  // job connection 30 on the stand-in; false when the server is not configured.
  bool prepare(const Engine& e) {
    auto s = db::testing::server(e.prefix, e.engine);
    if (!s) return false;
    table = "ro_" + std::to_string(::getpid());
    EXPECT_TRUE(db::testing::connect(admin, "admin", *s).ok());
    admin_open = true;
    auto made = db::exec_script(*db::get_conn(admin, "admin"), fill(e.setup, table));
    EXPECT_TRUE(made.ok()) << made.error();
    set_conn(30, {{"body",
                   {{"dbType", e.engine},
                    {"host", s->host},
                    {"port", s->port},
                    {"database", s->db},
                    {"username", s->user},
                    {"password", s->password}}}});
    return true;
  }
  std::vector<int64_t> ids() {
    auto rows = db::fetch_cells(*db::get_conn(admin, "admin"),
                                fill("SELECT id FROM {t} ORDER BY id", table));
    std::vector<int64_t> out;
    for (const auto& r : rows ? *rows : db::Cells{}) out.push_back(r[0].get<int64_t>());
    return out;
  }
  // The job's result, or its error text.
  Json query(const std::string& sql, bool write = false, int timeout_s = 60) {
    static int n = 0;
    std::string id = token + "-" + std::to_string(++n);
    Json args = {{"query", fill(sql, table)}};
    if (write) args["write"] = true;
    Json ev = run_job({{"jobId", id},
                       {"kind", "db_query"},
                       {"connectionId", 30},
                       {"args", args},
                       {"timeoutSeconds", timeout_s}});
    EXPECT_FALSE(has_session("agent-" + id));
    return ev["status"] == "done" ? last_result()["result"] : Json(ev["error"]);
  }

  db::DbState admin;
  bool admin_open = false;
  std::string table;
};

TEST_F(ReadOnly, WritingStatementsFailAndChangeNothing) {
  for (const auto& e : kEngines) {
    SCOPED_TRACE(e.engine);
    if (!prepare(e)) continue;
    for (const char* sql : e.writes) {
      Json r = query(sql);
      EXPECT_TRUE(r.is_string()) << sql << " answered " << r;
      EXPECT_EQ(ids(), (std::vector<int64_t>{1, 2, 3})) << sql;
    }
    Json r = query("SELECT count(*) AS n FROM {t}");
    EXPECT_EQ(r["rows"], Json::parse("[[3]]")) << r;
    r = query("WITH a AS (SELECT id FROM {t}) SELECT max(id) AS m FROM a");
    EXPECT_EQ(r["rows"], Json::parse("[[3]]")) << r;
    r = query("SELECT 'x INTO OUTFILE y' AS s");
    EXPECT_EQ(r["rows"], Json::parse(R"([["x INTO OUTFILE y"]])")) << r;
    EXPECT_TRUE(query("EXPLAIN SELECT * FROM {t}").contains("affected"));
    // An approved write job still writes.
    EXPECT_EQ(query("DELETE FROM {t} WHERE id = 3", true)["affected"], 1);
    EXPECT_EQ(ids(), (std::vector<int64_t>{1, 2}));
    drop();
  }
}

TEST_F(ReadOnly, ServerFileWritesAreRefusedOnMysql) {
  if (!prepare(kEngines[1])) GTEST_SKIP() << "MYSQL_TEST_* not set";
  std::string file = "/tmp/omnidesk-ro-" + std::to_string(::getpid());
  for (const char* into : {" INTO OUTFILE '", " INTO DUMPFILE '", " /*!INTO OUTFILE '"}) {
    std::string tail = into[1] == '/' ? "' */" : "'";
    std::string sql = std::string("SELECT id FROM {t} LIMIT 1") + into + file + tail;
    EXPECT_EQ(query(sql), db::kServerFile) << sql;
    EXPECT_FALSE(std::filesystem::exists(file)) << sql;
  }
}

// On a superuser role, which may call them, the functions whose effects outlast
// the rolled-back transaction are refused before anything reaches the server.
TEST_F(ReadOnly, CallsWithLastingEffectsAreRefusedOnPostgres) {
  Engine su = kEngines[0];
  su.prefix = "PGSU";
  if (!prepare(su)) GTEST_SKIP() << "PGSU_TEST_* not set";
  auto admin_cells = [&](const std::string& sql) {
    auto rows = db::fetch_cells(*db::get_conn(admin, "admin"), sql);
    EXPECT_TRUE(rows.ok()) << sql;
    return rows.ok() && !rows->empty() ? (*rows)[0][0] : Json(nullptr);
  };
  Json object = admin_cells("SELECT lo_from_bytea(0, 'secret')::bigint");
  std::string file = "/tmp/omnidesk-ro-lo-" + std::to_string(::getpid());
  db::DbState other;
  ASSERT_TRUE(
      db::testing::connect(other, "other", *db::testing::server("PGSU", "postgresql")).ok());
  Json other_pid =
      db::fetch_cells(*db::get_conn(other, "other"), "SELECT pg_backend_pid()").value()[0][0];
  struct Case {
    std::string sql, name;
  } cases[] = {
      {"SELECT pg_create_physical_replication_slot('ro_slot', true)",
       "pg_create_physical_replication_slot"},
      {"SELECT * FROM PG_CATALOG.pg_create_logical_replication_slot('ro_slot', 'test_decoding')",
       "pg_create_logical_replication_slot"},
      {"SELECT lo_export(" + object.dump() + ", '" + file + "')", "lo_export"},
      {"SELECT lo_import('/etc/hostname')", "lo_import"},
      {"SELECT pg_terminate_backend(" + other_pid.dump() + ")", "pg_terminate_backend"},
      {"SELECT pg_cancel_backend(" + other_pid.dump() + ")", "pg_cancel_backend"},
      {"SELECT pg_create_restore_point('ro')", "pg_create_restore_point"},
      {"select Pg_Switch_Wal()", "pg_switch_wal"},
      {"SELECT pg_stat_reset()", "pg_stat_reset"},
      {"SELECT \"pg_reload_conf\"()", "pg_reload_conf"},
      {"SELECT query_to_xml('SELECT pg_reload_conf()', true, true, '')", "query_to_xml"},
      {"WITH a AS (SELECT 1) SELECT dblink_connect('x') FROM a", "dblink_connect"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(query(c.sql), fmt::format(db::kOutsideEffect, c.name)) << c.sql;
  EXPECT_EQ(admin_cells("SELECT count(*) FROM pg_replication_slots"), 0);
  EXPECT_EQ(admin_cells("SELECT count(*) FROM pg_largeobject_metadata"), 1);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(db::fetch_cells(*db::get_conn(other, "other"), "SELECT 1").ok());
  db::db_close(other, "other");
  admin_cells("SELECT lo_unlink(" + object.dump() + ")");

  Json r =
      query("SELECT now() <= now() AS ok, current_setting('statement_timeout') AS t", false, 7);
  EXPECT_EQ(r["rows"], Json::parse(R"([[true, "7s"]])")) << r;
  r = query("WITH n AS (SELECT count(*) AS c FROM {t}) SELECT c FROM n");
  EXPECT_EQ(r["rows"], Json::parse("[[3]]")) << r;
}

}  // namespace
}  // namespace agent
