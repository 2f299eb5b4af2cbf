/*
 * Pins the exact output of the reply conversions, mostly through tables of a value or line and its
 * expected text. Small builders make the kinds that Value has no direct factory for, and JSON is
 * compared as dumped text, so key order and number format count as well as content. The cases
 * centre on the edges: ill-formed UTF-8, non-finite doubles, the limits of int64, keys that are
 * not strings and errors deep inside a reply.
 */
#include "redisdb/reply.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace redisdb {
namespace {

// Value::of sets only the kind and text, so the number has to be filled in afterwards.
Value dbl(double d) {
  Value v = Value::of(Kind::dbl);
  v.dbl = d;
  return v;
}

Value boolean(bool b) {
  Value v = Value::of(Kind::boolean);
  v.boolean = b;
  return v;
}

Value bulk(std::string s) {
  return Value::of(Kind::bulk, std::move(s));
}

TEST(RvToJson, EveryKind) {
  // The tag is set so that the cases below can show that it reaches neither the value nor a map
  // key.
  Value verbatim = Value::of(Kind::verbatim, "some text");
  verbatim.tag = "txt";
  // One pair followed by the value it qualifies; the expected null shows that even the qualified
  // value is not converted.
  Value attribute = Value::of_items(Kind::attribute, {bulk("k"), bulk("v"), bulk("qualified")});
  // Ill-formed bytes are expected as ef bf bd, the UTF-8 form of U+FFFD. Literals such as "a\xff"
  // "b" are split because a hex escape takes in every hex digit that follows, and `b` is one.
  struct Case {
    const char* name;
    Value value;
    const char* json;
  } cases[] = {
      {"nil", Value::of(Kind::nil), "null"},
      {"negative integer", Value::of_int(-7), "-7"},
      {"bulk", bulk("42"), "\"42\""},
      {"bulk ill-formed",
       bulk("a\xff"
            "b"),
       "\"a\xef\xbf\xbd"
       "b\""},
      {"simple", Value::of(Kind::simple, "PONG"), "\"PONG\""},
      {"ok", Value::of(Kind::ok), "\"OK\""},
      {"array with nil and nested array",
       Value::of_items(Kind::array,
                       {Value::of(Kind::nil), Value::of_items(Kind::array, {Value::of_int(1)})}),
       "[null,[1]]"},
      {"set", Value::of_items(Kind::set, {bulk("a")}), "[\"a\"]"},
      {"map repeated key keeps first position, last value",
       Value::of_items(Kind::map, {bulk("a"), Value::of_int(1), bulk("b"), Value::of_int(2),
                                   bulk("a"), Value::of_int(3)}),
       "{\"a\":3,\"b\":2}"},
      {"map with integer, double, nil, boolean, array keys",
       Value::of_items(Kind::map,
                       {Value::of_int(7), Value::of_int(1), dbl(1.5), Value::of_int(2),
                        Value::of(Kind::nil), Value::of_int(3), boolean(true), Value::of_int(4),
                        Value::of_items(Kind::array, {bulk("x")}), Value::of_int(5)}),
       "{\"7\":1,\"1.5\":2,\"null\":3,\"true\":4,\"[\\\"x\\\"]\":5}"},
      {"map with verbatim key", Value::of_items(Kind::map, {verbatim, Value::of_int(1)}),
       "{\"\\\"some text\\\"\":1}"},
      {"map with ill-formed verbatim, simple and nested keys",
       Value::of_items(Kind::map,
                       {Value::of(Kind::verbatim, "v\xff"), Value::of_int(1),
                        Value::of(Kind::simple, "s\xfe"), Value::of_int(2),
                        Value::of_items(Kind::map, {Value::of(Kind::simple, "k\xc3"), bulk("x")}),
                        Value::of_int(3)}),
       "{\"\\\"v\xef\xbf\xbd\\\"\":1,\"s\xef\xbf\xbd\":2,\"{\\\"k\xef\xbf\xbd\\\":\\\"x\\\"}\":3}"},
      {"ill-formed simple and big number",
       Value::of_items(Kind::array,
                       {Value::of(Kind::simple, "\x80"), Value::of(Kind::bignum, "1\xff")}),
       "[\"\xef\xbf\xbd\",\"1\xef\xbf\xbd\"]"},
      {"double", dbl(2.5), "2.5"},
      {"nan", dbl(std::nan("")), "null"},
      {"inf", dbl(std::numeric_limits<double>::infinity()), "null"},
      {"boolean", boolean(false), "false"},
      {"verbatim drops its tag", verbatim, "\"some text\""},
      {"big number stays text", Value::of(Kind::bignum, "-123456789012345678901234567890"),
       "\"-123456789012345678901234567890\""},
      {"attribute", attribute, "null"},
      {"push", Value::of_items(Kind::push, {bulk("message")}), "null"},
      {"error", Value::of(Kind::error, "ERR boom"), "null"},
      {"int64 min", Value::of_int(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
      {"int64 max", Value::of_int(std::numeric_limits<int64_t>::max()), "9223372036854775807"},
  };
  for (auto& c : cases) {
    // Comparing the dump also checks order: {"a":3,"b":2} shows that the repeated key kept its
    // first place. The case name tells which row failed.
    EXPECT_EQ(rv_to_json(c.value).dump(), c.json) << c.name;
  }
}

TEST(RvStr, TextsAndKindsWithout) {
  EXPECT_EQ(rv_str(Value::of_int(std::numeric_limits<int64_t>::min())), "-9223372036854775808");
  // The literal is split again so that `b` does not join the hex escape.
  EXPECT_EQ(rv_str(bulk("a\xff"
                        "b")),
            "a\xef\xbf\xbd"
            "b");
  EXPECT_EQ(rv_str(Value::of(Kind::ok)), "OK");
  EXPECT_EQ(rv_str(Value::of(Kind::simple, "QUEUED")), "QUEUED");
  // Doubles come out without a needless fraction or an exponent: 3 gives "3" and 1e21 all 22
  // digits. Negative zero keeps its sign, and the non-finite values have texts here although their
  // JSON is null.
  EXPECT_EQ(rv_str(dbl(3)), "3");
  EXPECT_EQ(rv_str(dbl(1e21)), "1000000000000000000000");
  EXPECT_EQ(rv_str(dbl(0.1)), "0.1");
  EXPECT_EQ(rv_str(dbl(-0.0)), "-0");
  EXPECT_EQ(rv_str(dbl(std::nan(""))), "NaN");
  EXPECT_EQ(rv_str(dbl(std::numeric_limits<double>::infinity())), "inf");
  EXPECT_EQ(rv_str(dbl(-std::numeric_limits<double>::infinity())), "-inf");
  // These ten kinds and the five checked above make up the whole enum, so a new kind belongs in
  // one of the two groups. Each value carries the text "x" to show that the kind decides, not a
  // missing text.
  for (Kind k : {Kind::nil, Kind::array, Kind::map, Kind::set, Kind::attribute, Kind::boolean,
                 Kind::verbatim, Kind::bignum, Kind::push, Kind::error}) {
    EXPECT_EQ(rv_str(Value::of(k, "x")), std::nullopt) << static_cast<int>(k);
  }
}

TEST(FlatStrings, KeepsPositionsAndIgnoresOtherKinds) {
  // The nil and the nested array have no text of their own, yet 4 must still arrive at index 3.
  Value arr =
      Value::of_items(Kind::array, {bulk("a"), Value::of(Kind::nil),
                                    Value::of_items(Kind::array, {bulk("x")}), Value::of_int(4)});
  EXPECT_EQ(flat_strings(arr), (std::vector<std::string>{"a", "", "", "4"}));
  // A boolean has a JSON form but no plain text, so it leaves an empty string rather than
  // disappearing.
  EXPECT_EQ(flat_strings(Value::of_items(Kind::set, {boolean(true)})),
            std::vector<std::string>{""});
  EXPECT_TRUE(flat_strings(Value::of(Kind::nil)).empty());
  EXPECT_TRUE(flat_strings(Value::of_int(3)).empty());
  // A map also stores its pairs in `items`, but they must not pass for a list.
  EXPECT_TRUE(flat_strings(Value::of_items(Kind::map, {bulk("a"), bulk("b")})).empty());
}

TEST(ErrorText, KnownAndUnknownCodes) {
  // The rows cover known and unknown codes, each with and without a message. "ERR " differs from
  // "ERR": the space is found, so the long form is used with an empty message. The lower-case row
  // shows that codes are matched by case.
  struct Case {
    const char* line;
    const char* text;
  } cases[] = {
      {"ERR unknown command 'FOO'",
       "An error was signalled by the server - ResponseError: unknown command 'FOO'"},
      {"ERR", "An error was signalled by the server- ResponseError"},
      {"EXECABORT Transaction discarded",
       "An error was signalled by the server - ExecAbortError: Transaction discarded"},
      {"CROSSSLOT Keys in request don't hash to the same slot",
       "An error was signalled by the server - CrossSlot: Keys in request don't hash to the same "
       "slot"},
      {"NOSUB", "An error was signalled by the server- NoSub"},
      {"ERR ", "An error was signalled by the server - ResponseError: "},
      {"WRONGTYPE Operation against a key holding the wrong kind of value",
       "WRONGTYPE: Operation against a key holding the wrong kind of value"},
      {"NOPERM", "NOPERM: Unknown extension error encountered"},
      {"err lower case", "err: lower case"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_text(c.line), c.text) << c.line;
}

TEST(FirstError, DepthFirstKeyBeforeValue) {
  // Both halves of the pair are errors, so the result shows which one is visited first.
  Value map = Value::of_items(
      Kind::map, {Value::of(Kind::error, "ERR key"), Value::of(Kind::error, "ERR value")});
  // The search passes the bulk string, then goes down through the inner array into the map, and so
  // meets "ERR key" before the shallower "ERR later".
  Value reply = Value::of_items(Kind::array, {bulk("ok"), Value::of_items(Kind::array, {map}),
                                              Value::of(Kind::error, "ERR later")});
  // An ASSERT, because the next line dereferences the pointer and must not run on null.
  ASSERT_NE(first_error(reply), nullptr);
  EXPECT_EQ(first_error(reply)->text, "ERR key");
  EXPECT_EQ(first_error(Value::of_items(Kind::array, {bulk("a")})), nullptr);
}

TEST(KeyValueJson, AllThreeKeysInOrder) {
  // The text comparison fixes the key order and shows that a null value is written out, not left
  // out.
  EXPECT_EQ(to_json(KeyValue{"none", -2, nullptr}).dump(),
            R"({"keyType":"none","ttl":-2,"value":null})");
}

}  // namespace
}  // namespace redisdb
