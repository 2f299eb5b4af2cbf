/*
 * Fills the command table with the rows that expose Redis sessions to callers. A row gives the
 * command's name, its arguments and a handler that reads those arguments by name, fetches the
 * shared RedisState and calls the matching session or browse function. The results become Json,
 * with null standing for success without a value. An argument name and kind in a row's list must
 * match what its handler reads.
 */
#include "redisdb/commands.h"

#include "redisdb/browse.h"
#include "redisdb/session.h"

namespace redisdb {
namespace {

using core::Json;
using lib::Call;

// The handlers share one RedisState held by the application, which is how a session opened by one
// call is found by the next.
RedisState& state_of(Call& c) {
  return c.app.state<RedisState>();
}

}  // namespace

void register_commands(lib::Router& r) {
  using namespace lib;
  const std::vector<std::string> injected = {"RedisState"};
  r.add(
      {"redis_close", Runs::task, {text("sessionId")}, injected, [](Call& c) -> core::Result<Json> {
         // This row answers null for any session id and reports no error, unlike the cancel row
         // below.
         redis_close(state_of(c), c.args.text("sessionId"));
         return Json();
       }});
  r.add({"redis_cancel",
         Runs::task,
         {text("sessionId")},
         injected,
         [](Call& c) -> core::Result<Json> {
           return null_or_error(redis_cancel(state_of(c), c.args.text("sessionId")));
         }});
  r.add({"redis_command",
         Runs::task,
         {text("sessionId"), text_list("args")},
         injected,
         [](Call& c) -> core::Result<Json> {
           return redis_command(state_of(c), c.args.text("sessionId"), c.args.text_list("args"));
         }});
  r.add({"redis_types",
         Runs::task,
         {text("sessionId"), text_list("keys")},
         injected,
         [](Call& c) -> core::Result<Json> {
           return redis_types(state_of(c), c.args.text("sessionId"), c.args.text_list("keys"));
         }});
  r.add({"redis_expire",
         Runs::task,
         {text("sessionId"), text("key"), integer("ttl")},
         injected,
         [](Call& c) -> core::Result<Json> {
           // The ttl is required here, and 0 removes the expiry instead of deleting the key.
           return null_or_error(redis_expire(state_of(c), c.args.text("sessionId"),
                                             c.args.text("key"), c.args.integer("ttl")));
         }});
  r.add({"redis_del",
         Runs::task,
         {text("sessionId"), text("key")},
         injected,
         [](Call& c) -> core::Result<Json> {
           return null_or_error(
               redis_del(state_of(c), c.args.text("sessionId"), c.args.text("key")));
         }});
  r.add({"redis_set",
         Runs::task,
         {text("sessionId"), text("key"), text("value"), optional(integer("ttl"))},
         injected,
         [](Call& c) -> core::Result<Json> {
           // The ttl may be left out; an absent, zero or negative one stores the key without
           // expiry.
           return null_or_error(redis_set(state_of(c), c.args.text("sessionId"), c.args.text("key"),
                                          c.args.text("value"), c.args.opt_integer("ttl")));
         }});
  r.add({"redis_get",
         Runs::task,
         {text("sessionId"), text("key")},
         injected,
         [](Call& c) -> core::Result<Json> {
           // A key that does not exist is no error: it comes back with type "none" and a null
           // value.
           OD_ASSIGN(KeyValue kv,
                     redis_get(state_of(c), c.args.text("sessionId"), c.args.text("key")));
           return to_json(kv);
         }});
  r.add({"redis_keys",
         Runs::task,
         {text("sessionId"), text("pattern")},
         injected,
         [](Call& c) -> core::Result<Json> {
           // The names are sorted, and a large database gives only part of its keys.
           OD_ASSIGN(auto names,
                     redis_keys(state_of(c), c.args.text("sessionId"), c.args.text("pattern")));
           return Json(names);
         }});
  r.add({"redis_connect",
         Runs::task,
         {text("sessionId"), text("host"), u16("port"), optional(text("username")),
          optional(text("password")), optional(integer("db")), optional(boolean("cluster")),
          optional(text_list("nodes"))},
         injected,
         [](Call& c) -> core::Result<Json> {
           const auto& a = c.args;
           // Arguments go by position, and username and password have the same type, so swapping
           // them would still compile.
           return null_or_error(
               redis_connect(state_of(c), a.text("sessionId"), a.text("host"), a.u16("port"),
                             a.opt_text("username"), a.opt_text("password"), a.opt_integer("db"),
                             a.opt_boolean("cluster"), a.opt<std::vector<std::string>>("nodes")));
         }});
}

}  // namespace redisdb
