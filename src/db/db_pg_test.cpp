// The db_ commands against the loopback PostgreSQL server.

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

#include "db/pg_row.h"
#include "db/test_env.h"

namespace db {
namespace {

using core::Json;

// Runs the db_ commands against a live PostgreSQL server, mostly through JSON calls and in places
// through the functions below them. The fixture opens session "pg" before each test, or skips the
// test when no server is configured. The usual path is to create a table, act on it with a
// command, then compare a later query with literal JSON or with the server's own text. Statements
// that follow one another in a session reuse its idle connection, which several tests need for a
// SET to hold. The tests on pooling and closing run statements in parallel and judge them by time.
class PgCommands : public testing::CommandTest {
 protected:
  void SetUp() override {
    session = "pg";
    auto s = testing::server("PG", "postgresql");
    if (!s) GTEST_SKIP() << "PG_TEST_* not set";
    srv = *s;
    ASSERT_TRUE(call("db_connect", connect_args("pg")).ok());
  }
  // Names no database type, and db_connect then takes PostgreSQL. Tests change single fields of
  // the result to get a connect that must fail.
  Json connect_args(const std::string& id) {
    return {{"sessionId", id},    {"host", srv.host},     {"port", srv.port},
            {"database", srv.db}, {"username", srv.user}, {"password", srv.password}};
  }
};

// The refused connects use the id of the session that is already open, so the query near the end
// shows whether that session outlived them.
TEST_F(PgCommands, ConnectRefusalsLeaveTheSessionAlone) {
  Json bad = connect_args("pg");
  bad["dbType"] = "sqlserver";
  EXPECT_EQ(call("db_connect", bad).error(), "SQL Server henüz desteklenmiyor (yakında)");
  bad = connect_args("pg");
  bad["password"] = "wrong";
  auto t0 = core::Clock::now();
  auto r = call("db_connect", bad);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("Bağlantı hatası: ")) << r.error();
  EXPECT_NE(r.error().find("password authentication failed"), std::string::npos) << r.error();
  // A wrong password is reported at once instead of being tried again until the pool's time limit,
  // which takes at least 29 seconds for a refused port.
  EXPECT_LT(core::Clock::now() - t0, std::chrono::seconds(5));
  // A port ends at 65535. The arguments still hold the wrong password, so an answer about `port`
  // shows that the range is checked before any login.
  bad["port"] = 70000;
  EXPECT_NE(call("db_connect", bad).error().find("invalid args `port`"), std::string::npos);
  EXPECT_EQ(run("SELECT 1 AS one")["rows"], Json::parse(R"([{"one":1}])"));
  // Session ids are compared with their case: "PG" is not "pg".
  EXPECT_EQ(call("db_tables", {{"sessionId", "PG"}}).error(), "Veritabanı oturumu bulunamadı");
}

TEST_F(PgCommands, QueryAnswersRowsOrCounts) {
  run("DROP TABLE IF EXISTS public.t_edit1");
  // Spaces around the statement and the semicolons after it are accepted. The numeric 1.5 comes as
  // a JSON number because a double writes it back the same way.
  Json r = run("  select 1 AS a, 'x' AS b, 1.5::numeric AS c, null AS d;; ");
  EXPECT_EQ(
      core::dump(r),
      R"({"columns":["a","b","c","d"],"rows":[{"a":1,"b":"x","c":1.5,"d":null}],"affected":null,"total":null,"note":null})");
  // The connection settings that decide how the server writes values as text, and so what the cell
  // readings rest on.
  EXPECT_EQ(
      run("SELECT current_setting('DateStyle') AS d, current_setting('TimeZone') AS z, "
          "current_setting('extra_float_digits') AS f, current_setting('client_encoding') AS e")
          ["rows"][0],
      Json::parse(R"({"d":"ISO, MDY","z":"UTC","f":"2","e":"UTF8"})"));
  // A repeated name is listed once, matching the single value a row object can hold under it.
  EXPECT_EQ(run("SELECT 1 AS a, 2 AS a")["columns"], Json::parse(R"(["a"])"));
  EXPECT_EQ(run("SELECT 1 WHERE false")["columns"], Json::array());
  run("CREATE TABLE public.t_edit1 (id int PRIMARY KEY, name text)");
  // A statement without rows to show answers with the number of rows it changed.
  EXPECT_EQ(run("INSERT INTO public.t_edit1 VALUES (1,'a'),(2,'b')")["affected"], 2);
  // Two statements in one query are refused; several at once go through db_run_script.
  EXPECT_EQ(call("db_query", {{"sessionId", "pg"}, {"sql", "SELECT 1; SELECT 2"}}).ok(), false);
  EXPECT_EQ(call("db_query", {{"sessionId", "pg"}, {"sql", "select * from nope"}}).error(),
            "relation \"nope\" does not exist");
}

// SHOW and a WITH that changes data cannot stand in a subquery: they run as
// written and show their rows, also inside a transaction; the rows such a
// statement makes past a cut are read, not cancelled, so its change stays.
TEST_F(PgCommands, StatementsASubqueryCannotHoldShowTheirRows) {
  run("DROP TABLE IF EXISTS public.t_show");
  run("CREATE TABLE public.t_show (id int)");
  // Builds a WITH that inserts the numbers 1 to `n` and returns them, so it changes data and has
  // rows to show. Each run adds `n` rows, which the count further down relies on.
  auto insert = [](int n) {
    return fmt::format(
        "WITH n AS (INSERT INTO public.t_show SELECT g FROM generate_series(1, {}) g "
        "RETURNING id) SELECT id FROM n ORDER BY id",
        n);
  };
  EXPECT_EQ(
      core::dump(run(" show extra_float_digits ; ")),
      R"({"columns":["extra_float_digits"],"rows":[{"extra_float_digits":"2"}],"affected":null,"total":null,"note":null})");
  EXPECT_GT(run("SHOW ALL")["rows"].size(), 100u);
  EXPECT_EQ(run(insert(2))["rows"], Json::parse(R"([{"id":1},{"id":2}])"));
  // The message is the one for the SHOW itself, not a syntax error from a query wrapped around it.
  EXPECT_EQ(call("db_query", {{"sessionId", "pg"}, {"sql", "SHOW no_such_setting"}}).error(),
            "unrecognized configuration parameter \"no_such_setting\"");

  auto conn = get_conn(app.state<DbState>(), session);
  ASSERT_TRUE(conn.ok()) << conn.error();
  // Called below the command layer to set a small bound: at most two rows are kept of the five the
  // statement returns.
  auto cut = run_select_text(*conn, insert(5), {2, 1000});
  ASSERT_TRUE(cut.ok()) << cut.error();
  EXPECT_EQ(Json::parse(cut->rows), Json::parse(R"([{"id":1},{"id":2}])"));
  EXPECT_EQ(cut->note, std::optional(cut_note(2)));
  // Two rows from the first insert plus all five from the cut one make 7. Had the statement been
  // cancelled at the cut, its insert would have been rolled back and 2 would remain.
  EXPECT_EQ(run("SELECT count(*) AS n FROM public.t_show")["rows"][0]["n"], 7);

  // Holds one connection for the statements that follow, since BEGIN, the reads and ROLLBACK only
  // belong together on the same one.
  auto pinned = pin(*conn);
  ASSERT_TRUE(pinned.ok()) << pinned.error();
  ASSERT_TRUE(exec(*pinned, "BEGIN").ok());
  auto shown = run_select(*pinned, "SHOW TimeZone");
  ASSERT_TRUE(shown.ok()) << shown.error();
  EXPECT_EQ(shown->rows, std::vector<Json>{Json::parse(R"({"TimeZone":"UTC"})")});
  // After an error PostgreSQL refuses further statements until the transaction ends, so a SELECT
  // that works shows the SHOW left the transaction intact.
  EXPECT_TRUE(run_select(*pinned, "SELECT 1 AS n").ok());
  ASSERT_TRUE(exec(*pinned, "ROLLBACK").ok());
  // The read-only path has to take SHOW as well, here through the unpinned connection.
  auto read = query_read_only(*conn, "SHOW TimeZone", std::chrono::seconds(5),
                              [] { return core::Status{}; });
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->rows, std::vector<Json>{Json::parse(R"({"TimeZone":"UTC"})")});
}

