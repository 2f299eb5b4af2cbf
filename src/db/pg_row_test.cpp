#include "db/pg_row.h"

#include <gtest/gtest.h>

namespace db {
namespace {

// Whatever the row text, the direct reading gives what the general reading gives.
TEST(PgRow, ReadsAsTheParserDoes) {
  const char* rows[] = {
      R"({})",
      R"({"id":1,"name":"c4ca4238a0b923820dcc509a6f75849b","score":0.5,"big":1000,"at":"2024-01-01T00:00:01"})",
      R"({"a":null,"b":true,"c":false,"d":"","e":-0,"f":-12,"g":0})",
      R"({"u":18446744073709551615,"over":18446744073709551616,"neg":-9223372036854775808,"under":-9223372036854775809})",
      R"({"f":1.0,"g":2.50,"h":1e+20,"i":1.5E-7,"j":12345678901234567890.123,"l":-0.0,"m":1e-400})",
      R"({"s":"q\"b\\s\/n\nr\rt\tb\bf\f"})",
      R"({"s":"\u00e9\u0001"})",
      R"({"s":"çğış ünicode ✓ 😀"})",
      "{\"s\":\"bad \xff byte\"}",
      "{\"s\":\"surrogate \xed\xa0\x80\"}",
      "{\"s\":\"raw \x01 control\"}",
      R"({"a":1,"a":2,"b":3})",
      R"({"k":12345678901234567.89,"t":1234567890123456789012345678901234567890,"n":"NaN"})",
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
    core::Json expected = pg_json(text);
    core::Json got = pg_row(text);
    EXPECT_EQ(core::dump(got), core::dump(expected)) << text;
    EXPECT_EQ(got.type(), expected.type()) << text;
    if (got.is_object() && expected.is_object()) {
      for (const auto& [k, v] : expected.items()) EXPECT_EQ(got[k].type(), v.type()) << text << k;
    }
  }
}

// Numbers keep their value: a double where it holds the token's decimal value
// and scale, the exact text where it does not; the row text says the same.
TEST(PgRow, NumbersADoubleDoesNotHoldKeepTheirText) {
  struct Case {
    const char* token;
    const char* dumped;
    // The parser refuses a value beyond a double's range in nested text, whose row is null.
    bool nested = true;
  };
  const Case cases[] = {
      {"12345678901234567.89", R"("12345678901234567.89")"},
      {"12345678901234568.00", R"("12345678901234568.00")"},
      {"1.2345678901234568e+16", "1.2345678901234568e+16"},
      {"1e+15", "1e+15"},
      {"1234567890123456789012345678901234567890", R"("1234567890123456789012345678901234567890")"},
      {"0.1234567890123456789", R"("0.1234567890123456789")"},
      {"18446744073709551616", R"("18446744073709551616")"},
      {"18446744073709551615", "18446744073709551615"},
      {"-9223372036854775809", R"("-9223372036854775809")"},
      {"1.50", R"("1.50")"},
      {"1.5", "1.5"},
      {"0.1", "0.1"},
      {"-0.5", "-0.5"},
      {"0.000", R"("0.000")"},
      {"1.5e-07", "1.5e-07"},
      {"3.4028235e+38", "3.4028235e+38"},
      {"1e400", R"("1e400")", false},
      {"1e-400", R"("1e-400")"},
  };
  for (const auto& c : cases) {
    std::string flat = std::string(R"({"v":)") + c.token + "}";
    std::string nested = std::string(R"({"v":)") + c.token + R"(,"n":[1]})";
    EXPECT_EQ(core::dump(pg_row(flat)["v"]), c.dumped) << c.token;
    EXPECT_EQ(core::dump(pg_row(nested)),
              c.nested ? std::string(R"({"v":)") + c.dumped + R"(,"n":[1]})" : "null")
        << c.token;
    PgRowsText rows;
    rows.add(flat);
    EXPECT_EQ(rows.take().rows, std::string(R"([{"v":)") + c.dumped + "}]") << c.token;
  }
}

}  // namespace
}  // namespace db
