// The db_ commands and cell readings against the loopback MariaDB server.

#include <cstdio>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "db/test_env.h"

namespace db {
namespace {

using core::Json;

// Runs the db_ commands against a live MariaDB server and compares their answers with literal JSON
// or with what the server's own command line client prints. Before each test the fixture opens
// session "my"; without a configured server the test is skipped, and a failed connect stops it
// before its body. Tests build tables with `run`, act on them with `call`, and read the effect
// back with another query. They share one server database, so each table is dropped before it is
// created. Session settings and connection ids carry over from one statement to the next within a
// test.
class MyCommands : public testing::CommandTest {
 protected:
  void SetUp() override {
    session = "my";
    auto s = testing::server("MYSQL", "mariadb");
    if (!s) GTEST_SKIP() << "MYSQL_TEST_* not set";
    srv = *s;
    Json args = {{"sessionId", "my"},       {"dbType", "mariadb"}, {"host", srv.host},
                 {"port", srv.port},        {"database", srv.db},  {"username", srv.user},
                 {"password", srv.password}};
    auto r = call("db_connect", args);
    ASSERT_TRUE(r.ok()) << r.error();
  }
};

TEST_F(MyCommands, LargeResultsAreCutAtTheirBoundWithANote) {
  // The sequence table supplies `n` rows without any table being filled: for n = 3 and width = 5
  // the statement is SELECT repeat('x', 5) AS v FROM seq_1_to_3.
  check_result_bounds([](int n, int width) {
    return fmt::format("SELECT repeat('x', {}) AS v FROM seq_1_to_{}", width, n);
  });
}

TEST_F(MyCommands, SessionSettings) {
  // `||` joins strings only while the session's SQL mode has PIPES_AS_CONCAT; otherwise it is a
  // logical OR and `c` would come back as a number instead of "ab".
  Json r = run("SELECT 'a' || 'b' AS c, @@session.time_zone AS tz, @@character_set_client AS cs");
  EXPECT_EQ(r["rows"][0], Json::parse(R"({"c":"ab","tz":"+00:00","cs":"utf8mb4"})"));
}

// Checks the JSON form of one value per column type. Values that a double could alter, such as
// decimals, come as text, while integers stay numbers over the full signed and unsigned 64-bit
// range.
TEST_F(MyCommands, CellsOfEveryType) {
  run("DROP TABLE IF EXISTS t_edit1");
  run("CREATE TABLE t_edit1 (i INT, bi BIGINT, b BOOLEAN, ti_u TINYINT UNSIGNED, i_u INT UNSIGNED,"
      " bu BIGINT UNSIGNED, d1 DECIMAL(10,2), d2 DECIMAL(10,7), d3 DECIMAL(10,2), dbl DOUBLE, f "
      "FLOAT,"
      " bit1 BIT(1), dt3 DATETIME(3), dt6 DATETIME(6), dt DATETIME, ts TIMESTAMP NULL, y YEAR,"
      " j JSON, st SET('a','b'), en ENUM('x','y'), g GEOMETRY, dz DATE, tm TIME, tn TIME,"
      " vc VARCHAR(10), tx TEXT, vb VARBINARY(10), bl BLOB, n INT)");
  // The values sit at the edges of their types: the lowest BIGINT, the highest unsigned BIGINT, a
  // TIME past 24 hours and one below zero, a byte string that is not UTF-8 and a blob holding a
  // single zero byte.
  run("INSERT INTO t_edit1 VALUES (5, -9223372036854775808, 1, 200, 1000, 18446744073709551615, "
      "12.5,"
      " 0.0000001, 0, 2.5, 0.1, 1, '2024-01-02 03:04:05.120', '2024-01-02 03:04:05.123456',"
      " '2024-01-02 03:04:05', '2024-01-02 03:04:05', 2024, '{\"k\": [1, 2]}', 'a,b', 'y',"
      " ST_GeomFromText('POINT(1 1)'), '2024-02-29', '-01:00:00', '25:00:00', 'héllo', 'text',"
      " x'ff61', x'00', NULL)");
  Json r = run("SELECT * FROM t_edit1");
  // Several cells differ from what was inserted. 12.5 gains the scale of its column and reads
  // "12.50", yet a zero in the same kind of column reads "0" and 0.0000001 reads "1E-7". The FLOAT
  // 0.1 shows the digits of its nearest single precision value, BOOLEAN is a small integer and
  // reads 1 while BIT(1) reads true, the geometry reads null, and the invalid byte ff becomes
  // U+FFFD.
  Json want = Json::parse(R"({"i":5,"bi":-9223372036854775808,"b":1,"ti_u":200,"i_u":1000,
    "bu":18446744073709551615,"d1":"12.50","d2":"1E-7","d3":"0","dbl":2.5,"f":0.10000000149011612,
    "bit1":true,"dt3":"2024-01-02 03:04:05.120","dt6":"2024-01-02 03:04:05.123456",
    "dt":"2024-01-02 03:04:05","ts":"2024-01-02 03:04:05","y":2024,"j":"{\"k\": [1, 2]}","st":"a,b",
    "en":"y","g":null,"dz":"2024-02-29","tm":"-01:00:00","tn":"25:00:00","vc":"héllo","tx":"text",
    "vb":"\ufffda","bl":"\u0000","n":null})");
  ASSERT_EQ(r["rows"].size(), 1u);
  for (const auto& [k, v] : want.items()) EXPECT_EQ(r["rows"][0][k], v) << k;
  // The loop visits only the names in `want`, so a column the answer had in addition would go
  // unnoticed without this count.
  EXPECT_EQ(r["columns"].size(), want.size());
  // With a repeated name the column list keeps both entries, but a row is an object and holds one
  // value per name, the last: 1 and 2 under `a` leave {"a":2}.
  Json dup = run("SELECT 1 AS a, 2 AS a");
  EXPECT_EQ(core::dump(dup["columns"]), R"(["a","a"])");
  EXPECT_EQ(core::dump(dup["rows"]), R"([{"a":2}])");
  // A result without rows reports no column names, even though the table has columns.
  EXPECT_EQ(run("SELECT * FROM t_edit1 WHERE false")["columns"], Json::array());
}

// What the `mariadb` client prints for `sql` on the test database, tabs between cells.
std::string mariadb_client(const testing::Server& s, const std::string& sql) {
  // -N leaves out the header line and -B separates cells with tabs, which gives one plain line per
  // row. The password travels in the environment, so the client does not prompt for it. `sql`
  // stands between double quotes in a shell command and must hold no double quote, dollar sign or
  // backtick.
  std::string cmd = fmt::format("MYSQL_PWD='{}' mariadb -N -B -h {} -P {} -u {} {} -e \"{}\"",
                                s.password, s.host, s.port, s.user, s.db, sql);
  std::string out;
  // If the client cannot be started the result is an empty string, which then fails the caller's
  // comparison.
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// Times beyond a day or below zero, BIT values and zero dates read as the server
// holds them, and neither an edit of another column nor writing them back as
// read changes them.
TEST_F(MyCommands, TimeBitAndZeroDatesAsTheServerHoldsThem) {
  run("DROP TABLE IF EXISTS t_edit5");
  // The two BIT(16) columns hold 1 and 256, which are each other's value with the two bytes
  // swapped, so a wrong byte order shows. BIT(64) with every bit set exceeds a signed 64-bit
  // integer.
  run("CREATE TABLE t_edit5 (id INT PRIMARY KEY, tneg TIME, tmax TIME, tmin TIME(6), b1 BIT(1), "
      "b16a BIT(16), b16b BIT(16), b64 BIT(64), dz DATE, dtz DATETIME, v TEXT)");
  run("INSERT INTO t_edit5 VALUES (1, '-01:00:00', '838:59:59', '-838:59:58.5', b'1', 1, 256, "
      "18446744073709551615, '0000-00-00', '0000-00-00 00:00:00', 'a')");
  // The client's line up to the last cell. `v` is left off so that each check can append the value
  // it expects there and still compare the remaining columns byte for byte.
  const std::string held =
      "-01:00:00\t838:59:59\t-838:59:58.500000\t1\t1\t256\t18446744073709551615\t0000-00-00\t"
      "0000-00-00 00:00:00\t";
  // Adding 0 turns a BIT value into a number; selected plainly, the client would print its raw
  // bytes.
  const std::string check =
      "SELECT tneg, tmax, tmin, b1+0, b16a+0, b16b+0, b64+0, dz, dtz, v FROM t_edit5";
  ASSERT_EQ(mariadb_client(srv, check), held + "a\n");
  Json row = run("SELECT * FROM t_edit5")["rows"][0];
  // The TIME(6) cell reads with three fraction digits where the client prints six, .500 against
  // .500000; both are half a second. The wider BIT columns read as numbers, unlike BIT(1).
  Json want = Json::parse(R"({"id":1,"tneg":"-01:00:00","tmax":"838:59:59","tmin":"-838:59:58.500",
    "b1":true,"b16a":1,"b16b":256,"b64":18446744073709551615,"dz":"0000-00-00",
    "dtz":"0000-00-00 00:00:00","v":"a"})");
  EXPECT_EQ(row, want);
  // A table page has to give the same cells as the free SELECT, since its rows are what an edit
  // sends back.
  Json page = *call("db_table_rows", {{"sessionId", "my"},
                                      {"schema", srv.db},
                                      {"table", "t_edit5"},
                                      {"limit", 10},
                                      {"offset", 0}});
  EXPECT_EQ(page["rows"][0], want);
  Json key = {{"id", 1}};
  // Updates the row with id 1 through db_update. It checks only that the command succeeds; the
  // client's reading afterwards tells what the other columns hold.
  auto edit = [&](Json values) {
    auto r = call("db_update", {{"sessionId", "my"},
                                {"schema", srv.db},
                                {"table", "t_edit5"},
                                {"pk", key},
                                {"values", std::move(values)}});
    EXPECT_TRUE(r.ok()) << r.error();
  };
  // Changes `v` alone, so any difference in `held` would come from columns the edit did not name.
  edit({{"v", "b"}});
  EXPECT_EQ(mariadb_client(srv, check), held + "b\n");
  Json back = want;
  // The key goes in `pk`, so it is taken out of the values. `v` gets a new text to prove that the
  // update took effect, while the other cells are written back exactly as they were read.
  back.erase("id");
  back["v"] = "c";
  edit(back);
  EXPECT_EQ(mariadb_client(srv, check), held + "c\n");
}

// Follows one row through insert, page, update and delete, using an unsigned auto-increment key
// that the server assigns.
TEST_F(MyCommands, EditingRowFiveOfAnUnsignedKeyChangesRowFive) {
  run("DROP TABLE IF EXISTS t_edit2");
  run("CREATE TABLE t_edit2 (id INT UNSIGNED AUTO_INCREMENT PRIMARY KEY, v VARCHAR(40))");
  for (int i = 1; i <= 6; ++i) {
    // The text has a backslash directly before a quote. Doubling the quote alone would not do
    // under the default SQL mode: the backslash would escape the first quote and the second would
    // end the literal.
    auto r = call("db_insert", {{"sessionId", "my"},
                                {"schema", srv.db},
                                {"table", "t_edit2"},
                                {"values", {{"v", "it\\'s O'Reilly " + std::to_string(i)}}}});
    ASSERT_TRUE(r.ok()) << r.error();
  }
  // Skipping four of six rows puts id 5 first on the page. `total` counts the whole table, hence 6
  // and not the page's 2.
  auto page = call(
      "db_table_rows",
      {{"sessionId", "my"}, {"schema", srv.db}, {"table", "t_edit2"}, {"limit", 2}, {"offset", 4}});
  ASSERT_TRUE(page.ok()) << page.error();
  EXPECT_EQ((*page)["total"], 6);
  Json row5 = (*page)["rows"][0];
  EXPECT_EQ(row5["id"], 5);
  EXPECT_EQ(row5["v"], "it\\'s O'Reilly 5");
  // The key is taken from the row the page returned, so the way an unsigned key is read must also
  // work as a condition.
  auto upd = call("db_update", {{"sessionId", "my"},
                                {"schema", srv.db},
                                {"table", "t_edit2"},
                                {"pk", {{"id", row5["id"]}}},
                                {"values", {{"v", "five"}}}});
  ASSERT_TRUE(upd.ok()) << upd.error();
  EXPECT_EQ(*upd, 1);
  EXPECT_EQ(run("SELECT v FROM t_edit2 WHERE id=5")["rows"][0]["v"], "five");
  // The count shows that no other row was changed; the query before it looks at row 5 alone.
  EXPECT_EQ(run("SELECT count(*) AS n FROM t_edit2 WHERE v='five'")["rows"][0]["n"], 1);
  EXPECT_EQ(
      *call("db_delete",
            {{"sessionId", "my"}, {"schema", srv.db}, {"table", "t_edit2"}, {"pk", {{"id", 5}}}}),
      1);
  EXPECT_EQ(run("SELECT count(*) AS n FROM t_edit2")["rows"][0]["n"], 5);
}

// MyISAM keeps rows in the order they went in, whatever the key.
TEST_F(MyCommands, PagesFollowTheKeyNotTheStorageOrder) {
  // `want` lists the `v` labels in the order the pages must give them. In the second case the key
  // names its columns in the reverse of the table's order: sorting by the number first gives 1a,
  // 1b, 2a, while sorting by table order would give 1a, 2a, 1b.
  struct Case {
    const char* columns;
    const char* rows;
    std::vector<std::string> want;
  } cases[] = {
      {"id INT PRIMARY KEY, v TEXT", "(3,'c'),(1,'a'),(2,'b')", {"a", "b", "c"}},
      {"`G rp` VARCHAR(5), `o``rd` INT, v TEXT, PRIMARY KEY (`o``rd`, `G rp`)",
       "('b',1,'1b'),('a',2,'2a'),('a',1,'1a')",
       {"1a", "1b", "2a"}},
      // No primary key: the unique key without nulls, not the one named before it.
      {"u INT NOT NULL, n INT, v TEXT, UNIQUE KEY a_n (n), UNIQUE KEY b_u (u)",
       "(3,1,'u3'),(1,2,'u1'),(2,NULL,'u2')",
       {"u1", "u2", "u3"}},
      // No key that tells rows apart: the order they went in, each row once.
      {"n INT UNIQUE, v TEXT", "(3,'c'),(1,'a'),(2,'b')", {"c", "a", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns);
    run("DROP TABLE IF EXISTS t_order");
    // InnoDB stores rows by primary key, so there even an unordered page could come out sorted and
    // the check would prove nothing.
    run(std::string("CREATE TABLE t_order (") + c.columns + ") ENGINE=MyISAM");
    run(std::string("INSERT INTO t_order VALUES ") + c.rows);
    EXPECT_EQ(labels_paged(srv.db, "t_order", c.want.size()), c.want);
  }
}

// In this SQL mode a backslash is an ordinary character, so a literal that doubles it would store
// two, and one that relies on it to escape a quote would end early.
TEST_F(MyCommands, LiteralsFollowNoBackslashEscapes) {
  run("DROP TABLE IF EXISTS t_edit3");
  run("CREATE TABLE t_edit3 (id INT PRIMARY KEY, v TEXT)");
  // The mode is appended to the current ones, which leaves the session's other modes in force. It
  // belongs to the connection, so the insert has to run on the same one.
  run("SET sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES')");
  auto r = call("db_insert", {{"sessionId", "my"},
                              {"schema", srv.db},
                              {"table", "t_edit3"},
                              {"values", {{"id", 1}, {"v", "a\\'; DROP TABLE t_edit3; --"}}}});
  ASSERT_TRUE(r.ok()) << r.error();
  // The read answers two things at once: the text is stored character for character, and the table
  // named in it still exists.
  EXPECT_EQ(run("SELECT v FROM t_edit3")["rows"][0]["v"], "a\\'; DROP TABLE t_edit3; --");
}

TEST_F(MyCommands, CatalogueSchemaChangesAndScripts) {
  run("DROP TABLE IF EXISTS t_edit4");
  // Columns may be given as an array of name, type, nullable, default and key flag, or as an
  // object; one list may mix both. A default is SQL text, so a string brings its own quotes.
  Json columns = Json::parse(R"j([["id","int",false,null,true],
    {"name":"n","dataType":"varchar(5)","nullable":true,"isPk":false,"default":"'x'"}])j");
  auto made =
      call("db_create_table",
           {{"sessionId", "my"}, {"schema", srv.db}, {"table", "t_edit4"}, {"columns", columns}});
  ASSERT_TRUE(made.ok()) << made.error();
  auto cols = call("db_columns", {{"sessionId", "my"}, {"schema", srv.db}, {"table", "t_edit4"}});
  ASSERT_TRUE(cols.ok()) << cols.error();
  // The type reads back without its length: varchar(5) is listed as varchar.
  EXPECT_EQ(core::dump(*cols),
            R"([{"name":"id","data_type":"int","nullable":false,"default":null,"is_pk":true},)"
            R"({"name":"n","data_type":"varchar","nullable":true,"default":"'x'","is_pk":false}])");
  auto tables = call("db_tables", {{"sessionId", "my"}});
  ASSERT_TRUE(tables.ok());
  EXPECT_NE(core::dump(*tables).find(R"("name":"t_edit4")"), std::string::npos);
  // The third statement fails, so the fourth does not run. The first one's two rows stay, which
  // leaves the count below at 2.
  auto script =
      call("db_run_script", {{"sessionId", "my"},
                             {"sql",
                              "INSERT INTO t_edit4 VALUES (1,'a'),(2,'b'); SELECT 1; INSERT INTO "
                              "nope VALUES (1); INSERT INTO t_edit4 VALUES (3,'c')"}});
  EXPECT_NE(script.error().find("nope"), std::string::npos) << script.error();
  EXPECT_EQ(run("SELECT count(*) AS n FROM t_edit4")["rows"][0]["n"], 2);
  // The answer is the sum over the statements: two rows updated plus one deleted makes 3.
  EXPECT_EQ(
      *call("db_run_script", {{"sessionId", "my"},
                              {"sql", "UPDATE t_edit4 SET n='z'; DELETE FROM t_edit4 WHERE id=1"}}),
      3);
  // Statements outside a script stay single.
  EXPECT_FALSE(
      call("db_query", {{"sessionId", "my"}, {"sql", "SELECT 1; DROP TABLE t_edit4"}}).ok());
  (void)call("db_drop_schema", {{"sessionId", "my"}, {"name", "od_tmp"}, {"cascade", true}});
  // The drop before this clears what an earlier run may have left, and its result is ignored
  // because there may be nothing to drop. In MariaDB a schema and a database are the same thing,
  // so db_drop_schema removes what db_create_database made.
  ASSERT_TRUE(call("db_create_database", {{"sessionId", "my"}, {"name", "od_tmp"}}).ok());
  EXPECT_TRUE(
      call("db_drop_schema", {{"sessionId", "my"}, {"name", "od_tmp"}, {"cascade", true}}).ok());
  EXPECT_TRUE(
      call("db_drop_table", {{"sessionId", "my"}, {"schema", srv.db}, {"table", "t_edit4"}}).ok());
}

// A fetch that a lost connection ends says why: the statement holds no error
// text then, the connection does.
TEST_F(MyCommands, AFetchEndedByALostConnectionSaysSo) {
  // Asked for before the long query starts, since the kill needs the id of the connection that
  // will run it.
  const Json id = run("SELECT CONNECTION_ID() AS id")["rows"][0]["id"];
  // A second session is needed because the first one's connection is busy with the query.
  Json args = {{"sessionId", "my-killer"}, {"dbType", "mariadb"}, {"host", srv.host},
               {"port", srv.port},         {"database", srv.db},  {"username", srv.user},
               {"password", srv.password}};
  ASSERT_TRUE(call("db_connect", args).ok());
  // Written by the query thread and read here only after join, so it needs no lock.
  core::Result<Json> cut = core::err("not run");
  // A thousand rows go out, then the server sleeps before the next one.
  std::thread query([&] {
    cut =
        call("db_query", {{"sessionId", "my"},
                          {"sql",
                           "SELECT seq, REPEAT('x', 100) AS pad, IF(seq > 1000, SLEEP(20), 0) AS s "
                           "FROM seq_1_to_1002"}});
  });
  // The state in the process list tells when the server has reached the sleeping row; a kill
  // before that could hit the query before its rows were under way.
  const std::string sleeping = fmt::format(
      "SELECT COUNT(*) AS n FROM information_schema.PROCESSLIST WHERE ID = {} AND STATE = 'User "
      "sleep'",
      id.dump());
  bool asleep = false;
  // Up to 200 tries with 50 ms between them wait about ten seconds, well within the 20 second
  // sleep.
  for (int i = 0; i < 200 && !asleep; ++i) {
    auto r = call("db_query", {{"sessionId", "my-killer"}, {"sql", sleeping}});
    asleep = r.ok() && (*r)["rows"][0]["n"] == 1;
    if (!asleep) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // This check and the next do not end the test on failure: returning while the thread is still
  // joinable would terminate the whole program.
  EXPECT_TRUE(asleep);
  EXPECT_TRUE(call("db_query", {{"sessionId", "my-killer"}, {"sql", "KILL " + id.dump()}}).ok());
  query.join();
  (void)call("db_close", {{"sessionId", "my-killer"}});
  ASSERT_FALSE(cut.ok());
  EXPECT_NE(cut.error().find("Lost connection"), std::string::npos) << cut.error();
}

}  // namespace
}  // namespace db
