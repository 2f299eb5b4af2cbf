#pragma once
// The key browser's operations on a Redis session: listing, typing, reading
// and changing keys. Used by the Redis commands and the device agent.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "redisdb/reply.h"
#include "redisdb/session.h"

namespace redisdb {

// Key names matching `pattern` ("*" when blank), gathered by SCAN until the
// cursor returns to 0 or 3000 names are reached (every master of a cluster),
// sorted by their bytes, without repeats. A server whose cursor repeats, or
// does not return to 0 within 20000 rounds, fails the listing.
core::Result<std::vector<std::string>> redis_keys(RedisState& state, const std::string& session_id,
                                                  const std::string& pattern);

// Each key's TYPE name: one pipeline on a single server; one request per key
// on a cluster, leaving out keys whose request fails.
core::Result<core::Json> redis_types(RedisState& state, const std::string& session_id,
                                     const std::vector<std::string>& keys);

// The key's type, time to live and value shaped by its type.
core::Result<KeyValue> redis_get(RedisState& state, const std::string& session_id,
                                 const std::string& key);

// SET, with EX when `ttl` is 1 or more.
core::Status redis_set(RedisState& state, const std::string& session_id, const std::string& key,
                       const std::string& value, std::optional<int64_t> ttl);

core::Status redis_del(RedisState& state, const std::string& session_id, const std::string& key);

// EXPIRE for a `ttl` of 1 or more, PERSIST otherwise.
core::Status redis_expire(RedisState& state, const std::string& session_id, const std::string& key,
                          int64_t ttl);

}  // namespace redisdb
