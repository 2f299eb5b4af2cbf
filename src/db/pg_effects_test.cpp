/*
 * Checks the part of the read check that needs no server: which statements pg_read_calls accepts,
 * which calls and query text it takes from them, and which volatile functions pg_harmless_volatile
 * lets through. The first two tests run over tables of SQL texts, so a new case is usually one
 * more row.
 */
#include "db/pg_effects.h"

#include <gtest/gtest.h>

#include "db/db.h"

namespace db {
namespace {

// Joins the names with spaces in their stored order, for example "pg_catalog.f g", so comparing
// the text also checks the order and the absence of repeats.
std::string names(const std::vector<PgName>& list) {
  std::string out;
  for (const auto& n : list)
    out += (out.empty() ? "" : " ") + (n.schema.empty() ? "" : n.schema + ".") + n.name;
  return out;
}

TEST(PgEffects, OnlyReadsGetThroughAndTheirCallsAreNamed) {
  // An empty functions text means accepted without any call, which is not the same as nullptr. A
  // row without a third value expects no operators. The rows also fix how names are folded:
  // unquoted ones become lower case, quoted ones keep their case.
  struct Case {
    const char* sql;
    const char* functions;  // nullptr: refused
    const char* operators = "";
  } cases[] = {
      {"SELECT now(), count(*) FROM pg_stat_activity", "now count"},
      {"SELECT pg_catalog.pg_terminate_backend(42)", "pg_catalog.pg_terminate_backend"},
      {"SELECT \"pg_catalog\".\"PG_switch_wal\"()", "pg_catalog.PG_switch_wal"},
      {"select Pg_Reload_Conf()", "pg_reload_conf"},
      {"WITH s AS (SELECT pg_stat_reset()) SELECT * FROM s", "pg_stat_reset"},
      {"SELECT * FROM dblink('x', 'DELETE FROM t') AS t(a int)", "dblink"},
      {"SELECT a + b, a ~~ 'x' FROM t WHERE a OPERATOR(pg_catalog.=) 1", "", "+ ~~ pg_catalog.="},
      {"SELECT x FROM t WHERE x BETWEEN 1 AND 2", "", ""},
      {"VALUES (1), (lower('A'))", "lower"},
      {"TABLE pg_class", ""},
      {"SHOW statement_timeout", ""},
      {"EXPLAIN SELECT ts_stat('SELECT 1')", "ts_stat"},
      {"EXPLAIN (COSTS false) SELECT 1", ""},
      // Where the hand lexer went wrong: mixed string kinds and a comment ended at \r.
      {"SELECT E'a\\'', 'b''c', pg_reload_conf()", "pg_reload_conf"},
      {"SELECT 1 -- c\r, pg_switch_wal()", "pg_switch_wal"},
      {"SELECT 'pg_reload_conf()' AS s, $$pg_switch_wal()$$", ""},
      {"SELECT U&\"lo\\005fexport\"(1, '/tmp/x')", "lo_export"},
      // Refused whatever they call.
      {"EXPLAIN ANALYZE SELECT 1", nullptr},
      {"EXPLAIN (ANALYZE false) SELECT 1", nullptr},
      {"EXPLAIN DELETE FROM t", nullptr},
      {"WITH d AS (DELETE FROM t RETURNING id) SELECT * FROM d", nullptr},
      {"SELECT * INTO t2 FROM t", nullptr},
      {"SELECT * FROM t FOR UPDATE", nullptr},
      {"SELECT 1; DELETE FROM t", nullptr},
      {"COPY t TO PROGRAM 'id'", nullptr},
      {"CALL p()", nullptr},
      {"DO $$ BEGIN END $$", nullptr},
      {"SET statement_timeout = 0", nullptr},
      {"LISTEN x", nullptr},
      {"-- nothing", nullptr},
      {"SELECT (", nullptr},
  };
  for (const auto& c : cases) {
    auto got = pg_read_calls(c.sql);
    if (!c.functions) {
      EXPECT_FALSE(got.ok()) << c.sql;
      // Skips the comparisons below, which need a result and a text that is not null.
      continue;
    }
    // An assertion rather than an expectation, because the lines after it read the result; a
    // failure here ends the test.
    ASSERT_TRUE(got.ok()) << c.sql << ": " << got.error();
    EXPECT_EQ(names(got->functions), c.functions) << c.sql;
    EXPECT_EQ(names(got->operators), c.operators) << c.sql;
  }
  // The grammar's own message follows the prefix, so only the start of the text is compared.
  EXPECT_EQ(pg_read_calls("SELECT (").error().rfind("Sorgu okunamadı: ", 0), 0u);
  EXPECT_EQ(pg_read_calls("DELETE FROM t").error(), kNotRead);
}

// The text the server resolves: the query without the semicolon and what
// follows it; SHOW and EXPLAIN have none.
TEST(PgEffects, TheQueryToResolveIsTheStatementItself) {
  // Blanks and comments before the statement stay in the text, and so does a trailing comment when
  // no semicolon comes before it.
  std::pair<const char*, const char*> cases[] = {
      {"SELECT 1;", "SELECT 1"},
      {"  TABLE t ; -- done", "  TABLE t "},
      {"/* a */ VALUES (1) -- b", "/* a */ VALUES (1) -- b"},
      {"WITH x AS (SELECT 1) SELECT * FROM x", "WITH x AS (SELECT 1) SELECT * FROM x"},
      {"SHOW work_mem", ""},
      {"EXPLAIN SELECT 1", ""},
  };
  // The result is used without asking whether it succeeded, so each text in this table must be one
  // that is accepted.
  for (const auto& [sql, query] : cases) EXPECT_EQ(pg_read_calls(sql)->query, query) << sql;
}

// The refusals cover both conditions: a listed name in a foreign schema, and a volatile function
// that is not listed, nextval, which advances a sequence.
TEST(PgEffects, HarmlessVolatileOnesAreFewAndNamed) {
  EXPECT_TRUE(pg_harmless_volatile({"", "random"}));
  EXPECT_TRUE(pg_harmless_volatile({"pg_catalog", "clock_timestamp"}));
  EXPECT_FALSE(pg_harmless_volatile({"evil", "random"}));
  EXPECT_FALSE(pg_harmless_volatile({"", "nextval"}));
}

}  // namespace
}  // namespace db
