#include "db/pg_row.h"

#include <gtest/gtest.h>

namespace db {
namespace {

// Whatever the row text, the direct reading gives what the general parser gives.
TEST(PgRow, ReadsAsTheParserDoes) {
  const char* rows[] = {
      R"({})",
      R"({"id":1,"name":"c4ca4238a0b923820dcc509a6f75849b","score":0.5,"big":1000,"at":"2024-01-01T00:00:01"})",
      R"({"a":null,"b":true,"c":false,"d":"","e":-0,"f":-12,"g":0})",
      R"({"u":18446744073709551615,"over":18446744073709551616,"neg":-9223372036854775808,"under":-9223372036854775809})",
      R"({"f":1.0,"g":2.50,"h":1e+20,"i":1.5E-7,"j":12345678901234567890.123,"k":1e400,"l":-0.0,"m":1e-400})",
      R"({"s":"q\"b\\s\/n\nr\rt\tb\bf\f"})",
      R"({"s":"\u00e9\u0001"})",
      R"({"s":"çğış ünicode ✓ 😀"})",
      "{\"s\":\"bad \xff byte\"}",
      "{\"s\":\"surrogate \xed\xa0\x80\"}",
      "{\"s\":\"raw \x01 control\"}",
      R"({"a":1,"a":2,"b":3})",
      R"({"n":[1,2,{"x":null}],"o":{"k":4}})",
      R"({"a": 1})",
      R"({"a":01})",
      R"({"a":1.})",
      R"({"a":.5})",
      R"({"a":1e})",
      R"({"a":-})",
      R"({"a":tru})",
      R"({"a":1} )",
      R"({"a":1)",
      R"({"a" "b"})",
      "",
      "[1]",
  };
  for (const char* text : rows) {
    core::Json expected = core::Json::parse(text, nullptr, false);
    if (expected.is_discarded()) expected = nullptr;
    core::Json got = pg_row(text);
    EXPECT_EQ(core::dump(got), core::dump(expected)) << text;
    EXPECT_EQ(got.type(), expected.type()) << text;
    if (got.is_object() && expected.is_object()) {
      for (const auto& [k, v] : expected.items()) EXPECT_EQ(got[k].type(), v.type()) << text << k;
    }
  }
}

}  // namespace
}  // namespace db
