/*
 * Pins down the JSON layer's accepted inputs and its exact error texts, which callers and users
 * see. Most tests are tables pairing a JSON text with the expected outcome, where a marker such as
 * "ok" or an empty string means success. The depth tests run each text through both the plain and
 * the strict parser, then put the parsed value through the in-memory check, so the three cannot
 * drift apart on where the limit lies.
 */
#include <gtest/gtest.h>

#include "core/json.h"
#include "core/json_read.h"

namespace {

using core::Json;
using namespace std::string_literals;

TEST(Json, DumpKeepsInsertionOrderAndReplacesBadUtf8) {
  Json j = Json::object();
  j["z"] = 1;
  // 0xFF can never occur in UTF-8. It comes out as EF BF BD, the three bytes of U+FFFD, and "z"
  // stays ahead of "a" because keys are not sorted.
  j["a"] = std::string("x\xFFy");
  EXPECT_EQ(core::dump(j), "{\"z\":1,\"a\":\"x\xEF\xBF\xBDy\"}");
  EXPECT_EQ(core::dump(j, 2), "{\n  \"z\": 1,\n  \"a\": \"x\xEF\xBF\xBDy\"\n}");
}

// Covers both error families: "invalid type" for the wrong kind of value, and "invalid value" for
// an integer out of range. 4294967295 is the largest u32 and must pass. A list reports the error
// of its first bad element.
TEST(JsonRead, TypedReadsAndTheirErrors) {
  struct Case {
    std::string json;
    // A plain function pointer is enough because the lambdas capture nothing.
    std::string (*read)(const Json&);
    std::string want;
  } cases[] = {
      {"\"true\"", [](const Json& v) { auto r = core::read_bool(v); return r ? "ok" : r.error(); },
       "invalid type: string \"true\", expected a boolean"},
      {"70000", [](const Json& v) { auto r = core::read_u16(v); return r ? "ok" : r.error(); },
       "invalid value: integer `70000`, expected u16"},
      {"-1", [](const Json& v) { auto r = core::read_u32(v); return r ? "ok" : r.error(); },
       "invalid value: integer `-1`, expected u32"},
      {"4294967295", [](const Json& v) { auto r = core::read_u32(v); return r ? "ok" : r.error(); }, "ok"},
      {"5.0", [](const Json& v) { auto r = core::read_i64(v); return r ? "ok" : r.error(); },
       "invalid type: floating point `5`, expected i64"},
      {"5", [](const Json& v) { auto r = core::read_f32(v); return r ? "ok" : r.error(); }, "ok"},
      {"null", [](const Json& v) { auto r = core::read_text(v); return r ? "ok" : r.error(); },
       "invalid type: null, expected a string"},
      {"[1,\"x\"]",
       [](const Json& v) { auto r = core::read_list<int64_t>(v, core::read_i64); return r ? "ok" : r.error(); },
       "invalid type: string \"x\", expected i64"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(Json::parse(c.json)), c.want) << c.json;
}

TEST(JsonRead, FieldReaderMissingAndOptional) {
  Json obj = Json::parse(R"({"a":"x","b":null})");
  auto r = core::FieldReader::of(obj, "struct Thing");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->req("a", core::read_text).value(), "x");
  EXPECT_EQ(r->req("c", core::read_text).error(), "missing field `c`");
  EXPECT_FALSE(r->opt("b", core::read_text).value().has_value());
  // The field is present but null, and or_default treats that like an absent one.
  EXPECT_EQ(r->or_default<int64_t>("b", core::read_i64, 7).value(), 7);
  EXPECT_EQ(core::FieldReader::of(Json(3), "struct Thing").error(),
            "invalid type: integer `3`, expected struct Thing");
}

// The minimum of 1 makes "b" optional by position: ["x"] and ["x",null] read alike through opt.
// The object case lists "b" first to show that named fields ignore order.
TEST(JsonRead, PositionalFieldReaderTakesValuesInKeyOrder) {
  struct Case {
    const char* json;
    std::string want;  // "a|b" as read, or the error
  } cases[] = {
      {R"(["x",null])", "x|-"},
      {R"(["x"])", "x|-"},
      {R"({"b":"y","a":"x"})", "x|y"},
      {R"([])", "invalid length 0, expected struct Pair with 2 elements"},
      {R"(["x","y","z"])", "invalid length 3, expected struct Pair with 2 elements"},
      {R"(true)", "invalid type: boolean `true`, expected struct Pair"},
      {R"([1])", "invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    Json v = Json::parse(c.json);
    // The lambda gives OD_ASSIGN a function returning a Result to leave early from, so a failed
    // step becomes the case's outcome and not the end of the test.
    auto got = [&]() -> core::Result<std::string> {
      OD_ASSIGN(auto f, core::FieldReader::of(v, {"a", "b"}, 1, "struct Pair"));
      OD_ASSIGN(std::string a, f.req("a", core::read_text));
      OD_ASSIGN(auto b, f.opt("b", core::read_text));
      return a + "|" + b.value_or("-");
    }();
    EXPECT_EQ(got ? *got : got.error(), c.want) << c.json;
  }
  Json absent = Json::parse(R"(["x"])");
  Json null = Json::parse(R"(["x",null])");
  // Unlike opt and or_default, if_absent tells the two apart: a missing value takes the default
  // "d", while an explicit null goes to read_text and fails.
  auto if_absent = [](const Json& v) {
    auto f = core::FieldReader::of(v, {"a", "b"}, 1, "struct Pair");
    auto r = f->if_absent<std::string>("b", core::read_text, "d");
    return r ? *r : r.error();
  };
  EXPECT_EQ(if_absent(absent), "d");
  EXPECT_EQ(if_absent(null), "invalid type: null, expected a string");
}

TEST(JsonRead, StrictParseRejectsDuplicateKeysAtAnyDepth) {
  // "a" occurs twice but in different objects, which is no duplicate.
  EXPECT_TRUE(core::parse_json_strict(R"({"a":1,"b":{"a":2}})"));
  EXPECT_EQ(core::parse_json_strict(R"({"a":1,"a":2})").error(), "duplicate field `a`");
  EXPECT_EQ(core::parse_json_strict(R"([{"x":{"k":1,"k":2}}])").error(), "duplicate field `k`");
  EXPECT_FALSE(core::parse_json_strict("{"));
}

// Depth is counted outside strings only; both parsers and the in-memory check
// agree on where the limit lies, and parse errors are our own text. A NUL byte
// ends nothing: the text after it is read (and refused) like any other.
// What could not be read is a decode failure, however deep the reader found it.
TEST(JsonRead, EveryReadFailureIsOfKindDecode) {
  // The reader points at the temporary object, which lives until the end of this statement, so req
  // has to be chained here and not called later.
  const auto missing = core::FieldReader::of(Json::object(), "struct Thing")
                           ->req<std::string>("name", core::read_text);
  // One failure from each route: syntax, duplicate key, integer range, list element and missing
  // field.
  const core::Error failures[] = {
      core::parse_json("[1,]").failure(),
      core::parse_json_strict(R"({"a":1,"a":2})").failure(),
      core::read_u16(Json(70000)).failure(),
      core::read_list<std::string>(Json::array({"a", 1}), core::read_text).failure(),
      missing.failure(),
  };
  for (const auto& e : failures) EXPECT_EQ(e.kind, core::ErrorKind::decode) << e.text;
}

TEST(Json, DepthLimitAndParseErrors) {
  const size_t limit = core::kMaxJsonDepth;
  // nested(n) is n opening and n closing brackets, exactly n levels deep.
  auto nested = [](size_t n) { return std::string(n, '[') + std::string(n, ']'); };
  const std::string too_deep = "JSON nested deeper than 512 levels";
  // An object around the brackets adds a level, so limit - 1 inside it passes and limit does not.
  // Brackets within strings are free, even after an escaped quote. Positions count from 1, and "{"
  // fails at byte 2, just past its end. The s suffix keeps the bytes after \0, which a plain
  // literal would lose on conversion to std::string.
  struct Case {
    std::string text;
    std::string want;  // "" when it parses
  } cases[] = {
      {nested(limit), ""},
      {nested(limit + 1), too_deep},
      {"{\"a\":" + nested(limit - 1) + "}", ""},
      {"{\"a\":" + nested(limit) + "}", too_deep},
      {"[\"" + std::string(limit + 1, '[') + "\"]", ""},
      {"[\"\\\"" + std::string(limit + 1, '{') + "\"]", ""},
      {nested(200000), too_deep},
      {"{", "invalid JSON at byte 2"},
      {"[1,]", "invalid JSON at byte 4"},
      {"\"\\ud800\"", "invalid JSON at byte 8"},
      {"{}\0{\"enabled\":true}"s, "invalid JSON at byte 3"},
      {"[1\0]"s, "invalid JSON at byte 3"},
      {"\0"s, "invalid JSON at byte 1"},
      {"[\"a\0\"]"s, "invalid JSON at byte 4"},
  };
  for (const auto& c : cases) {
    auto plain = core::parse_json(c.text);
    auto strict = core::parse_json_strict(c.text);
    // The deepest text is 400000 bytes long, so failure messages show 40 at most.
    std::string shown = c.text.substr(0, 40);
    EXPECT_EQ(plain ? "" : plain.error(), c.want) << shown;
    EXPECT_EQ(strict ? "" : strict.error(), c.want) << shown;
    if (plain) {
      // Text that passed the textual limit must also pass as a value, or the two checks would be
      // counting levels differently.
      EXPECT_TRUE(core::check_json_depth(*plain)) << shown;
    }
  }
  Json deep = Json::array();
  // Starting from one empty array, 512 wraps make 513 levels, one too many. Moving avoids copying
  // the nested value on each round, which would recurse through all its levels.
  for (size_t i = 0; i < limit; ++i) deep = Json::array({std::move(deep)});
  EXPECT_EQ(core::check_json_depth(deep).error(), too_deep);
}

}  // namespace
