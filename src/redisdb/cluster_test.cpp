/*
 * Checks the slot calculation, the node URL parser and the cleaning of seed lists on fixed texts,
 * with no server needed.
 */
#include "redisdb/cluster.h"

#include <gtest/gtest.h>

#include "redisdb/session.h"

namespace redisdb {
namespace {

TEST(KeySlot, Crc16AndHashTags) {
  EXPECT_EQ(key_slot("123456789"), 0x31C3 % 16384);
  EXPECT_EQ(key_slot("foo"), 12182);
  EXPECT_EQ(key_slot("{user1000}.following"), key_slot("user1000"));
  EXPECT_EQ(key_slot("foo{}{bar}"), key_slot("foo{}{bar}"));
  // The first pair of braces is empty, so the whole key is hashed and "{bar}" is not used as a
  // tag.
  EXPECT_NE(key_slot("foo{}{bar}"), key_slot("bar"));
  // The tag runs from the first "{" to the first "}" after it, which makes it "{bar".
  EXPECT_EQ(key_slot("foo{{bar}}zap"), key_slot("{bar"));
  EXPECT_EQ(key_slot("foo{bar}{zap}"), key_slot("bar"));
  EXPECT_EQ(key_slot(""), 0);
}

TEST(NodeUrl, ParsesHostAndPortOnly) {
  auto v4 = parse_node_url("redis://127.0.0.1:7000");
  ASSERT_TRUE(v4);
  EXPECT_EQ(v4->host, "127.0.0.1");
  EXPECT_EQ(v4->port, 7000);
  auto v6 = parse_node_url("redis://[::1]:7001");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->host, "::1");
  EXPECT_EQ(v6->text(), "[::1]:7001");
  for (const char* bad :
       {"redis://host:", "redis://host:70000", "redis://host:7x", "redis://:7000",
        "redis://a:b:7000", "redis://user@host:7000", "redis://host:7000/0", "http://h:1"}) {
    auto r = parse_node_url(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), std::string("Redis URL did not parse: ") + bad);
  }
}

TEST(SeedUrls, TrimsStripsPrefixesAddsPortSkipsRepeats) {
  EXPECT_EQ(seed_urls("10.0.0.1", 7000,
                      {" redis://10.0.0.2:7001 ", "10.0.0.3", "", "redis://", "10.0.0.1:7000"}),
            (std::vector<std::string>{"redis://10.0.0.1:7000", "redis://10.0.0.2:7001",
                                      "redis://10.0.0.3:7000"}));
  EXPECT_EQ(seed_urls("h", 1, {}), std::vector<std::string>{"redis://h:1"});
  EXPECT_EQ(
      seed_urls("h", 1, {"redis://redis://x:2", " \t", "redis://redis://", "REDIS://y:3", "x:2"}),
      (std::vector<std::string>{"redis://h:1", "redis://x:2", "redis://REDIS://y:3"}));
}

}  // namespace
}  // namespace redisdb
