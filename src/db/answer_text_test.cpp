// The db_query and db_table_rows answers are JSON text written straight from
// the driver's cells; against the loopback servers, that text must be the one
// that dumping the value reading of the same statement gives.

#include <gtest/gtest.h>

#include <future>

#include "db/test_env.h"
#include "lib/router/json_text.h"

namespace db {
namespace {

using core::Json;

// One server kind under test. The prefix selects the test server and names the session, and the
// engine string is the dbType given to db_connect. The setup statements run in order before the
// queries.
struct Engine {
  const char* prefix;
  const char* engine;
  std::vector<std::string> setup;  // creates t_cells
  // Each query runs twice, once per reading, so a statement that changes data must give the same
  // count both times. On MariaDB, i + 1 changes the non-null row at each run, so the two counts
  // agree whether matched or changed rows are counted.
  std::vector<std::string> queries;
};

// The cells sit where two JSON writers could part ways: control characters, quotes and emoji,
// nulls, NaN and -Infinity, negative zero, and integers at the 64-bit edge. 18446744073709551615
// is the largest unsigned value and 18446744073709551616 is one past it. The queries add a
// repeated column name, which a JSON object can hold only once, and a result with no rows.
const Engine kEngines[] = {
    {"PG",
     "postgresql",
     {"CREATE TABLE t_cells (i2 int2, i4 int4, i8 int8, n numeric, n2 numeric(10,2), f4 float4, "
      "f8 float8, b bool, t text, vc varchar(10), by bytea, d date, ts timestamp(3), tstz "
      "timestamptz, tm time, iv interval, u uuid, j json, jb jsonb, arr int[], bits bit(3), pt "
      "point, \"na\"\"me ✓\" int)",
      "INSERT INTO t_cells VALUES (-32768, 2147483647, -9223372036854775808, 1.50, 12.5, 0.1, "
      "1e308, true, E'q\"b\\\\s/n\\nr\\rt\\tb\\bf\\f\\x01\\x1f\\x7f ✓ 😀', 'héllo', '\\xff61', "
      "'2024-02-29', '2024-01-02 03:04:05.12', '2024-01-02 03:04:05+03', '13:45:00.123456', "
      "'1 day 02:00', 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', '{\"k\": [1, 2], \"s\": "
      "\"\\u00e9\"}', '{\"a\": 1}', '{1,2,NULL}', B'101', point(1,2), 7)",
      "INSERT INTO t_cells (i2) VALUES (NULL)",
      "INSERT INTO t_cells (i8, n, f4, f8, t) VALUES (0, "
      "123456789012345678901234567890.123, 'NaN', '-Infinity', '')",
      "INSERT INTO t_cells (n, f8, j) VALUES (0.0000001, -0, '-0')",
      "INSERT INTO t_cells (n, f8, j) VALUES (18446744073709551616, 1e20, '1.50')",
      "INSERT INTO t_cells (n, f8, j) VALUES (-1, 2.5e-7, '\"\\u00e9 \\/\"')"},
     {"SELECT * FROM t_cells", "SELECT 1 AS a, 2 AS a, 'x' AS b", "SELECT '{}'::json AS e",
      "SELECT 1 AS a WHERE false", "SELECT 18446744073709551615 AS u, -0.0::float8 AS z",
      " UPDATE t_cells SET vc = vc;"}},
    {"MYSQL",
     "mariadb",
     {"CREATE TABLE t_cells (i INT, bi BIGINT, b BOOLEAN, ti_u TINYINT UNSIGNED, i_u INT UNSIGNED, "
      "bu BIGINT UNSIGNED, d1 DECIMAL(10,2), d2 DECIMAL(10,7), dbl DOUBLE, f FLOAT, bit1 BIT(1), "
      "dt3 DATETIME(3), dt6 DATETIME(6), ts TIMESTAMP NULL, y YEAR, j JSON, st SET('a','b'), en "
      "ENUM('x','y'), g GEOMETRY, dz DATE, tm TIME, tn TIME, vc VARCHAR(40), tx TEXT, vb "
      "VARBINARY(10), bl BLOB, `na\"me ✓` INT)",
      "INSERT INTO t_cells VALUES (5, -9223372036854775808, 1, 200, 1000, 18446744073709551615, "
      "12.5, 0.0000001, 2.5, 0.1, 1, '2024-01-02 03:04:05.120', '2024-01-02 03:04:05.123456', "
      "'2024-01-02 03:04:05', 2024, '{\"k\": [1, 2]}', 'a,b', 'y', ST_GeomFromText('POINT(1 1)'), "
      "'2024-02-29', '-01:00:00', '25:00:00', 'héllo ✓ 😀', 'q\"b\\\\s\\n\\r\\t\\b\\Z', x'ff61', "
      "x'00', 7)",
      "INSERT INTO t_cells (i) VALUES (NULL)",
      "INSERT INTO t_cells (dbl, d1, bl, vc) VALUES (-0e0, 0, x'ff', '')",
      "INSERT INTO t_cells (dbl, d1, vb) VALUES (1e20, -0.5, x'c3a9')"},
     {"SELECT * FROM t_cells", "SELECT 1 AS a, 2 AS a, 'x' AS b", "SELECT 1 AS a WHERE false",
      "SELECT 0.1e0 AS d, 1e-7 AS e, 123456789.125e0 AS f", " UPDATE t_cells SET i = i + 1;"}},
};

// Gives two routes to the same answer: answer_text goes through the command table, value_text
// calls db_query directly and dumps its value. Both use the session that open has connected, so
// open must succeed first.
class AnswerText : public testing::CommandTest {
 protected:
  // The answer of a command as the host receives it: the JSON text.
  std::string answer_text(const std::string& name, Json args) {
    // The router answers through a callback, so the promise turns the call into a wait. The locals
    // that the callback refers to live until get returns the answer.
    std::promise<core::Result<Json>> answer;
    auto got = answer.get_future();
    lib::command_router().invoke({name, std::move(args)}, app,
                                 [&](core::Result<Json> r) { answer.set_value(std::move(r)); });
    auto r = got.get();
    // Errors become text as well, so a failure on one side only shows up as a mismatch that
    // carries its message.
    if (!r) return "ERR " + r.error();
    // A command that answers with an ordinary JSON value yields a string that no dump can equal,
    // so the comparison also checks that the answer came as text.
    const auto* text = lib::json_text_of(*r);
    return text ? std::string(text->begin(), text->end()) : "not a JSON text: " + core::dump(*r);
  }
  std::string value_text(const std::string& sql, std::optional<int64_t> total = std::nullopt) {
    auto value = db_query(app.state<DbState>(), session, sql);
    if (!value) return "ERR " + value.error();
    // db_query leaves the total empty. A caller that compares with db_table_rows passes the
    // table's row count here, so that the dump has the same member.
    value->total = total;
    return core::dump(to_json(std::move(*value)));
  }
  bool open(const Engine& e) {
    auto s = testing::server(e.prefix, e.engine);
    // Without a server for this prefix the engine is skipped. A server that is there but refuses
    // the connection is recorded as a test failure instead.
    if (!s) return false;
    srv = *s;
    session = std::string("text-") + e.prefix;
    auto r = call("db_connect", {{"sessionId", session},
                                 {"dbType", e.engine},
                                 {"host", srv.host},
                                 {"port", srv.port},
                                 {"database", srv.db},
                                 {"username", srv.user},
                                 {"password", srv.password}});
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok();
  }
};

TEST_F(AnswerText, IsTheDumpOfTheValueReadingForEveryCellType) {
  for (const auto& e : kEngines) {
    SCOPED_TRACE(e.engine);
    if (!open(e)) continue;
    // A table left by a run that stopped early would make CREATE TABLE fail.
    run("DROP TABLE IF EXISTS t_cells");
    for (const auto& sql : e.setup) run(sql);
    for (const auto& sql : e.queries)
      EXPECT_EQ(answer_text("db_query", {{"sessionId", session}, {"sql", sql}}), value_text(sql))
          << sql;
    run("DROP TABLE t_cells");
    (void)call("db_close", {{"sessionId", session}});
  }
}

TEST_F(AnswerText, IsTheDumpOfTheValueReadingForTheBenchmarkTable) {
  for (const auto& e : kEngines) {
    SCOPED_TRACE(e.engine);
    if (!open(e)) continue;
    bool mysql = std::string(e.engine) == "mariadb";
    run("DROP TABLE IF EXISTS bench_rows");
    run(testing::bench_table_sql(mysql, 3000));
    std::string all = "SELECT * FROM bench_rows";
    std::string text = answer_text("db_query", {{"sessionId", session}, {"sql", all}});
    EXPECT_EQ(text, value_text(all));
    // Two equal texts could both be cut at the same bound or both be the same error, so the row
    // count is checked on its own.
    EXPECT_EQ(Json::parse(text)["rows"].size(), 3000u);
    // The quoting follows what qualified builds in the command: backticks around the database name
    // on MariaDB, double quotes around public on PostgreSQL.
    std::string table = mysql ? "`" + srv.db + "`.`bench_rows`" : "\"public\".\"bench_rows\"";
    // The page holds the 5 rows after the first 10, while the expected total is 3000, because the
    // command counts the whole table and not the page.
    EXPECT_EQ(answer_text("db_table_rows", {{"sessionId", session},
                                            {"schema", mysql ? srv.db : "public"},
                                            {"table", "bench_rows"},
                                            {"limit", 5},
                                            {"offset", 10}}),
              value_text("SELECT * FROM " + table + " LIMIT 5 OFFSET 10", 3000));
    run("DROP TABLE bench_rows");
    (void)call("db_close", {{"sessionId", session}});
  }
}

}  // namespace
}  // namespace db
