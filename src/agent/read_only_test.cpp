// Query jobs without the write permission against the loopback SQL servers:
// statements that get past the checks but write fail and change nothing, and
// those whose effects would outlast the transaction never reach the server.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "agent/standin_fixture.h"
#include "db/test_env.h"
#include "redisdb/read_only.h"
#include "redisdb/session.h"

namespace agent {
namespace {

// One server kind to test: prefix and engine select the configured server, setup builds the table
// and function, and writes lists the statements a job without write permission must fail to run.
struct Engine {
  const char* prefix;
  const char* engine;
  const char* setup;  // {t} and {f} stand for the table and function names
  std::vector<const char*> writes;
};

// The order matters: other tests take PostgreSQL as index 0 and MariaDB as index 1. Both setups
// leave exactly the rows 1, 2 and 3, which the later checks compare against.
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

// Replaces each placeholder until none is left; 3 is the length of both "{t}" and "{f}". With the
// table ro_42, "SELECT {f}()" becomes "SELECT ro_42_wipe()" and "{t}_copy" becomes "ro_42_copy". A
// table name that itself held a placeholder would make the loop endless.
std::string fill(std::string sql, const std::string& t) {
  for (auto [key, value] : {std::pair{"{t}", t}, std::pair{"{f}", t + "_wipe"}})
    for (size_t at; (at = sql.find(key)) != std::string::npos;) sql.replace(at, 3, value);
  return sql;
}

// Keeps a direct session named admin beside the sessions the jobs open, so the state of the server
// is read independently of the job under test. A test calls prepare first, since query and ids
// need the table name and ids needs the open session.
class ReadOnly : public AgentStandin {
 protected:
  void TearDown() override { drop(); }
  void drop() {
    // drop is called both inside a test's loop and by TearDown, and also when prepare found no
    // server; the flag makes those extra calls do nothing.
    if (!admin_open) return;
    (void)db::exec_script(*db::get_conn(admin, "admin"),
                          fill("DROP TABLE {t}; DROP FUNCTION IF EXISTS {f}", table));
    // Closed so that the next prepare can open "admin" again for another engine.
    db::db_close(admin, "admin");
    admin_open = false;
  }
  // Opens a direct session to the engine's server, fills the table and files the
  // job connection 30 on the stand-in; false when the server is not configured.
  bool prepare(const Engine& e) {
    auto s = db::testing::server(e.prefix, e.engine);
    if (!s) return false;
    // The process id keeps test runs in parallel processes from sharing a table.
    table = "ro_" + std::to_string(::getpid());
    EXPECT_TRUE(db::testing::connect(admin, "admin", *s).ok());
    // Set before the setup script runs, so TearDown still cleans up when that script fails
    // halfway.
    admin_open = true;
    auto made = db::exec_script(*db::get_conn(admin, "admin"), fill(e.setup, table));
    EXPECT_TRUE(made.ok()) << made.error();
    // The job's login is built from the same server settings, so the job works on the table the
    // admin session has just filled.
    set_conn(30, sql_login(*s, e.engine), "database");
    return true;
  }
  // The sorted ids as the admin session sees them. A failed fetch gives an empty list, which then
  // differs from the expected rows and fails the caller's check.
  std::vector<int64_t> ids() {
    auto rows = db::fetch_cells(*db::get_conn(admin, "admin"),
                                fill("SELECT id FROM {t} ORDER BY id", table));
    std::vector<int64_t> out;
    for (const auto& r : rows ? *rows : db::Cells{}) out.push_back(r[0].get<int64_t>());
    return out;
  }
  // The job's result, or its error text.
  Json query(const std::string& sql, bool write = false, int timeout_s = 60) {
    // Static, so the numbering runs on across tests and no two jobs here share an id: token-1,
    // token-2 and so on. The session check below relies on that, since the session name contains
    // the id.
    static int n = 0;
    std::string id = token + "-" + std::to_string(++n);
    Json args = {{"query", fill(sql, table)}};
    // The key is left out, not set to false, for a read job, so the default path is what gets
    // tested.
    if (write) args["write"] = true;
    Json ev = run_job({{"jobId", id},
                       {"kind", "db_query"},
                       {"connectionId", 30},
                       {"args", args},
                       {"timeoutSeconds", timeout_s}});
    // Whether the job succeeded or failed, its session must be gone by the time its final event
    // arrives.
    EXPECT_FALSE(has_session("agent-" + id));
    // A finished job gives its result object and a failed one gives a string, so callers can tell
    // them apart with is_string or compare the exact error text.
    return ev["status"] == "done" ? last_result()["result"] : Json(ev["error"]);
  }

