#include "db/pg_row.h"

#include <gtest/gtest.h>

namespace db {
namespace {

// What pg_cell reads, dumped, and what the writer writes for the same text.
std::string read_dumped(PgKind kind, std::string_view text) {
  return core::dump(pg_cell(kind, text));
}
std::string written(PgKind kind, std::string_view text) {
  core::JsonWriter out;
  PgCellWriter writer;
  writer.write(out, kind, text);
  return out.take();
}

// Numbers keep their value: a double where it holds the token's decimal value
// and scale, the exact text where it does not; json text holding the same
// number says the same, and the writer writes what the reading gives.
TEST(PgCell, NumbersADoubleDoesNotHoldKeepTheirText) {
  struct Case {
    const char* token;
    const char* dumped;
    // The JSON reading refuses a value beyond a double's range, and the json cell is its text.
    bool in_json = true;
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
      {"-9223372036854775808", "-9223372036854775808"},
      {"-9223372036854775809", R"("-9223372036854775809")"},
      {"1.50", R"("1.50")"},
      {"1.5", "1.5"},
      {"0.1", "0.1"},
      {"-0.5", "-0.5"},
      {"0.000", R"("0.000")"},
      {"0.0000001", "1e-07"},
      {"1.5e-07", "1.5e-07"},
      {"3.4028235e+38", "3.4028235e+38"},
      {"-0", "-0.0"},
      {"1e400", R"("1e400")", false},
      {"1e-400", R"("1e-400")"},
      {"NaN", R"("NaN")"},
      {"Infinity", R"("Infinity")"},
      {"-Infinity", R"("-Infinity")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_dumped(PgKind::number, c.token), c.dumped) << c.token;
    EXPECT_EQ(written(PgKind::number, c.token), c.dumped) << c.token;
    if (std::string_view(c.token).find_first_of("NI") != std::string_view::npos) continue;
    std::string json = std::string(R"({"v":)") + c.token + R"(,"n":[1]})";
    EXPECT_EQ(read_dumped(PgKind::json, json),
              c.in_json ? std::string(R"({"v":)") + c.dumped + R"(,"n":[1]})"
                        : core::dump(core::Json(json)))
        << c.token;
  }
}

// Every kind reads the server's text as to_json writes it, and the writer
// writes the dump of that reading.
TEST(PgCell, KindsReadTheTextAsToJsonWritesIt) {
  struct Case {
    PgKind kind;
    std::string text;
    const char* dumped;
  };
  const Case cases[] = {
      {PgKind::boolean, "t", "true"},
      {PgKind::boolean, "f", "false"},
      {PgKind::timestamp, "2024-01-02 03:04:05.12", R"("2024-01-02T03:04:05.12")"},
      {PgKind::timestamp, "0044-03-15 03:04:05 BC", R"("0044-03-15T03:04:05 BC")"},
      {PgKind::timestamp, "294276-12-31 23:59:59.999999", R"("294276-12-31T23:59:59.999999")"},
      {PgKind::timestamp, "infinity", R"("infinity")"},
      {PgKind::timestamptz, "2024-01-02 03:04:05.12+00", R"("2024-01-02T03:04:05.12+00:00")"},
      {PgKind::timestamptz, "2024-01-02 03:04:05-08", R"("2024-01-02T03:04:05-08:00")"},
      {PgKind::timestamptz, "2024-01-02 03:04:05+05:30", R"("2024-01-02T03:04:05+05:30")"},
      {PgKind::timestamptz, "0044-03-15 03:04:05+00 BC", R"("0044-03-15T03:04:05+00:00 BC")"},
      {PgKind::timestamptz, "1850-01-01 00:19:32+00:19:32", R"("1850-01-01T00:19:32+00:19:32")"},
      {PgKind::timestamptz, "-infinity", R"("-infinity")"},
      {PgKind::json, R"({"k": [1, 2], "s": "\u00e9", "a": 1, "b": {"a": 2}})",
       R"({"k":[1,2],"s":"é","a":1,"b":{"a":2}})"},
      // A json value keeps every pair as written: only its text shows them all.
      {PgKind::json, R"({"k": [1, 2], "s": "\u00e9", "a": 1, "a": 2})", nullptr},
      {PgKind::json, R"([{"a": 1}, {"b": {"c": 1, "c": 1}}])", nullptr},
      {PgKind::json, R"({"s": "-0", "t": "\"-0", "v": [-0, 0, -0.5, 10, -0]})",
       R"({"s":"-0","t":"\"-0","v":[-0.0,0,-0.5,10,-0.0]})"},
      {PgKind::json, "null", "null"},
      {PgKind::json, R"("1.50")", R"("1.50")"},
      {PgKind::json, std::string(600, '[') + std::string(600, ']'), nullptr},  // too deep: its text
      {PgKind::text, "q\"b\\s/n\nr\rt\tb\bf\f\x01\x1f\x7f ✓ 😀",
       R"("q\"b\\s/n\nr\rt\tb\bf\f\u0001\u001f)"
       "\x7f ✓ 😀\""},
      {PgKind::text, "\\xff61", R"("\\xff61")"},
      {PgKind::text, "bad \xff byte", "\"bad \xef\xbf\xbd byte\""},
      {PgKind::text, "", R"("")"},
  };
  for (const auto& c : cases) {
    std::string want = c.dumped ? c.dumped : core::dump(core::Json(c.text));
    EXPECT_EQ(read_dumped(c.kind, c.text), want) << c.text;
    EXPECT_EQ(written(c.kind, c.text), want) << c.text;
  }
}

}  // namespace
}  // namespace db
