/*
 * Checks the record mappers and decimal_text on values built in place, with no server. JSON forms
 * are compared as dumped text, so a changed key order fails as well as a changed value.
 */
#include "db/records.h"

#include <gtest/gtest.h>

#include "db/my_cell.h"

namespace db {
namespace {

TEST(Records, JsonFormsKeepEveryKey) {
  QueryResult q{{"a", "b"}, {Json{{"a", 1}, {"b", "x"}}}, std::nullopt, std::nullopt};
  EXPECT_EQ(core::dump(to_json(q)),
            R"({"columns":["a","b"],"rows":[{"a":1,"b":"x"}],"affected":null,"total":null,"note":null})");
  // The temporary takes the moving overload, while `q` above goes through the copying one. The
  // note is left out of the initializer and must still appear as null.
  EXPECT_EQ(core::dump(to_json(QueryResult{{}, {}, 3, std::nullopt})),
            R"({"columns":[],"rows":[],"affected":3,"total":null,"note":null})");
  EXPECT_EQ(core::dump(to_json(ColumnInfo{"id", "integer", false, std::nullopt, true})),
            R"({"name":"id","data_type":"integer","nullable":false,"default":null,"is_pk":true})");
  EXPECT_EQ(core::dump(to_json(TableInfo{"public", "t"})), R"({"schema":"public","name":"t"})");
}

// The cases fix what is optional: `default` may be missing or null and an unknown key is ignored,
// but `nullable` and `isPk` must be there and be booleans. An array must have all five elements,
// even when the default is null.
TEST(Records, ColumnDefFromObjectOrArray) {
  struct Case {
    const char* json;
    const char* error;  // empty: reads
  } cases[] = {
      {R"({"name":"id","dataType":"int","nullable":false,"isPk":true})", ""},
      {R"({"name":"id","dataType":"int","nullable":false,"isPk":true,"default":null,"x":1})", ""},
      {R"({"name":"id","dataType":"int","isPk":true})", "missing field `nullable`"},
      {R"({"name":"id","dataType":"int","nullable":false})", "missing field `isPk`"},
      {R"({"name":"id","dataType":"int","nullable":"true","isPk":true})",
       "invalid type: string \"true\", expected a boolean"},
      {R"(["id","integer",false,null,true])", ""},
      {R"(["id","integer",false,true])",
       "invalid length 4, expected struct ColumnDef with 5 elements"},
      {"7", "invalid type: integer `7`, expected struct ColumnDef"},
  };
  for (const auto& c : cases) {
    auto r = read_column_def(Json::parse(c.json));
    if (*c.error) {
      ASSERT_FALSE(r.ok()) << c.json;
      EXPECT_EQ(r.error(), c.error) << c.json;
    } else {
      ASSERT_TRUE(r.ok()) << c.json << ": " << r.error();
      // The readable cases all describe the same column, so one set of checks serves them.
      EXPECT_EQ(r->name, "id");
      EXPECT_FALSE(r->nullable);
      EXPECT_TRUE(r->is_pk);
      EXPECT_FALSE(r->default_value);
    }
  }
}

TEST(Records, CatalogueMappers) {
  // The third row has "yes" in lower case and must read as not nullable. The flags are integers
  // here, as for MySQL.
  Cells my = {{"id", "int", "NO", nullptr, 1},
              {"n", "text", "YES", "'x'", 0},
              {"m", "t", "yes", nullptr, 0}};
  auto cols = column_infos(my, true);
  ASSERT_TRUE(cols.ok());
  EXPECT_TRUE((*cols)[0].is_pk);
  EXPECT_FALSE((*cols)[0].nullable);
  EXPECT_TRUE((*cols)[1].nullable);
  EXPECT_EQ((*cols)[1].default_value, "'x'");
  EXPECT_FALSE((*cols)[2].nullable);
  EXPECT_TRUE(column_infos({{"id", "int", "NO", nullptr, true}}, false)->at(0).is_pk);
  // A null flag is an error, not false; likewise a null table name below.
  EXPECT_FALSE(column_infos({{"id", "int", "NO", nullptr, nullptr}}, false).ok());
  EXPECT_FALSE(table_infos({{"s", nullptr}}).ok());
}

// Trailing zeros stay in 12.50, but a zero loses its fraction: 0.00 gives 0. 0.000001 is still
// written plainly, while the smaller 0.00000012 turns into 1.2E-7.
TEST(Records, DecimalText) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"12.50", "12.50"},
               {"-0.50", "-0.50"},
               {"1000", "1000"},
               {"0.00", "0"},
               {"0", "0"},
               {"0.0000001", "1E-7"},
               {"0.00000012", "1.2E-7"},
               {"0.000001", "0.000001"},
               {"-0.0000001", "-1E-7"}};
  for (const auto& c : cases) {
    // Starts as false, so the check below proves that decimal_text set it.
    bool ok = false;
    EXPECT_EQ(decimal_text(c.in, ok), c.out) << c.in;
    EXPECT_TRUE(ok);
  }
}

}  // namespace
}  // namespace db
