/*
 * Tests the router through a small table of sample rows that cover both places to run, typed and
 * optional arguments, failures, exceptions and two kinds of byte answer. Most tests go through the
 * `answer` helper, which turns a call's outcome into one comparable string. Those concerned with
 * timing or with the untouched reply call invoke directly, and the depth test builds a router of
 * its own.
 */
#include "lib/router/router.h"

#include <gtest/gtest.h>

#include "lib/router/json_text.h"
#include "support/recording_app.h"

namespace {

using lib::Json;

lib::Router sample_router() {
  lib::Router r;
  r.add({"redis_set", lib::Runs::task,
         {lib::text("sessionId"), lib::text("key"), lib::text("value"), lib::optional(lib::integer("ttl"))},
         {"RedisState"},
         [](lib::Call& c) -> core::Result<Json> {
           Json out = {{"key", c.args.text("key")}};
           // Gives null when the argument is absent, so the tests can see that a missing ttl and a
           // null ttl decode alike.
           out["ttl"] = c.args.opt_integer("ttl") ? Json(*c.args.opt_integer("ttl")) : Json();
           return out;
         }});
  // `count` is read but multiplied by 0, so its accessor is exercised while the answer stays the
  // port: port 65535 with count 4294967295 gives 65535.
  r.add({"net_tcp_ping", lib::Runs::task, {lib::text("host"), lib::u16("port"), lib::u32("count")}, {},
         [](lib::Call& c) -> core::Result<Json> { return c.args.u16("port") + 0 * c.args.u32("count"); }});
  r.add({"voice_set_volume", lib::Runs::main_thread, {lib::text("userId"), lib::number("volume")}, {},
         [](lib::Call& c) -> core::Result<Json> { return c.args.number("volume"); }});
  r.add({"boom", lib::Runs::task, {}, {}, [](lib::Call&) -> core::Result<Json> { throw std::runtime_error("x"); }});
  r.add({"boom_main", lib::Runs::main_thread, {}, {},
         [](lib::Call&) -> core::Result<Json> { throw std::runtime_error("y"); }});
  r.add({"written", lib::Runs::main_thread, {}, {},
         [](lib::Call&) -> core::Result<Json> { return lib::json_text(R"({"a":[1,"x"],"b":2.5})"); }});
  // Bytes without a subtype, the counterpart to "written": they must not be taken for JSON text.
  r.add({"bytes", lib::Runs::main_thread, {}, {},
         [](lib::Call&) -> core::Result<Json> { return Json::binary({1, 2}); }});
  r.add({"fails", lib::Runs::task, {}, {}, [](lib::Call&) -> core::Result<Json> { return core::err("Bağlantı yok"); }});
  return r;
}

// Gives the dumped answer, or "ERR " and the error text. Since call waits for the reply, the local
// app is still alive while a task row's handler runs.
std::string answer(const lib::Router& r, const std::string& name, const std::string& args) {
  testing_support::RecordingApp app;
  auto res = r.call({name, Json::parse(args)}, app);
  return res ? core::dump(res.value()) : "ERR " + res.error();
}

// The cases pin exact name matching (letter case and a trailing space both matter), ignored extra
// keys, and the edges of the number types: 65535 fits u16 and 65536 does not, and -1 is no u32.
// Volume 1 comes back as "1.0" because it is decoded to a float.
TEST(Router, DecodingTable) {
  auto r = sample_router();
  struct Case {
    const char* name;
    const char* args;
    const char* want;
  } cases[] = {
      {"Redis_set", "{}", "ERR Command Redis_set not found"},
      {"redis_set ", "{}", "ERR Command redis_set  not found"},
      {"redis_set", R"({"sessionId":"s","key":"k","value":"v"})", R"({"key":"k","ttl":null})"},
      {"redis_set", R"({"sessionId":"s","key":"k","value":"v","ttl":null})", R"({"key":"k","ttl":null})"},
      {"redis_set", R"({"sessionId":"s","key":"k","value":"v","ttl":5,"extra":1})", R"({"key":"k","ttl":5})"},
      {"redis_set", R"({"session_id":"s","key":"k","value":"v"})",
       "ERR invalid args `sessionId` for command `redis_set`: command redis_set missing required key sessionId"},
      // The first bad argument in declared order is the one reported.
      {"redis_set", R"({"sessionId":1,"key":2})",
       "ERR invalid args `sessionId` for command `redis_set`: invalid type: integer `1`, expected a string"},
      {"redis_set", R"({"sessionId":"s","key":null,"value":"v"})",
       "ERR invalid args `key` for command `redis_set`: invalid type: null, expected a string"},
      {"net_tcp_ping", R"({"host":"h","port":65535,"count":4294967295})", "65535"},
      {"net_tcp_ping", R"({"host":"h","port":65536,"count":1})",
       "ERR invalid args `port` for command `net_tcp_ping`: invalid value: integer `65536`, expected u16"},
      {"net_tcp_ping", R"({"host":"h","port":1,"count":-1})",
       "ERR invalid args `count` for command `net_tcp_ping`: invalid value: integer `-1`, expected u32"},
      {"voice_set_volume", R"({"userId":"u","volume":1})", "1.0"},
      {"voice_set_volume", R"({"userId":"u","volume":0.5})", "0.5"},
      {"fails", "{}", "ERR Bağlantı yok"},
  };
  for (const auto& c : cases) EXPECT_EQ(answer(r, c.name, c.args), c.want) << c.name << " " << c.args;
}

// A library's exception text never reaches the page; the log keeps it.
TEST(Router, ExceptionsInHandlersBecomeErrorTexts) {
  // One row throws in the blocking pool and the other on the calling thread, so both ways through
  // invoke are covered. The thrown "x" and "y" must not show up in the answers.
  auto r = sample_router();
  EXPECT_EQ(answer(r, "boom", "{}"), "ERR boom: beklenmeyen hata");
  EXPECT_EQ(answer(r, "boom_main", "{}"), "ERR boom_main: beklenmeyen hata");
}

// Arguments built in memory are held to the same depth as parsed ones, before
// any reader copies them.
TEST(Router, ArgumentsDeeperThanTheLimitAreRefused) {
  lib::Router r;
  r.add({"put", lib::Runs::task, {lib::any("body")}, {},
         [](lib::Call& c) -> core::Result<Json> { return c.args.json("body").is_array(); }});
  auto args_of_depth = [](size_t depth) {
    Json v = Json::array();
    // Starts at 1 because the empty array is already one level: depth 3 gives [[[]]]. The object
    // around `body` does not count, as each argument's value is checked by itself.
    for (size_t i = 1; i < depth; ++i) v = Json::array({std::move(v)});
    Json args = Json::object();
    args["body"] = std::move(v);
    return args;
  };
  testing_support::RecordingApp app;
  // Exactly the limit is still accepted; only deeper values are refused.
  auto at_limit = r.call({"put", args_of_depth(core::kMaxJsonDepth)}, app);
  ASSERT_TRUE(at_limit.ok()) << at_limit.error();
  auto deep = r.call({"put", args_of_depth(100000)}, app);
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error(),
            "invalid args `body` for command `put`: JSON nested deeper than 512 levels");
}

