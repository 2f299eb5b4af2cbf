/*
 * Checks quoting, literals, clause lists, statement cleaning and the search for server file
 * writes, all on plain text without a connection. Most tests are tables of cases run through one
 * loop, with the input printed on failure. The expected texts differ by engine mainly in the quote
 * character and in whether backslashes are doubled.
 */
#include "db/sql_text.h"

#include <gtest/gtest.h>

namespace db {
namespace {

// Only the engine's own quote character is doubled; the other engine's passes unchanged. Blanks
// and dots stay inside the one identifier, and an empty name gives an empty pair of quotes.
TEST(SqlText, IdentQuotesForEachEngine) {
  struct Case {
    const char* name;
    bool mysql;
    const char* want;
  } cases[] = {
      {"a`b", true, "`a``b`"},
      {"a\"b", false, "\"a\"\"b\""},
      {"a\"b", true, "`a\"b`"},
      {"a`b", false, "\"a`b\""},
      {"", true, "``"},
      {"", false, "\"\""},
      {" s.t ", false, "\" s.t \""},
  };
  for (const auto& c : cases) EXPECT_EQ(ident(c.name, Dialect::of(c.mysql)), c.want) << c.name;
}

// Each value is written under both default dialects. 1e2 parses as a float and so keeps a
// fraction, 100.0, while 42 stays an integer. In the last case the value of "a" is one backslash:
// the JSON dump writes two, and the MySQL literal doubles them to four.
TEST(SqlText, LitWritesEveryKind) {
  struct Case {
    const char* json;
    const char* mysql;
    const char* pg;
  } cases[] = {
      {"null", "NULL", "NULL"},
      {"true", "TRUE", "TRUE"},
      {"false", "FALSE", "FALSE"},
      {"42", "42", "42"},
      {"-3", "-3", "-3"},
      {"2.5", "2.5", "2.5"},
      {"1e20", "1e+20", "1e+20"},
      {"0.000001", "1e-6", "1e-6"},
      {"7.0", "7.0", "7.0"},
      {"1e2", "100.0", "100.0"},
      {"18446744073709551615", "18446744073709551615", "18446744073709551615"},
      {R"("O'Reilly")", "'O''Reilly'", "'O''Reilly'"},
      {R"("C:\\temp")", R"('C:\\temp')", R"('C:\temp')"},
      {R"("it\\'s")", R"('it\\''s')", R"('it\''s')"},
      {"[1,2]", "'[1,2]'", "'[1,2]'"},
      {R"({"b":"x'y","a":"\\"})", R"('{"b":"x''y","a":"\\\\"}')", R"('{"b":"x''y","a":"\\"}')"},
  };
  for (const auto& c : cases) {
    Json v = Json::parse(c.json);
    EXPECT_EQ(lit(v, Dialect::of(true)), c.mysql) << c.json;
    EXPECT_EQ(lit(v, Dialect::of(false)), c.pg) << c.json;
  }
}

TEST(SqlText, LitFollowsTheConnectionsBackslashReading) {
  // Four bytes: a, a backslash, an apostrophe and b. The two dialects below reverse each engine's
  // default, which shows that the backslash flag decides and not the engine.
  Json v = "a\\'b";
  EXPECT_EQ(lit(v, Dialect{true, false}), "'a\\''b'");    // NO_BACKSLASH_ESCAPES
  EXPECT_EQ(lit(v, Dialect{false, true}), "'a\\\\''b'");  // standard_conforming_strings off
}

TEST(SqlText, ClauseListsKeepOneOrder) {
  // The keys are not in alphabetical order, so a map that sorted them would fail here.
  Json m = Json::parse(R"({"b":"x","a":1,"c":null})");
  auto d = Dialect::of(false);
  EXPECT_EQ(join(ident_list(m, d), ", "), R"("b", "a", "c")");
  EXPECT_EQ(join(lit_list(m, d), ", "), "'x', 1, NULL");
  EXPECT_EQ(join(pair_list(m, d), " AND "), R"("b"='x' AND "a"=1 AND "c"=NULL)");
  EXPECT_TRUE(pair_list(Json::object(), d).empty());
}

// Trimming covers Unicode blanks such as U+00A0 and U+3000. The cases also pin the prefix match,
// where "showcase" counts as returning rows and "explain select 1" does not.
TEST(SqlText, CleaningAndClassification) {
  struct Case {
    const char* sql;
    const char* cleaned;
    bool rows;
  } cases[] = {
      {"  SELECT 1;;; \n", "SELECT 1", true},
      {"select 1; ;", "select 1;", true},
      {"\u00a0with x as (select 1) select * from x\u3000", "with x as (select 1) select * from x",
       true},
      {"TABLE t", "TABLE t", true},
      {"values (1)", "values (1)", true},
      {"SHOW TABLES", "SHOW TABLES", true},
      {"describe t", "describe t", true},
      {"selectivity", "selectivity", true},
      {"showcase", "showcase", true},
      {"-- c\nselect 1", "-- c\nselect 1", false},
      {"(select 1)", "(select 1)", false},
      {"explain select 1", "explain select 1", false},
      {"update t set a=1;", "update t set a=1", false},
      {" ; ", "", false},
  };
  for (const auto& c : cases) {
    std::string cleaned = clean_statement(c.sql);
    EXPECT_EQ(cleaned, c.cleaned) << c.sql;
    // Classified from the cleaned text, as leading blanks would hide the first word.
    EXPECT_EQ(returns_rows(cleaned), c.rows) << c.sql;
  }
}

// In the case SELECT '\' INTO OUTFILE, the reading with escapes takes \' as text and the string
// swallows both words. The reading without escapes ends the string at that quote and finds them,
// so the answer is true. In the negative cases the words are quoted, commented out or part of a
// longer word such as outfile_path.
TEST(SqlText, ServerFileWritesSeenThroughCommentsAndQuotes) {
  struct Case {
    const char* sql;
    bool writes;
  } cases[] = {
      {"SELECT * FROM t INTO OUTFILE '/tmp/x'", true},
      {"select 1 into\n\tdumpfile '/tmp/x'", true},
      {"SELECT 1 INTO/* c */OUTFILE '/tmp/x'", true},
      {"SELECT 1 INTO -- c\n OUTFILE '/tmp/x'", true},
      {"SELECT 1 INTO # c\n OUTFILE '/tmp/x'", true},
      // The server runs what these comments hold.
      {"SELECT 1 /*! INTO OUTFILE '/tmp/x' */", true},
      {"SELECT 1 INTO /*!50110 OUTFILE*/ '/tmp/x'", true},
      {"SELECT 1 /*M!100100 INTO DUMPFILE '/tmp/x' */", true},
      // A backslash ends the string only when backslashes do not escape.
      {R"(SELECT '\' INTO OUTFILE '/tmp/x' -- ')", true},
      {R"(SELECT "\" INTO OUTFILE '/tmp/x' -- ")", true},
      // "--" without a blank after it is two minus signs.
      {"SELECT 1--1 INTO OUTFILE '/tmp/x'", true},
      {"SELECT 'INTO OUTFILE' AS a", false},
      {"SELECT \"into dumpfile\"", false},
      {"SELECT `into outfile` FROM t", false},
      {"SELECT 1 /* INTO OUTFILE '/tmp/x' */", false},
      {"SELECT 1 -- INTO OUTFILE '/tmp/x'", false},
      {"SELECT 1 INTO @outfile", false},
      {"SELECT outfile_path FROM t", false},
      {"SELECT 'it''s' INTO @v", false},
  };
  for (const auto& c : cases) EXPECT_EQ(writes_server_file(c.sql), c.writes) << c.sql;
}

}  // namespace
}  // namespace db