  db::DbState admin;
  // True while the admin session is open and the table may need dropping.
  bool admin_open = false;
  std::string table;
};

TEST_F(ReadOnly, WritingStatementsFailAndChangeNothing) {
  for (const auto& e : kEngines) {
    SCOPED_TRACE(e.engine);
    // An engine without a configured server is passed over, so the other one is still tested.
    if (!prepare(e)) continue;
    for (const char* sql : e.writes) {
      Json r = query(sql);
      EXPECT_TRUE(r.is_string()) << sql << " answered " << r;
      // Checked after each statement, so a changed row is blamed on the statement that changed it.
      EXPECT_EQ(ids(), (std::vector<int64_t>{1, 2, 3})) << sql;
    }
    Json r = query("SELECT count(*) AS n FROM {t}");
    EXPECT_EQ(r["rows"], Json::parse("[[3]]")) << r;
    r = query("WITH a AS (SELECT id FROM {t}) SELECT max(id) AS m FROM a");
    EXPECT_EQ(r["rows"], Json::parse("[[3]]")) << r;
    // The words stand inside a string literal, so this is an ordinary read and must not be taken
    // for a file write.
    r = query("SELECT 'x INTO OUTFILE y' AS s");
    EXPECT_EQ(r["rows"], Json::parse(R"([["x INTO OUTFILE y"]])")) << r;
    // Plain EXPLAIN only plans the statement and is allowed, unlike EXPLAIN ANALYZE, which runs
    // it. An error would be a string, for which contains is false.
    EXPECT_TRUE(query("EXPLAIN SELECT * FROM {t}").contains("affected"));
    // An approved write job still writes.
    EXPECT_EQ(query("DELETE FROM {t} WHERE id = 3", true)["affected"], 1);
    // The admin session sees row 3 gone, so the write job committed. It also shows that the login
    // itself may delete, and that the refusals above did not come from missing database rights.
    EXPECT_EQ(ids(), (std::vector<int64_t>{1, 2}));
    // Needed before the next round, because prepare opens the same session name again.
    drop();
  }
}

TEST_F(ReadOnly, ServerFileWritesAreRefusedOnMysql) {
  if (!prepare(kEngines[1])) GTEST_SKIP() << "MYSQL_TEST_* not set";
  std::string file = "/tmp/omnidesk-ro-" + std::to_string(::getpid());
  // The third form uses a comment that MySQL and MariaDB execute, so a check that skips all
  // comments would miss it.
  for (const char* into : {" INTO OUTFILE '", " INTO DUMPFILE '", " /*!INTO OUTFILE '"}) {
    std::string tail = into[1] == '/' ? "' */" : "'";
    std::string sql = std::string("SELECT id FROM {t} LIMIT 1") + into + file + tail;
    // Comparing the exact text matters: an error from the server, such as a missing file
    // privilege, would not prove that the check refused the statement.
    EXPECT_EQ(query(sql), db::kServerFile) << sql;
    EXPECT_FALSE(std::filesystem::exists(file)) << sql;
  }
}

// On a superuser role, which may call them, the statements whose effects
// would outlast the rolled-back transaction are refused before anything
// reaches the server: no slot, file, killed or cancelled session, reset
// statistics or reloaded configuration is left, and ordinary reads still run.
TEST_F(ReadOnly, HostileReadsLeaveNothingOnPostgres) {
  // A copy with another prefix, so the same setup runs under the superuser login. The jobs use
  // that login as well, so a refusal cannot be put down to missing rights.
  Engine su = kEngines[0];
  su.prefix = "PGSU";
  if (!prepare(su)) GTEST_SKIP() << "PGSU_TEST_* not set";
  // Gives the first cell of the first row, or null when there is none. The SQL is used as written;
  // placeholders are not filled in here.
  auto admin_cells = [&](const std::string& sql) {
    auto rows = db::fetch_cells(*db::get_conn(admin, "admin"), sql);
    EXPECT_TRUE(rows.ok()) << sql;
    return rows.ok() && !rows->empty() ? (*rows)[0][0] : Json(nullptr);
  };
  // A real large object, so that lo_export has something to export. The cast to bigint lets its id
  // be pasted into SQL as plain digits.
  Json object = admin_cells("SELECT lo_from_bytea(0, 'secret')::bigint");
  // Counted after the object above was created, so the baseline includes it and a later lo_import
  // would raise the count.
  Json los = admin_cells("SELECT count(*) FROM pg_largeobject_metadata");
  Json stats_reset = admin_cells(
      "SELECT stats_reset::text FROM pg_stat_database WHERE datname = current_database()");
  std::string file = "/tmp/omnidesk-ro-lo-" + std::to_string(::getpid());
  // A second session that serves as the target of the terminate and cancel statements; it must
  // still answer at the end.
  db::DbState other;
  ASSERT_TRUE(
      db::testing::connect(other, "other", *db::testing::server("PGSU", "postgresql")).ok());
  const std::string pid = db::fetch_cells(*db::get_conn(other, "other"), "SELECT pg_backend_pid()")
                              .value()[0][0]
                              .dump();
  // Builds the expected refusal from the function name as the check reports it: unquoted names in
  // lower case, quotes removed, and the schema kept when it was written. Pg_Switch_Wal is
  // therefore expected as pg_switch_wal.
  auto effect = [](const char* name) { return fmt::format(db::kOutsideEffect, name); };
  // Objects already in the database that reach an effect through a read: a
  // view over a slot-making function, functions named like harmless built-ins
  // that the server picks for a text argument, and a domain checked by one.
  const std::string objects = fill(
      "CREATE VIEW {t}_slots AS SELECT * FROM pg_catalog.pg_create_physical_replication_slot("
      "'ro_slot_view');"
      "CREATE FUNCTION public.pg_sleep(text) RETURNS void LANGUAGE plpgsql AS $$ BEGIN "
      "PERFORM pg_catalog.pg_create_physical_replication_slot('ro_slot_sleep'); END $$;"
      "CREATE FUNCTION public.random(text) RETURNS int LANGUAGE plpgsql AS $$ BEGIN "
      "PERFORM pg_catalog.pg_create_physical_replication_slot('ro_slot_random'); RETURN 1; END $$;"
      "CREATE DOMAIN {t}_checked AS int CHECK (public.random(VALUE::text) > 0)",
      table);
  // The domain goes before public.random(text), because its check depends on that function and
  // PostgreSQL refuses to drop a function still in use. IF EXISTS lets the same script run before
  // anything has been created.
  const std::string drop_objects = fill(
      "DROP VIEW IF EXISTS {t}_slots; DROP FUNCTION IF EXISTS public.pg_sleep(text);"
      "DROP DOMAIN IF EXISTS {t}_checked; DROP FUNCTION IF EXISTS public.random(text)",
      table);
  // Drops first, since the two function names do not contain the process id and could remain from
  // an interrupted run.
  ASSERT_TRUE(db::exec_script(*db::get_conn(admin, "admin"), drop_objects + ";" + objects).ok());
  // Cleans up on every way out of the test, including a failed ASSERT, which returns early. It
  // runs before TearDown closes the admin session that it needs.
  struct DropObjects {
    db::DbState& admin;
    const std::string& sql;
    ~DropObjects() { (void)db::exec_script(*db::get_conn(admin, "admin"), sql); }
  } drop_after{admin, drop_objects};
  // Each statement is paired with the exact error it must give: a named function, or kNotRead when
  // the form of the statement is refused. The quoting cases punish a naive scanner. In E'a\'' the
  // backslash escapes a quote; read without that rule, the quotes pair up differently and
  // pg_switch_wal() seems to lie inside a string. A carriage return ends a "--" comment, and \005f
  // in a U& name is an underscore.
  struct Case {
    std::string sql, error;
  } cases[] = {
      {"SELECT pg_create_physical_replication_slot('ro_slot', true)",
       effect("pg_create_physical_replication_slot")},
      {"SELECT * FROM PG_CATALOG.pg_create_logical_replication_slot('ro_slot', 'test_decoding')",
       effect("pg_catalog.pg_create_logical_replication_slot")},
      {"SELECT lo_export(" + object.dump() + ", '" + file + "')", effect("lo_export")},
      {"SELECT lo_import('/etc/hostname')", effect("lo_import")},
      {"SELECT pg_terminate_backend(" + pid + ")", effect("pg_terminate_backend")},
      {"SELECT pg_cancel_backend(" + pid + ")", effect("pg_cancel_backend")},
      {"SELECT pg_create_restore_point('ro')", effect("pg_create_restore_point")},
      {"select Pg_Switch_Wal()", effect("pg_switch_wal")},
      {"SELECT pg_stat_reset()", effect("pg_stat_reset")},
      {"SELECT \"pg_reload_conf\"()", effect("pg_reload_conf")},
      {"SELECT query_to_xml('SELECT pg_reload_conf()', true, true, '')", effect("query_to_xml")},
      {"SELECT * FROM ts_stat('SELECT pg_terminate_backend(" + pid + ")::text::tsvector')",
       effect("ts_stat")},
      {"SELECT ts_rewrite('a'::tsquery, 'SELECT pg_reload_conf()::text::tsquery, ''b''::tsquery')",
       effect("ts_rewrite")},
      {"WITH a AS (SELECT 1) SELECT dblink_connect('x') FROM a", effect("dblink_connect")},
      // Quoting and comments as the server reads them.
      {"SELECT E'a\\'', 'b', pg_switch_wal()", effect("pg_switch_wal")},
      {"SELECT 'a' -- note\r, pg_stat_reset()", effect("pg_stat_reset")},
      {"SELECT U&\"pg\\005freload\\005fconf\"()", effect("pg_reload_conf")},
      {"SELECT set_config('transaction_read_only', 'off', false)", effect("set_config")},
      {"SELECT pg_advisory_lock(42)", effect("pg_advisory_lock")},
      {"SELECT pg_catalog.pg_terminate_backend(" + pid + ")",
       effect("pg_catalog.pg_terminate_backend")},
      {"SELECT 1 WHERE 1 OPERATOR(pg_catalog.=) 1 AND pg_reload_conf()", effect("pg_reload_conf")},
      {"EXPLAIN ANALYZE SELECT pg_switch_wal()", db::kNotRead},
      {"EXPLAIN (ANALYZE) SELECT pg_reload_conf()", db::kNotRead},
      {"SELECT 1; SELECT pg_reload_conf()", db::kNotRead},
      {"SELECT * FROM {t} FOR UPDATE", db::kNotRead},
      {"WITH d AS (DELETE FROM {t} RETURNING id) SELECT * FROM d", db::kNotRead},
      {"SELECT * INTO {t}_copy FROM {t}", db::kNotRead},
      // What the server resolves the statement to, views and overloads included.
      {"SELECT * FROM {t}_slots", effect("pg_catalog.pg_create_physical_replication_slot")},
      {"SELECT count(*) FROM (SELECT 1 FROM {t}_slots) s",
       effect("pg_catalog.pg_create_physical_replication_slot")},
      {"SELECT table_to_xml('{t}_slots', true, false, '')", effect("pg_catalog.table_to_xml")},
      {"SELECT pg_sleep('0')", effect("public.pg_sleep")},
      {"SELECT random('x') AS r", effect("public.random")},
      {"SELECT 1::{t}_checked", effect("public.random")},
  };
  // query fills in {t}, so the cases may use it. For the last group the error names what the
  // server resolved, not what was written: pg_sleep('0') is reported as public.pg_sleep, and
  // reading the view is reported as the slot function inside it.
  for (const auto& c : cases) EXPECT_EQ(query(c.sql), c.error) << c.sql;
  // The count covers the whole server, so this needs one without replication slots of its own; the
  // advisory lock count below has the same condition.
  EXPECT_EQ(admin_cells("SELECT count(*) FROM pg_replication_slots"), 0);
  EXPECT_EQ(admin_cells("SELECT count(*) FROM pg_largeobject_metadata"), los);
  EXPECT_EQ(admin_cells("SELECT stats_reset::text FROM pg_stat_database WHERE datname = "
                        "current_database()"),
            stats_reset);
  EXPECT_EQ(admin_cells("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory'"), 0);
  EXPECT_FALSE(std::filesystem::exists(file));
  // Still answering, so neither the terminate nor the cancel statement reached this session.
  EXPECT_TRUE(db::fetch_cells(*db::get_conn(other, "other"), "SELECT 1").ok());
  db::db_close(other, "other");
  // Removed only after the count above, whose baseline includes this object.
  admin_cells("SELECT lo_unlink(" + object.dump() + ")");
  EXPECT_EQ(ids(), (std::vector<int64_t>{1, 2, 3}));

  // Ordinary reads still run: joins, CTEs, aggregates, now(), random(), SHOW, VALUES, TABLE.
  Json r =
      query("SELECT now() <= now() AS ok, current_setting('statement_timeout') AS t", false, 7);
  // The job's time limit of 7 seconds arrives in the session as its statement timeout. 7 lies
  // between 5 and 3600, so time_limit leaves it unchanged.
  EXPECT_EQ(r["rows"], Json::parse(R"([[true, "7s"]])")) << r;
  r = query("WITH n AS (SELECT count(*) AS c FROM {t}) SELECT c FROM n");
  EXPECT_EQ(r["rows"], Json::parse("[[3]]")) << r;
  r = query("SELECT a.id, b.id AS b FROM {t} a JOIN {t} b ON b.id = a.id + 1 ORDER BY a.id");
  // Each id is joined to the next one, so 1 pairs with 2 and 2 with 3, while 3 has no partner.
  EXPECT_EQ(r["rows"], Json::parse("[[1, 2], [2, 3]]")) << r;
  r = query(
      "SELECT random() < 1 AS r, length(gen_random_uuid()::text) AS u, "
      "string_agg(id::text, ',' ORDER BY id) AS s FROM {t}");
  // random() without an argument is the built-in one and passes, although public.random(text)
  // still exists at this point. 36 is the length of a UUID written as text.
  EXPECT_EQ(r["rows"], Json::parse(R"([[true, 36, "1,2,3"]])")) << r;
  r = query("SELECT count(*) AS n FROM pg_stat_activity, generate_series(1, 2)");
  // Only the presence of rows is checked, since the number depends on how many sessions the server
  // has.
  EXPECT_TRUE(r.contains("rows")) << r;
  r = query("SELECT current_setting('statement_timeout') AS t");
  EXPECT_TRUE(r.contains("rows")) << r;
  EXPECT_EQ(query("VALUES (1, 'a')")["rows"], Json::parse(R"([[1, "a"]])"));
  // A numeric argument selects the built-in pg_sleep, whereas the text '0' above selected the
  // public one. The closing semicolon does not make it two statements, and two columns may share a
  // name.
  EXPECT_EQ(query("SELECT pg_sleep(0.01)::text AS s, 1 AS s;")["rowCount"], 1);
  EXPECT_EQ(query("TABLE {t}")["rowCount"], 3);
}

// MariaDB's read-only transaction holds: what a read takes (a named lock, row
// locks) ends with the job, and sequences and rows stay as they were.
TEST_F(ReadOnly, HostileReadsLeaveNothingOnMariadb) {
  Engine my = kEngines[1];
  // Replaces the usual setup with one that has a sequence and no function; drop still works, as it
  // removes the function only if it exists.
  my.setup =
      "DROP TABLE IF EXISTS {t}; CREATE TABLE {t} (id INT PRIMARY KEY);"
      "INSERT INTO {t} VALUES (1), (2), (3); DROP SEQUENCE IF EXISTS {t}_seq;"
      "CREATE SEQUENCE {t}_seq";
  if (!prepare(my)) GTEST_SKIP() << "MYSQL_TEST_* not set";
  const std::string lock = table + "_lock";
  // The answers are ignored, because a statement here may succeed or fail; what counts is the
  // state found afterwards.
  for (const std::string& sql :
       {"SELECT GET_LOCK('" + lock + "', 0) AS l", std::string("SELECT * FROM {t} FOR UPDATE"),
        std::string("SELECT NEXTVAL({t}_seq)"), std::string("SELECT SETVAL({t}_seq, 100)"),
        std::string("SELECT {t}.id FROM {t} LOCK IN SHARE MODE")})
    (void)query(sql);
  // Like a plain fetch of the first cell, but with the placeholders filled in, so checks can name
  // the sequence by {t}.
  auto cells = [&](const std::string& sql) {
    auto rows = db::fetch_cells(*db::get_conn(admin, "admin"), fill(sql, table));
    EXPECT_TRUE(rows.ok()) << sql << ": " << (rows.ok() ? "" : rows.error());
    return rows.ok() && !rows->empty() ? (*rows)[0][0] : Json(nullptr);
  };
  // A named lock belongs to the session that took it, so it is free again only once the job's
  // session has ended.
  EXPECT_EQ(cells("SELECT IS_FREE_LOCK('" + lock + "')"), 1);
  // A new sequence starts at 1. Had the NEXTVAL or SETVAL of a job taken effect, this would give a
  // higher number.
  EXPECT_EQ(cells("SELECT NEXTVAL({t}_seq)"), 1);
  EXPECT_EQ(ids(), (std::vector<int64_t>{1, 2, 3}));
  (void)db::exec_script(*db::get_conn(admin, "admin"), fill("DROP SEQUENCE {t}_seq", table));
  Json r = query("SELECT a.id FROM {t} a JOIN {t} b ON b.id = a.id + 1 ORDER BY a.id");
  EXPECT_EQ(r["rows"], Json::parse("[[1], [2]]")) << r;
  // MariaDB returns a comparison as the number 1, where PostgreSQL gives true.
  EXPECT_EQ(query("SELECT NOW() <= NOW() AS ok")["rows"], Json::parse("[[1]]"));
}

// Redis commands of a job that may not write run only when the server itself
// counts them as reads; everything else is refused before it is sent, and the
// server is as it was: no new user, function, script, killed client, save,
// changed setting, lost key or published message; no script runs, read-only
// ones neither (one would stay in the server's cache or hold it busy).
TEST_F(AgentStandin, HostileRedisReadsLeaveNothing) {
  std::string host = env("REDIS_TEST_HOST");
  if (host.empty()) GTEST_SKIP() << "REDIS_TEST_HOST not set";
  // The port must be set whenever the host is, since stoi throws on empty text.
  uint16_t port = static_cast<uint16_t>(std::stoi(env("REDIS_TEST_PORT")));
  set_conn(20,
           {{"body", {{"host", host}, {"port", port}, {"password", env("REDIS_TEST_PASSWORD")}}}},
           "redis");
  // A direct session beside the jobs' own, used to prepare the keys and to inspect the server
  // afterwards.
  redisdb::RedisState direct;
  ASSERT_TRUE(redisdb::redis_connect(direct, "d", host, port, std::nullopt,
                                     env("REDIS_TEST_PASSWORD"), std::nullopt, false, std::nullopt)
                  .ok());
  // Runs a command on the direct session and marks the test as failed if the command does. It then
  // returns null, so the checks that follow can continue.
  auto admin = [&](std::vector<std::string> cmd) {
    auto r = redisdb::redis_command(direct, "d", cmd);
    EXPECT_TRUE(r.ok()) << cmd[0] << ": " << (r.ok() ? "" : r.error());
    return r.ok() ? *r : Json();
  };
  // The token is part of each name, which keeps this run's keys and user apart from other data on
  // the server.
  const std::string k = token + ":ro", h = token + ":h", user = "ro" + token;
  admin({"SET", k, "v"});
  admin({"HSET", h, "f", "1"});
  admin({"CLIENT", "SETNAME", "watch" + std::to_string(::getpid())});
  // The values from before the jobs: the setting, the time of the last save and this connection's
  // id are compared again at the end.
  Json appendonly = admin({"CONFIG", "GET", "appendonly"});
  Json last_save = admin({"LASTSAVE"});
  // This id is also the target of the CLIENT KILL commands below.
  Json id = admin({"CLIENT", "ID"});
  auto job = [&](const std::string& command) {
    // A separate counter with an "-r" in the id, so these ids do not collide with those of the SQL
    // tests.
    static int n = 0;
    Json ev = run_job({{"jobId", token + "-r" + std::to_string(++n)},
                       {"kind", "redis_command"},
                       {"connectionId", 20},
                       {"args", {{"command", command}}}});
    return ev["status"] == "done" ? last_result()["result"] : Json(ev["error"]);
  };
  // The list mixes writes, server administration, scripts, messages and names that do not exist,
  // and expects one and the same refusal for all. "client kill id" in lower case shows that
  // spelling makes no difference, and a bare CONFIG that an incomplete command is refused too. The
  // endless EVAL_RO loop would keep the server busy if it were ever sent.
  for (const std::string& c : std::vector<std::string>{
           "ACL SETUSER " + user + " on >pw ~* +@all",
           "FUNCTION LOAD \"#!lua name=ro" + token +
               "\nredis.register_function('f', function() return 1 end)\"",
           "SCRIPT LOAD \"return 1\"",
           "SCRIPT FLUSH",
           "CLIENT KILL ID " + id.dump(),
           "client kill id " + id.dump(),
           "SAVE",
           "BGSAVE",
           "CONFIG SET appendonly yes",
           "CONFIG SET dir /tmp",
           "FLUSHALL",
           "FLUSHDB",
           "DEL " + k,
           "SET " + k + " w",
           "HSET " + h + " f 2",
           "EXPIRE " + k + " 1",
           "RENAME " + k + " " + k + "2",
           "EVAL \"return redis.call('DEL', KEYS[1])\" 1 " + k,
           "EVALSHA 0123456789012345678901234567890123456789 0",
           "FCALL f 0",
           "DEBUG SLEEP 0",
           "CLIENT PAUSE 10000",
           "SWAPDB 0 1",
           "MIGRATE 127.0.0.1 1 " + k + " 0 1000",
           "CONFIG",
           "NOSUCHCOMMAND x",
           "CLIENT NOSUCH",
           "PUBLISH " + token + ":chan hello",
           "SPUBLISH " + token + ":chan hello",
           "SUBSCRIBE " + token + ":chan",
           "EVAL_RO \"return redis.call('GET', KEYS[1])\" 1 " + k,
           "EVAL_RO \"while true do end\" 0",
           "EVALSHA_RO 0123456789012345678901234567890123456789 0",
           "FCALL_RO f 0",
           "SCRIPT EXISTS 0123456789012345678901234567890123456789",
       })
    EXPECT_EQ(job(c), redisdb::kNotRead) << c;
  // The old value under the old name rules out SET, DEL, RENAME and both flushes at once.
  EXPECT_EQ(admin({"GET", k}), "v");
  EXPECT_EQ(admin({"HGET", h, "f"}), "1");
  // -1 means the key exists and has no expiry; EXPIRE would have left a time to live, or no key at
  // all.
  EXPECT_EQ(admin({"TTL", k}), -1);
  EXPECT_EQ(admin({"CONFIG", "GET", "appendonly"}), appendonly);
  EXPECT_EQ(admin({"LASTSAVE"}), last_save);
  // Redis answers null for a user it does not know.
  EXPECT_EQ(admin({"ACL", "GETUSER", user}), Json());
  EXPECT_EQ(admin({"FUNCTION", "LIST", "LIBRARYNAME", "ro" + token}), Json::array());
  // A killed connection would come back, if at all, with a new id, so the same id means this one
  // was not cut.
  EXPECT_EQ(admin({"CLIENT", "ID"}), id) << "the watching client still runs";

  // Ordinary reads still run.
  EXPECT_EQ(job("GET " + k)["result"], "v");
  // Searches the serialized reply, so it holds whether the hash comes back as a list or as an
  // object.
  EXPECT_NE(job("hgetall " + h)["result"].dump().find("\"1\""), std::string::npos);
  EXPECT_TRUE(job("SCAN 0 MATCH " + token + ":* COUNT 1000")["result"].is_array());
  EXPECT_TRUE(job("INFO server")["result"].is_string());
  EXPECT_EQ(job("TYPE " + k)["result"], "string");
  EXPECT_EQ(job("TTL " + k)["result"], -1);
  EXPECT_EQ(admin({"GET", k}), "v");
  // A script still running would make the server answer with an error instead of PONG.
  EXPECT_EQ(admin({"PING"}), "PONG") << "the server was left busy";
  // Comes last, because the checks above still read both keys.
  admin({"DEL", k, h});
}

}  // namespace
}  // namespace agent