TEST_F(PgCommands, LargeResultsAreCutAtTheirBoundWithANote) {
  // generate_series supplies the rows, so no table is needed: n = 3 and width = 5 give three rows
  // of five characters.
  check_result_bounds([](int n, int width) {
    return fmt::format("SELECT repeat('x', {}) AS v FROM generate_series(1, {}) g", width, n);
  });
}

// Takes a table through insert, page, update and delete, with a quote inside a column name and a
// JSON object as a cell value.
TEST_F(PgCommands, EditsAndPagesATable) {
  run("DROP TABLE IF EXISTS public.t_edit2");
  // SQL doubles the quote within the name, so the column is called na"me; the commands are given
  // that bare name and have to quote it themselves.
  run("CREATE TABLE public.t_edit2 (id int PRIMARY KEY, \"na\"\"me\" text, j jsonb)");
  for (int i = 1; i <= 5; ++i) {
    auto r = call("db_insert",
                  {{"sessionId", "pg"},
                   {"schema", "public"},
                   {"table", "t_edit2"},
                   {"values", {{"id", i}, {"na\"me", "it\\'s O'Reilly"}, {"j", {{"k", i}}}}}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, 1);
  }
  // Skipping three of five rows leaves ids 4 and 5, so the first row's JSON cell holds 4. `total`
  // still counts all five.
  auto page = call("db_table_rows", {{"sessionId", "pg"},
                                     {"schema", "public"},
                                     {"table", "t_edit2"},
                                     {"limit", 2},
                                     {"offset", 3}});
  ASSERT_TRUE(page.ok()) << page.error();
  EXPECT_EQ((*page)["total"], 5);
  EXPECT_EQ((*page)["rows"].size(), 2u);
  EXPECT_EQ((*page)["rows"][0]["na\"me"], "it\\'s O'Reilly");
  EXPECT_EQ((*page)["rows"][0]["j"], Json::parse(R"({"k":4})"));
  auto upd = call("db_update", {{"sessionId", "pg"},
                                {"schema", "public"},
                                {"table", "t_edit2"},
                                {"pk", {{"id", 5}}},
                                {"values", {{"na\"me", "five"}}}});
  ASSERT_TRUE(upd.ok()) << upd.error();
  EXPECT_EQ(*upd, 1);
  EXPECT_EQ(run("SELECT \"na\"\"me\" AS n FROM public.t_edit2 WHERE id=5")["rows"][0]["n"], "five");
  // A null key matches no row, because comparing with NULL is never true in SQL. The answer is a
  // count of 0, not an error.
  EXPECT_EQ(*call("db_delete", {{"sessionId", "pg"},
                                {"schema", "public"},
                                {"table", "t_edit2"},
                                {"pk", {{"id", nullptr}}}}),
            0);
  EXPECT_EQ(
      *call("db_delete",
            {{"sessionId", "pg"}, {"schema", "public"}, {"table", "t_edit2"}, {"pk", {{"id", 2}}}}),
      1);
  // No session "none" is open, yet the answer is about the empty key: the arguments are checked
  // before the session is looked up. An update without a key would otherwise reach every row.
  EXPECT_EQ(call("db_update", {{"sessionId", "none"},
                               {"schema", "s"},
                               {"table", "t"},
                               {"pk", Json::object()},
                               {"values", {{"a", 1}}}})
                .error(),
            "Birincil anahtar yok (güncelleme güvenli değil)");
  // An insert without values is likewise refused before the session is looked up.
  EXPECT_EQ(
      call("db_insert",
           {{"sessionId", "none"}, {"schema", "s"}, {"table", "t"}, {"values", Json::object()}})
          .error(),
      "Değer yok");
}

// A numeric key beyond a double's precision comes through as its text, and the
// key the page sends back from a row changes that row and no other.
TEST_F(PgCommands, NumericKeysBeyondADoubleChangeTheRowShown) {
  run("DROP TABLE IF EXISTS public.t_num1");
  run("CREATE TABLE public.t_num1 (id numeric(20,2) PRIMARY KEY, v text)");
  // Near this size doubles lie 2 apart, so 12345678901234567.89 and 12345678901234568.00 both
  // round to 12345678901234568. Read as doubles, the two keys could not be told apart.
  run("INSERT INTO public.t_num1 VALUES (12345678901234567.89, 'first'), "
      "(12345678901234568.00, 'second')");
  // Finds a row on the table page by its label, or gives a null value when there is none.
  auto shown = [&](const std::string& label) {
    Json page = *call("db_table_rows", {{"sessionId", "pg"},
                                        {"schema", "public"},
                                        {"table", "t_num1"},
                                        {"limit", 10},
                                        {"offset", 0}});
    for (const auto& row : page["rows"])
      if (row["v"] == label) return row;
    return Json();
  };
  // Reads the table with the key cast to text by the server, so the check itself does not pass
  // through number reading.
  auto labels = [&] {
    return run("SELECT id::text || ' ' || v AS r FROM public.t_num1 ORDER BY id")["rows"];
  };
  Json first = shown("first");
  EXPECT_EQ(first["id"], "12345678901234567.89");
  EXPECT_EQ(shown("second")["id"], "12345678901234568.00");
  // Built from the cell as the page gave it, which is text here; the command has to make it match
  // a numeric column again.
  Json key = {{"id", first["id"]}};
  // Shared by the update and the later delete; both must hit the first row only.
  Json args = {{"sessionId", "pg"}, {"schema", "public"}, {"table", "t_num1"}, {"pk", key}};
  Json update = args;
  update["values"] = {{"v", "first, edited"}};
  EXPECT_EQ(*call("db_update", update), 1);
  EXPECT_EQ(labels(), Json::parse(R"([{"r":"12345678901234567.89 first, edited"},
    {"r":"12345678901234568.00 second"}])"));
  EXPECT_EQ(*call("db_delete", args), 1);
  EXPECT_EQ(labels(), Json::parse(R"([{"r":"12345678901234568.00 second"}])"));
}

// Numerics of every kind read as they are held and, written back as read,
// stay as they were.
TEST_F(PgCommands, NumericsRoundTripThroughTheRowEditor) {
  run("DROP TABLE IF EXISTS public.t_num2");
  run("CREATE TABLE public.t_num2 (id int PRIMARY KEY, n numeric, f float8)");
  // The rows cover the ways a numeric can fail to fit a double: trailing zeros (1.50, 0.000), too
  // many digits before or after the point, and NaN. The `f` column does the same for floats with
  // very large and small values, NaN and infinity.
  run("INSERT INTO public.t_num2 VALUES (1, 0.1, 0.1), (2, 1.50, 1.5), "
      "(3, -12345678901234567.89, 1e300), (4, 1234567890123456789012345678901234567890, 2), "
      "(5, 0.1234567890123456789, 1.5e-7), (6, 'NaN', 'NaN'), (7, '-0', 'Infinity'), "
      "(8, 1e-30, 12345678.9), (9, 0.000, 2.5)");
  // The cast to text keeps scale and digits, so 1.50 turning into 1.5 would show as a difference.
  const std::string held = "SELECT id, n::text AS n, f::text AS f FROM public.t_num2 ORDER BY id";
  Json before = run(held)["rows"];
  Json rows = run("SELECT * FROM public.t_num2 ORDER BY id")["rows"];
  ASSERT_EQ(rows.size(), 9u);
  // 0.1 becomes a number because its shortest double form is the same text. 1.50 does not, as a
  // number would drop the trailing zero, so it stays text.
  EXPECT_EQ(core::dump(rows[0]), R"({"id":1,"n":0.1,"f":0.1})");
  EXPECT_EQ(rows[1]["n"], "1.50");
  EXPECT_EQ(rows[2]["n"], "-12345678901234567.89");
  EXPECT_EQ(rows[3]["n"], "1234567890123456789012345678901234567890");
  EXPECT_EQ(rows[4]["n"], "0.1234567890123456789");
  EXPECT_EQ(rows[5]["n"], "NaN");
  EXPECT_EQ(rows[8]["n"], "0.000");
  for (const auto& row : rows) {
    // The row is sent back as it was read, without its key, which goes in `pk` instead.
    Json values = row;
    values.erase("id");
    // NaN and infinity have no JSON number form, so those float cells are not numbers and are left
    // out of the write.
    if (!values["f"].is_number()) values.erase("f");
    auto r = call("db_update", {{"sessionId", "pg"},
                                {"schema", "public"},
                                {"table", "t_num2"},
                                {"pk", {{"id", row["id"]}}},
                                {"values", values}});
    ASSERT_TRUE(r.ok()) << row << ": " << r.error();
    EXPECT_EQ(*r, 1) << row;
  }
  // An order by id in `held` makes the two readings comparable as a whole, row by row.
  EXPECT_EQ(run(held)["rows"], before);
}

// Every column reads as the server's to_json of its row writes it, read by the
// same JSON reading: each type, whichever style the connection writes dates
// in and whatever its time zone, in both the answer's text and its value.
TEST_F(PgCommands, CellsReadAsTheServersToJsonWritesThem) {
  // The table goes first because its columns use the enum and the domain, and PostgreSQL will not
  // drop a type that is still in use.
  run("DROP TABLE IF EXISTS public.t_kinds");
  run("DROP TYPE IF EXISTS public.mood");
  run("DROP DOMAIN IF EXISTS public.amount");
  run("CREATE TYPE public.mood AS ENUM ('ok', 'sad')");
  run("CREATE DOMAIN public.amount AS numeric(20,2)");
  run("CREATE TABLE public.t_kinds (id int, m public.mood, a public.amount)");
  run("INSERT INTO public.t_kinds VALUES (1, 'sad', 12345678901234567.89)");
  // Each entry is a select list that can be put after SELECT; one of them brings its own FROM to
  // reach the enum, the domain and a whole row. The last repeats a name and uses one with a quote
  // and a non-ASCII sign.
  const char* columns[] = {
      "true AS b, false AS f, NULL::bool AS n",
      "(-32768)::int2 AS i2, 2147483647 AS i4, (-9223372036854775808)::int8 AS i8, NULL::int AS n",
      "1.50 AS a, 0.1 AS b, 'NaN'::numeric AS c, '-0'::numeric AS d, 1e-30 AS e, "
      "1234567890123456789012345678901234567890::numeric AS f, 18446744073709551616::numeric AS g, "
      "12345678901234567.89 AS h, 0.0000001 AS i",
      "0.1::float4 AS a, 1e308::float8 AS b, 1.5e-7::float8 AS c, '-0'::float8 AS d, "
      "'NaN'::float8 AS e, 'Infinity'::float4 AS f, '-Infinity'::float8 AS g, 1e20::float8 AS h",
      "'2024-02-29'::date AS a, '0044-03-15 BC'::date AS b, 'infinity'::date AS c, "
      "'5874897-12-31'::date AS d",
      "'2024-01-02 03:04:05.12'::timestamp AS a, '0044-03-15 03:04:05 BC'::timestamp AS b, "
      "'-infinity'::timestamp AS c, '294276-12-31 23:59:59.999999'::timestamp AS d",
      "'2024-01-02 03:04:05.12+03'::timestamptz AS a, '1850-01-01 00:00:00+00'::timestamptz AS b, "
      "'0044-03-15 03:04:05+00 BC'::timestamptz AS c, 'infinity'::timestamptz AS d, "
      "'2024-07-01 12:00+05:30'::timestamptz AS e",
      "'13:45:00.123456'::time AS a, '13:45+05'::timetz AS b, '1 day 02:00'::interval AS c",
      "E'q\"b\\\\s/n\\nr\\rt\\tb\\bf\\f\\x01\\x1f\\x7f ✓ 😀' AS t, ''::text AS e, "
      "'héllo'::varchar(10) AS v, 'ab'::char(4) AS c, 'x'::\"char\" AS q, 'nm'::name AS n",
      "'\\xff61'::bytea AS a, B'101' AS b, point(1, 2) AS c, "
      "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'::uuid AS d, 12::oid AS e, '10.0.0.1/8'::inet AS f, "
      "'<a>x</a>'::xml AS g, 'a b'::tsvector AS h, pg_sleep(0) AS i, int4range(1, 5) AS j",
      "'{\"k\": [1, 2.50, 1e2], \"s\": \"\\u00e9\", \"a\": 1, \"b\": {\"a\": 2}}'::json AS j, "
      "'{\"a\": 1.50, \"b\": [null]}'::jsonb AS jb, 'null'::json AS n, '-0'::json AS z",
      "'{1,2,NULL}'::int[] AS a, ARRAY[1.50, 2]::numeric[] AS b, "
      "ARRAY['2024-01-01 00:00'::timestamp] AS c, ARRAY[ARRAY[1, 2], ARRAY[3, 4]] AS d, "
      "'{}'::text[] AS e, ARRAY['{\"x\": 1}'::json] AS f, ARRAY[true] AS g",
      "ROW(1, 'a', 1.50, '2024-01-01'::date) AS r, k AS whole, k.m AS mood, k.a AS amount "
      "FROM public.t_kinds k",
      "1 AS a, 2 AS a, 'x' AS b, 3 AS \"na\"\"me ✓\"",
  };
  // The settings add up, since each SET changes one thing and leaves the rest. 'SQL, DMY'
  // therefore runs with the Asia/Kolkata zone, and the German and Postgres styles run with
  // Europe/Amsterdam.
  const char* settings[] = {"DateStyle = 'ISO, MDY'", "TimeZone = 'Asia/Kolkata'",
                            "DateStyle = 'SQL, DMY'", "TimeZone = 'Europe/Amsterdam'",
                            "DateStyle = 'German'",   "DateStyle = 'Postgres, MDY'"};
  // One idle connection: each SET holds for the statements after it.
  for (const char* setting : settings) {
    run(std::string("SET ") + setting);
    for (const char* list : columns) {
      std::string sql = std::string("SELECT ") + list;
      SCOPED_TRACE(std::string(setting) + ": " + sql);
      // The server writes the expected row itself, so the expected values need no upkeep here and
      // follow the setting in force.
      Json written = run("SELECT to_json(_q)::text AS j FROM (" + sql + ") _q")["rows"];
      ASSERT_EQ(written.size(), 1u);
      // For SELECT 1 AS a, 2 AS a the server writes both keys. Keeping the last gives {"a":2}, the
      // value the command's own row must hold.
      std::optional<Json> want =
          pg_json(written[0]["j"].get<std::string>(), RepeatedKeys::last_wins);
      ASSERT_TRUE(want);
      Json text = run(sql);
      ASSERT_EQ(text["rows"].size(), 1u);
      // Comparing the dumped text is stricter than comparing values: the order of keys and the
      // spelling of numbers have to agree too.
      EXPECT_EQ(core::dump(text["rows"][0]), core::dump(*want));
      // The expected column names come from the parsed object, so a repeated name occurs once, in
      // line with the answer's list.
      Json keys = Json::array();
      for (const auto& [k, v] : want->items()) keys.push_back(k);
      EXPECT_EQ(text["columns"], keys);
      // Runs the same statement through the function that returns a value instead of through the
      // command, and both must dump to the same text.
      auto value = db_query(app.state<DbState>(), "pg", sql);
      ASSERT_TRUE(value.ok()) << value.error();
      EXPECT_EQ(core::dump(to_json(std::move(*value))), core::dump(text));
    }
  }
  // Same order as at the start: the table first, then the types it uses.
  run("DROP TABLE public.t_kinds");
  run("DROP TYPE public.mood");
  run("DROP DOMAIN public.amount");
}

// Rows go in out of key order and the row labelled `moved` is then updated,
// which puts its new version at the end of the heap.
TEST_F(PgCommands, PagesFollowTheKeyNotTheHeapOrder) {
  // `moved` is the label of the row to update and `want` the order the pages must give. Without a
  // usable key the heap decides: c, a, b go in, a is updated and moves to the end, and c, b, a
  // remains. The second case lists its key columns in reverse table order, so a sort by table
  // order would fail.
  struct Case {
    const char* columns;
    const char* rows;
    const char* moved;
    std::vector<std::string> want;
  } cases[] = {
      {"id int PRIMARY KEY, v text", "(3,'c'),(1,'a'),(2,'b')", "a", {"a", "b", "c"}},
      {"\"G rp\" text, \"o\"\"rd\" int, v text, PRIMARY KEY (\"o\"\"rd\", \"G rp\")",
       "('b',1,'1b'),('a',2,'2a'),('a',1,'1a')",
       "1a",
       {"1a", "1b", "2a"}},
      // No primary key: the unique key without nulls, not the one named before it.
      {"u int NOT NULL UNIQUE, n int UNIQUE, v text",
       "(3,1,'u3'),(1,2,'u1'),(2,NULL,'u2')",
       "u1",
       {"u1", "u2", "u3"}},
      // No key that tells rows apart: the heap's order, each row once.
      {"n int UNIQUE, v text", "(3,'c'),(1,'a'),(2,'b')", "a", {"c", "b", "a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns);
    run("DROP TABLE IF EXISTS public.t_order");
    run(std::string("CREATE TABLE public.t_order (") + c.columns + ")");
    run(std::string("INSERT INTO public.t_order VALUES ") + c.rows);
    // SET v=v changes no value, but PostgreSQL still writes a new version of the row.
    run(std::string("UPDATE public.t_order SET v=v WHERE v='") + c.moved + "'");
    // A case that fails is reported under its column list and the remaining cases still run.
    EXPECT_EQ(labels_paged("public", "t_order", c.want.size()), c.want);
  }
}

// With this setting off, a backslash in a plain literal escapes the next character; with it on, it
// stands for itself. A literal has to be written to suit the connection it runs on.
TEST_F(PgCommands, LiteralsFollowTheConnectionsSetting) {
  run("DROP TABLE IF EXISTS public.t_edit3");
  run("CREATE TABLE public.t_edit3 (id int PRIMARY KEY, v text)");
  // One idle connection: the SET and the insert after it run on the same one.
  run("SET standard_conforming_strings = off");
  // The value has a backslash directly before a quote. With the setting off, doubling just the
  // quote would let the backslash escape the first one and the second end the literal.
  auto r = call("db_insert", {{"sessionId", "pg"},
                              {"schema", "public"},
                              {"table", "t_edit3"},
                              {"values", {{"id", 1}, {"v", "a\\'; DROP TABLE t_edit3; --"}}}});
  ASSERT_TRUE(r.ok()) << r.error();
  run("SET standard_conforming_strings = on");
  // An equal text shows that no backslash was lost or doubled, and that the table named in the
  // text is still there.
  EXPECT_EQ(run("SELECT v FROM public.t_edit3")["rows"][0]["v"], "a\\'; DROP TABLE t_edit3; --");
}

TEST_F(PgCommands, CatalogueAndSchemaChanges) {
  (void)call("db_drop_schema", {{"sessionId", "pg"}, {"name", "od s"}, {"cascade", true}});
  // The schema's name has a space, so every command that uses it must quote it. The drop before
  // this clears an earlier run's leftovers and its result does not matter.
  ASSERT_TRUE(call("db_create_schema", {{"sessionId", "pg"}, {"name", "od s"}}).ok());
  // The list mixes the object and the array form of a column. Two columns are marked as key, which
  // makes one key over both, and a default of blanks counts as no default.
  auto made = call(
      "db_create_table",
      {{"sessionId", "pg"},
       {"schema", "od s"},
       {"table", "t"},
       {"columns", Json::parse(R"([{"name":"id","dataType":"integer","nullable":false,"isPk":true},
                      ["code","text",false,"  ",true],
                      {"name":"note","dataType":"text","nullable":true,"isPk":false,"default":"'x'"}])")}});
  ASSERT_TRUE(made.ok()) << made.error();
  auto cols = call("db_columns", {{"sessionId", "pg"}, {"schema", "od s"}, {"table", "t"}});
  ASSERT_TRUE(cols.ok()) << cols.error();
  // Defaults read back as the server keeps them: 'x' has become 'x'::text. The blank default of
  // `code` reads as null.
  EXPECT_EQ(
      core::dump(*cols),
      R"([{"name":"id","data_type":"integer","nullable":false,"default":null,"is_pk":true},)"
      R"({"name":"code","data_type":"text","nullable":false,"default":null,"is_pk":true},)"
      R"({"name":"note","data_type":"text","nullable":true,"default":"'x'::text","is_pk":false}])");
  auto tables = call("db_tables", {{"sessionId", "pg"}});
  ASSERT_TRUE(tables.ok());
  // Looks for one entry in the text of the whole list, since the database may hold other tables.
  EXPECT_NE(core::dump(*tables).find(R"({"schema":"od s","name":"t"})"), std::string::npos);
  auto schemas = call("db_schemas", {{"sessionId", "pg"}});
  ASSERT_TRUE(schemas.ok());
  EXPECT_NE(std::find(schemas->begin(), schemas->end(), "od s"), schemas->end());
  // A column name made of blanks counts as missing, and the one bad column refuses the whole table
  // although the first is fine.
  EXPECT_EQ(call("db_create_table",
                 {{"sessionId", "pg"},
                  {"schema", "od s"},
                  {"table", "u"},
                  {"columns",
                   Json::parse(R"([["id","int",true,null,false],[" ","int",true,null,false]])")}})
                .error(),
            "Kolon adı ve tipi gerekli");
  // An empty column list is reported even though the session does not exist, so this check comes
  // before the lookup.
  EXPECT_EQ(
      call("db_create_table",
           {{"sessionId", "none"}, {"schema", "s"}, {"table", "u"}, {"columns", Json::array()}})
          .error(),
      "En az bir kolon gerekli");
  // The schema still holds table `t`, so without cascade the server refuses to drop it; with
  // cascade the table goes too.
  EXPECT_FALSE(
      call("db_drop_schema", {{"sessionId", "pg"}, {"name", "od s"}, {"cascade", false}}).ok());
  EXPECT_TRUE(
      call("db_drop_schema", {{"sessionId", "pg"}, {"name", "od s"}, {"cascade", true}}).ok());
}

TEST_F(PgCommands, ScriptSumsCountsAndStopsAtTheFailure) {
  run("DROP TABLE IF EXISTS public.t_edit5");
  run("CREATE TABLE public.t_edit5 (id int PRIMARY KEY)");
  auto ok = call("db_run_script", {{"sessionId", "pg"},
                                   {"sql",
                                    "INSERT INTO public.t_edit5 VALUES (1),(2); INSERT INTO "
                                    "public.t_edit5 VALUES (3); UPDATE public.t_edit5 SET id=id"}});
  ASSERT_TRUE(ok.ok()) << ok.error();
  // Two rows inserted, one more inserted and three updated add up to 6.
  EXPECT_EQ(*ok, 6);
  // The third statement fails after two good ones.
  auto bad = call("db_run_script",
                  {{"sessionId", "pg"},
                   {"sql",
                    "INSERT INTO public.t_edit5 VALUES (4); INSERT INTO public.t_edit5 VALUES (5); "
                    "INSERT INTO nope VALUES (1); INSERT INTO public.t_edit5 VALUES (6)"}});
  EXPECT_EQ(bad.error(), "relation \"nope\" does not exist");
  // Rows 4 and 5 are gone again, and 6 was not inserted: a failure undoes the script's earlier
  // statements, and the three rows from the first script remain.
  EXPECT_EQ(run("SELECT count(*) AS n FROM public.t_edit5")["rows"][0]["n"], 3);
}

// Starts four one-second statements at once on a session whose pool holds three connections, and
// works out from their start and end times how they overlapped.
TEST_F(PgCommands, AFourthStatementWaitsForAConnection) {
  // Each statement reads the server's clock as it begins and as it ends.
  const std::string sql =
      "SELECT (extract(epoch FROM clock_timestamp()) * 1e6)::bigint AS began, pg_sleep(1)::text AS "
      "s, "
      "(extract(epoch FROM clock_timestamp()) * 1e6)::bigint AS ended";
  // Declared after `sql`, which the tasks use by reference. If the test ends early, destroying
  // these futures waits for the tasks while `sql` still exists.
  std::vector<std::future<core::Result<Json>>> runs;
  for (int i = 0; i < 4; ++i)
    runs.push_back(std::async(std::launch::async, [&] {
      return call("db_query", {{"sessionId", "pg"}, {"sql", sql}});
    }));
  // Start and end of each statement in microseconds. Both come from the server's clock, so time
  // spent waiting for a connection or in the client is not counted as running.
  std::vector<std::pair<int64_t, int64_t>> spans;
  for (auto& f : runs) {
    auto r = f.get();
    ASSERT_TRUE(r.ok()) << r.error();
    const Json& row = r.value()["rows"][0];
    spans.emplace_back(row["began"].get<int64_t>(), row["ended"].get<int64_t>());
  }
  // The greatest overlap is reached at some statement's start, so counting at the starts is
  // enough. The end is exclusive: for 0-10, 1-11, 2-12 and 10-20 the count at 10 is 3, because the
  // first has just ended.
  int most = 0;
  for (const auto& [began, ended] : spans) {
    int running = 0;
    for (const auto& other : spans) running += other.first <= began && began < other.second;
    most = std::max(most, running);
  }
  EXPECT_GE(most, 2) << "the pool runs statements side by side";
  EXPECT_LE(most, 3) << "no more than the pool's three connections at once";
  // Sorted by start, the last entry is the statement that had to wait, whichever task it came
  // from.
  std::sort(spans.begin(), spans.end());
  const int64_t first_end = std::min({spans[0].second, spans[1].second, spans[2].second});
  EXPECT_GE(spans[3].first, first_end) << "the fourth begins once one of the first three has ended";
}

// While one session closes with a statement still running, another session must get its answer
// without waiting for that statement.
TEST_F(PgCommands, ClosingASessionDoesNotStallAnother) {
  ASSERT_TRUE(call("db_connect", connect_args("pg2")).ok());
  auto slow = std::async(std::launch::async, [&] {
    return call("db_query", {{"sessionId", "pg2"}, {"sql", "SELECT pg_sleep(2)::text AS s"}});
  });
  // Gives the slow statement time to start, so that the close meets it while it is running.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto closing = std::async(std::launch::async, [&] {
    return call("db_close", {{"sessionId", "pg2"}});
  });
  // Lets the close get under way before the other session is used.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto t0 = core::Clock::now();
  EXPECT_EQ(run("SELECT 7 AS n")["rows"][0]["n"], 7);
  // About 500 ms of the two-second sleep have passed by now. A query held up until the slow
  // statement ends would take some 1.5 seconds, well over this limit.
  EXPECT_LT(core::Clock::now() - t0, std::chrono::milliseconds(500));
  // Closing does not cut off a statement that is running; it still ends with its result.
  EXPECT_TRUE(slow.get().ok());
  EXPECT_TRUE(closing.get().ok());
  // The empty statement is not what gets reported, so the session is looked up before the text is
  // examined.
  EXPECT_EQ(call("db_query", {{"sessionId", "pg2"}, {"sql", ""}}).error(),
            "Veritabanı oturumu bulunamadı");
}

// A port without a listener refuses at once on loopback, but the connect is only given up at the
// pool's time limit, and the error names that limit rather than the refusal. This test therefore
// takes about half a minute.
TEST_F(PgCommands, ARefusedPortTimesOut) {
  Json args = connect_args("refused");
  args["port"] = 1;  // nothing listens on loopback port 1
  auto t0 = core::Clock::now();
  auto r = call("db_connect", args);
  EXPECT_EQ(r.error(), "Bağlantı hatası: pool timed out while waiting for an open connection");
  // The lower bound shows that the wait really took place; a connect that gave up at the first
  // refusal would return almost immediately.
  EXPECT_GE(core::Clock::now() - t0, std::chrono::seconds(29));
}

}  // namespace
}  // namespace db
