/*
 * Exercises key reading, writing, listing and cluster routing against real Redis servers. A test
 * opens a named session in its own RedisState, prepares data through raw commands, then compares
 * what the redis_ functions return. Errors are folded into a Json text, so success and failure are
 * checked by the same comparison. The single-server tests flush the database they select before
 * filling it. The cluster tests flush nothing, so where an exact key list or an empty slot matters
 * they build names from the process id.
 */
#include "redisdb/browse.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "redisdb/cluster.h"
#include "redisdb/test_servers.h"

namespace redisdb {
namespace {

using core::Json;
using namespace redisdb::testing;

// Turns a failure into the text "error: ..." instead of stopping, so a setup call whose result is
// ignored fails silently and shows up only in a later check.
Json cmd(RedisState& st, const std::string& id, std::vector<std::string> args) {
  auto r = redis_command(st, id, args);
  if (!r) return "error: " + r.error();
  return *r;
}

Json get(RedisState& st, const std::string& id, const std::string& key) {
  auto r = redis_get(st, id, key);
  if (!r) return "error: " + r.error();
  return to_json(*r);
}

// The members of a type map stand in no defined order.
nlohmann::json unordered(const Json& j) {
  // Going through text gives a nlohmann::json, whose objects keep their keys sorted, so two maps
  // with equal members compare equal whatever order they were filled in.
  return nlohmann::json::parse(j.dump());
}

// Fills database 6 with one key of every type.
void fill_every_type(RedisState& st) {
  open_single(st, "s", 6);
  // Without the flush a second run would append to the list again, and the exact values expected
  // from it would no longer match.
  cmd(st, "s", {"FLUSHDB"});
  cmd(st, "s", {"SET", "str", "42"});
  // The repeated "b" and the unsorted order show that a list comes back as stored.
  cmd(st, "s", {"RPUSH", "list", "b", "a", "b"});
  cmd(st, "s", {"SADD", "set", "only"});
  // The infinite score has no JSON number, so the reading side is expected to give null for "top".
  cmd(st, "s", {"ZADD", "zset", "1", "a", "2.5", "b", "+inf", "top"});
  cmd(st, "s", {"HSET", "hash", "f1", "v1", "f2", "v2"});
  cmd(st, "s", {"XADD", "stream", "*", "field", "value"});
  // The literal is split because a hex escape takes as many hex digits as follow: written in one
  // piece, the "b" would become part of the escape. The byte 0xFF is never valid UTF-8 and must
  // come back as U+FFFD.
  cmd(st, "s",
      {"SET", "bytes",
       std::string("a\xff"
                   "b")});
}

TEST(RedisGet, EveryType) {
  REDIS_SERVERS_OR_SKIP();
  RedisState st;
  fill_every_type(st);
  // The ttl values follow Redis's own TTL answers: -1 for a key without expiry, -2 for a key that
  // does not exist. A missing key is therefore an ordinary result of type "none", not an error.
  struct Case {
    const char* key;
    const char* json;
  } cases[] = {
      {"str", R"({"keyType":"string","ttl":-1,"value":"42"})"},
      {"list", R"({"keyType":"list","ttl":-1,"value":["b","a","b"]})"},
      {"set", R"({"keyType":"set","ttl":-1,"value":["only"]})"},
      {"zset",
       R"({"keyType":"zset","ttl":-1,"value":[{"member":"a","score":1},{"member":"b","score":2.5},{"member":"top","score":null}]})"},
      {"hash", R"({"keyType":"hash","ttl":-1,"value":{"f1":"v1","f2":"v2"}})"},
      {"stream", R"({"keyType":"stream","ttl":-1,"value":null})"},
      {"missing", R"({"keyType":"none","ttl":-2,"value":null})"},
      {"bytes",
       "{\"keyType\":\"string\",\"ttl\":-1,\"value\":\"a\xef\xbf\xbd"
       "b\"}"},
  };
  // The dumped text is compared, not the parsed value, so the order of the members keyType, ttl,
  // value is checked too.
  for (const auto& c : cases) EXPECT_EQ(get(st, "s", c.key).dump(), c.json) << c.key;
  EXPECT_EQ(get(st, "nobody", "str"), "error: Redis oturumu bulunamadı");
}

TEST(RedisTypes, PipelinedOnOneServer) {
  REDIS_SERVERS_OR_SKIP();
  RedisState st;
  // An empty key list succeeds with an empty object even though the session "nobody" does not
  // exist.
  EXPECT_EQ(*redis_types(st, "nobody", {}), Json::object());
  fill_every_type(st);
  // "str" is asked for twice and "missing" has no key behind it: the expected object names the
  // first once and gives the second the type "none".
  auto types =
      redis_types(st, "s", {"str", "list", "set", "zset", "hash", "stream", "missing", "str"});
  ASSERT_TRUE(types) << types.error();
  EXPECT_EQ(unordered(*types), nlohmann::json::parse(R"({"str":"string","list":"list","set":"set",
    "zset":"zset","hash":"hash","stream":"stream","missing":"none"})"));
}

TEST(RedisWrites, SetDelExpire) {
  REDIS_SERVERS_OR_SKIP();
  RedisState st;
  open_single(st, "s", 7);
  cmd(st, "s", {"FLUSHDB"});
  // No ttl, zero and a negative ttl must all store the key without expiry, which TTL reports as
  // -1.
  for (std::optional<int64_t> ttl :
       {std::optional<int64_t>(), std::optional<int64_t>(0), std::optional<int64_t>(-5)}) {
    ASSERT_TRUE(redis_set(st, "s", "k", "v", ttl));
    EXPECT_EQ(cmd(st, "s", {"TTL", "k"}), -1);
  }
  // TTL rounds to the nearest second, so a read straight after the write still gives the full 60.
  ASSERT_TRUE(redis_set(st, "s", "k", "v", 60));
  EXPECT_EQ(cmd(st, "s", {"TTL", "k"}), 60);
  // Zero takes the expiry away and keeps the key. A plain EXPIRE with 0 would delete it, and TTL
  // would then answer -2 instead of -1.
  ASSERT_TRUE(redis_expire(st, "s", "k", 0));
  EXPECT_EQ(cmd(st, "s", {"TTL", "k"}), -1);
  ASSERT_TRUE(redis_expire(st, "s", "k", 1));
  EXPECT_EQ(cmd(st, "s", {"TTL", "k"}), 1);
  ASSERT_TRUE(redis_del(st, "s", "k"));
  EXPECT_EQ(cmd(st, "s", {"EXISTS", "k"}), 0);
  // The key is already gone here: deleting it or changing its expiry still counts as success.
  EXPECT_TRUE(redis_del(st, "s", "k"));
  EXPECT_TRUE(redis_expire(st, "s", "k", 5));
  EXPECT_TRUE(redis_expire(st, "s", "k", 0));
  // Writing a string over a key of another type succeeds, since SET replaces whatever type was
  // there.
  cmd(st, "s", {"RPUSH", "list", "x"});
  EXPECT_TRUE(redis_set(st, "s", "list", "v", 0));
  auto missing = redis_del(st, "nobody", "k");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Redis oturumu bulunamadı");
}

TEST(RedisKeys, PatternsSortingAndTheScanLimit) {
  REDIS_SERVERS_OR_SKIP();
  RedisState st;
  open_single(st, "s", 8);
  cmd(st, "s", {"FLUSHDB"});
  // Names that differ only by a space or by case, plus one two-byte UTF-8 name, show whether
  // listing trims, folds or reorders them.
  for (const char* k : {"b", "a", " a", "a ", "B", "\xc3\xa9"}) cmd(st, "s", {"SET", k, "1"});
  // A pattern of blanks only lists everything, as "*" would.
  auto all = redis_keys(st, "s", "  ");
  ASSERT_TRUE(all) << all.error();
  // The order is by byte: space (0x20), "B" (0x42), "a" (0x61), "b" (0x62), then 0xC3. "a" stands
  // before "a " because it is a prefix of it.
  EXPECT_EQ(*all, (std::vector<std::string>{" a", "B", "a", "a ", "b", "\xc3\xa9"}));
  // A pattern with other characters keeps its leading space: " a" finds only that key and not "a".
  EXPECT_EQ(*redis_keys(st, "s", " a"), std::vector<std::string>{" a"});
  EXPECT_EQ(*redis_keys(st, "s", "a*"), (std::vector<std::string>{"a", "a "}));

  // One MSET of 4000 pairs creates more keys than a listing collects, in a single round trip.
  std::vector<std::string> mset = {"MSET"};
  for (int i = 0; i < 4000; ++i) {
    mset.push_back("many:" + std::to_string(i));
    mset.push_back("v");
  }
  ASSERT_EQ(cmd(st, "s", mset), "OK");
  auto many = redis_keys(st, "s", "many:*");
  ASSERT_TRUE(many);
  // Collecting stops somewhere from 3000 on but before all 4000 are read. The exact count is left
  // open because SCAN hands out keys in batches of varying size.
  EXPECT_GE(many->size(), 3000u);
  EXPECT_LT(many->size(), 4000u);
  EXPECT_TRUE(std::is_sorted(many->begin(), many->end()));
  // SCAN may return a key more than once. Equal names would be neighbours in a sorted list, so
  // this finds any repeat.
  EXPECT_EQ(std::adjacent_find(many->begin(), many->end()), many->end());
}

// Keys in many slots, reached through a session seeded by one node only.
TEST(RedisCluster, KeysOverEveryMasterThroughOneSeed) {
  REDIS_SERVERS_OR_SKIP();
  RedisState st;
  open_cluster(st, "c");
  // Keys stay in the cluster between runs, so the process id keeps another run's keys out of the
  // pattern below.
  std::string prefix = "spread" + std::to_string(::getpid()) + ":";
  std::vector<std::string> expected;
  for (int i = 0; i < 200; ++i) {
    std::string key = prefix + std::to_string(i);
    ASSERT_EQ(cmd(st, "c", {"SET", key, std::to_string(i)}), "OK");
    expected.push_back(key);
  }
  // Numbers sort as text here, with "10" before "2", so the expected list needs the same sort as
  // the result.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(cmd(st, "c", {"GET", prefix + "17"}), "17");
  auto keys = redis_keys(st, "c", prefix + "*");
  ASSERT_TRUE(keys) << keys.error();
  EXPECT_EQ(*keys, expected);

  // These names have no hash tag, so they may belong to different nodes, yet one call must answer
  // for them together.
  auto types = redis_types(st, "c", {prefix + "1", prefix + "2", "no-such-key"});
  ASSERT_TRUE(types);
  EXPECT_EQ(unordered(*types),
            nlohmann::json(
                {{prefix + "1", "string"}, {prefix + "2", "string"}, {"no-such-key", "none"}}));
  // The braces make the prefix the hash tag, so only that part decides the slot.
  cmd(st, "c", {"RPUSH", "{" + prefix + "}list", "x"});
  EXPECT_EQ(get(st, "c", "{" + prefix + "}list").dump(),
            R"({"keyType":"list","ttl":-1,"value":["x"]})");
  for (const auto& k : expected) cmd(st, "c", {"DEL", k});
  cmd(st, "c", {"DEL", "{" + prefix + "}list"});
}

TEST(RedisCluster, CrossSlotAndHashTags) {
  REDIS_SERVERS_OR_SKIP();
  RedisState st;
  open_cluster(st, "c");
  // Routing looks at the first key only, so the command goes to the node of "a". That node refuses
  // it because "b" belongs to another slot, and the refusal reaches the caller as an error.
  EXPECT_EQ(cmd(st, "c", {"MSET", "a", "1", "b", "2"}),
            "error: An error was signalled by the server - CrossSlot: Keys in request don't hash "
            "to the same slot");
  // Both keys share the tag "t" and so the slot, which lets one node serve them in one command.
  EXPECT_EQ(cmd(st, "c", {"MSET", "{t}a", "1", "{t}b", "2"}), "OK");
  EXPECT_EQ(cmd(st, "c", {"MGET", "{t}a", "{t}b"}), Json::array({"1", "2"}));
  // The key of EVAL has no fixed position, so the client must ask the server with COMMAND GETKEYS
  // before it can choose the node of "{t}b".
  EXPECT_EQ(cmd(st, "c", {"EVAL", "return redis.call('GET', KEYS[1])", "1", "{t}b"}), "2");
  EXPECT_EQ(cmd(st, "c", {"PING"}), "PONG");
}

TEST(RedisCluster, WrongPasswordAndAuthOnEveryNode) {
  REDIS_SERVERS_OR_SKIP();
  RedisState st;
  auto first = cluster_nodes().front();
  auto r = redis_connect(st, "c", first.host, first.port, std::nullopt, "wrong", std::nullopt, true,
                         std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "Bağlantı hatası: WRONGPASS: invalid username-password pair or user is disabled.");
  // Keys on every node work, so each node got the password.
  open_cluster(st, "c");
  // Links to nodes are opened on first use with the stored password; a node reached without it
  // would answer with an authentication error instead of OK.
  for (const char* key : {"n:a", "n:b", "n:c", "n:d", "n:e", "n:f"}) {
    EXPECT_EQ(cmd(st, "c", {"SET", key, "1"}), "OK") << key;
  }
}

// Moves one empty slot between two masters while the session runs, so the
// client meets ASK during the move and MOVED after it.
TEST(RedisCluster, FollowsAskAndMoved) {
  REDIS_SERVERS_OR_SKIP();
  RedisState st;
  open_cluster(st, "c");
  std::string pw = env("REDIS_CLUSTER_PASSWORD");
  // These links go straight to one node each and follow no redirection. ids and admin share their
  // index, which the SETSLOT calls below rely on.
  std::vector<std::shared_ptr<Link>> admin;
  std::vector<std::string> ids;
  for (const auto& n : cluster_nodes()) {
    auto l = Link::open(n.host, n.port, std::nullopt, pw, 0);
    ASSERT_TRUE(l);
    ids.push_back((*l)->exec(Command{"CLUSTER", "MYID"})->text);
    admin.push_back(*l);
  }
  // A key whose slot holds nothing yet: keys of earlier runs stay in the cluster.
  std::string key, slot;
  size_t from = 0;
  // The counter is part of the hash tag, so each try usually lands in a different slot.
  for (int n = 0; n < 100; ++n) {
    key = "{move" + std::to_string(::getpid()) + "-" + std::to_string(n) + "}k";
    slot = std::to_string(key_slot(key));
    // A node that does not serve the slot answers GET with a MOVED error. The owner answers nil
    // for the absent key, which is not an error, so the loop stops there.
    for (from = 0; from < admin.size(); ++from) {
      auto get = admin[from]->exec(Command{"GET", key});
      if (get->kind != Kind::error) break;  // this node serves the slot
    }
    ASSERT_LT(from, admin.size());
    if (admin[from]->exec(Command{"CLUSTER", "COUNTKEYSINSLOT", slot})->integer == 0) break;
  }
  // The next node, wrapping round: with three nodes, the last one (2) moves its slot to node 0.
  size_t to = (from + 1) % admin.size();
  // The loop above may also end after 100 tries without an empty slot, so this is checked again
  // before the cluster is changed.
  ASSERT_EQ(admin[from]->exec(Command{"CLUSTER", "COUNTKEYSINSLOT", slot})->integer, 0);
  // The target is prepared before the source. In the other order the source could send clients to
  // a node that does not accept the slot yet.
  ASSERT_EQ(admin[to]->exec(Command{"CLUSTER", "SETSLOT", slot, "IMPORTING", ids[from]})->kind,
            Kind::ok);
  ASSERT_EQ(admin[from]->exec(Command{"CLUSTER", "SETSLOT", slot, "MIGRATING", ids[to]})->kind,
            Kind::ok);

  // The source no longer creates new keys in a migrating slot and answers ASK, so the write must
  // end up on the target, as the count of 1 shows.
  EXPECT_EQ(cmd(st, "c", {"SET", key, "asked"}), "OK");
  EXPECT_EQ(admin[to]->exec(Command{"CLUSTER", "COUNTKEYSINSLOT", slot})->integer, 1);
  // ASK leaves the client's layout alone, so this read goes to the source again and is redirected
  // a second time.
  EXPECT_EQ(cmd(st, "c", {"GET", key}), "asked");

  // The move is ended on every node. The client still has the old owner in its layout, so its next
  // command meets MOVED.
  for (auto& a : admin) {
    ASSERT_EQ(a->exec(Command{"CLUSTER", "SETSLOT", slot, "NODE", ids[to]})->kind, Kind::ok);
  }
  EXPECT_EQ(cmd(st, "c", {"GET", key}), "asked");
  // Deleting the key leaves the slot empty again, now with its new owner.
  EXPECT_EQ(cmd(st, "c", {"DEL", key}), 1);
}

}  // namespace
}  // namespace redisdb