TEST(Router, MainThreadRowsAnswerBeforeInvokeReturns) {
  auto r = sample_router();
  testing_support::RecordingApp app;
  bool answered = false;
  // The row is a main-thread one, so the flag is set by the time invoke returns. For a task row,
  // reading it straight afterwards would be a race.
  EXPECT_TRUE(r.invoke({"voice_set_volume", Json::parse(R"({"userId":"u","volume":2})")}, app,
                       [&](core::Result<Json>) { answered = true; }));
  EXPECT_TRUE(answered);
  // An unknown name must give false without touching the reply, whose FAIL would otherwise end the
  // test as failed.
  EXPECT_FALSE(r.invoke({"nope", Json::object()}, app, [](core::Result<Json>) { FAIL(); }));
}

// The host receives the text itself; callers that wait for the answer see the value.
TEST(Router, WrittenJsonTextAnswers) {
  auto r = sample_router();
  testing_support::RecordingApp app;
  std::string sent;
  EXPECT_TRUE(r.invoke({"written", Json::object()}, app, [&](core::Result<Json> a) {
    const auto* text = lib::json_text_of(*a);
    // `sent` stays empty if the reply was not marked as written text, and the comparison below
    // then fails.
    if (text) sent.assign(text->begin(), text->end());
  }));
  EXPECT_EQ(sent, R"({"a":[1,"x"],"b":2.5})");
  // Here call has parsed the text and `answer` dumps the value again; the result is the same
  // because the text is compact with its keys in sorted order.
  EXPECT_EQ(answer(r, "written", "{}"), R"({"a":[1,"x"],"b":2.5})");
  auto bytes = r.call({"bytes", Json::object()}, app);
  EXPECT_TRUE(bytes->is_binary());
  EXPECT_EQ(lib::json_text_of(*bytes), nullptr);
}

}  // namespace
