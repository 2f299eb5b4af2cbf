#pragma once
// The loopback Redis servers that scripts/test-services starts, read from the
// environment; tests skip when they are absent.

#include <cstdlib>
#include <string>
#include <vector>

#include "redisdb/cluster.h"
#include "redisdb/session.h"

namespace redisdb::testing {

inline std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

inline std::string host() {
  return env("REDIS_TEST_HOST");
}
inline uint16_t port() {
  return static_cast<uint16_t>(std::stoi(env("REDIS_TEST_PORT")));
}
inline std::string password() {
  return env("REDIS_TEST_PASSWORD");
}

// The cluster's nodes as "host:port".
inline std::vector<NodeAddr> cluster_nodes() {
  std::vector<NodeAddr> out;
  std::string list = env("REDIS_CLUSTER_NODES");
  size_t start = 0;
  while (start < list.size()) {
    size_t comma = list.find(',', start);
    std::string item =
        list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    out.push_back(*parse_node_url("redis://" + item));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

// Opens a single-server session with the default user's password on database `db`.
inline void open_single(RedisState& st, const std::string& id, int64_t db = 0) {
  auto r = redis_connect(st, id, host(), port(), std::nullopt, password(), db, std::nullopt,
                         std::nullopt);
  if (!r) throw std::runtime_error(r.error());
}

// Opens a cluster session seeded by the first node alone.
inline void open_cluster(RedisState& st, const std::string& id) {
  auto first = cluster_nodes().front();
  auto r = redis_connect(st, id, first.host, first.port, std::nullopt,
                         env("REDIS_CLUSTER_PASSWORD"), std::nullopt, true, std::nullopt);
  if (!r) throw std::runtime_error(r.error());
}

}  // namespace redisdb::testing

#define REDIS_SERVERS_OR_SKIP()                                                           \
  do {                                                                                    \
    if (::redisdb::testing::host().empty()) GTEST_SKIP() << "REDIS_TEST_HOST is not set"; \
  } while (0)
