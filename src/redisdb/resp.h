#pragma once
// Our reader of the Redis serialization protocol, RESP2 and RESP3: bytes in,
// whole replies out, each reply bounded in nesting, element count and size,
// so that no server can make one reply cost more than the limits allow.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "redisdb/reply.h"

namespace redisdb {

struct RespLimits {
  size_t max_depth = 512;
  // Elements of all aggregates of one reply together.
  size_t max_elements = 1000000;
  // Bytes of one reply on the wire.
  size_t max_bytes = 16 * 1024 * 1024;
};

class RespReader {
 public:
  explicit RespReader(RespLimits limits = {}) : limits_(limits) {}

  // Takes the next bytes from the wire.
  void feed(const char* data, size_t n);

  // The next whole reply, nothing while it is incomplete, or the failure that
  // ends the stream ("Protocol error: …" or a limit's Turkish text); after a
  // failure every call answers it again.
  core::Result<std::optional<Value>> next();

 private:
  struct Frame {
    Value value;
    size_t left;  // elements still to come
  };
  // One element at the read position: a scalar, or an aggregate's header
  // (pushed as a frame). False while its bytes are incomplete.
  core::Result<bool> element(std::optional<Value>& scalar);
  core::Error fail(std::string text);

  RespLimits limits_;
  std::string buf_;
  size_t pos_ = 0;
  std::vector<Frame> stack_;
  size_t reply_bytes_ = 0;
  size_t reply_elements_ = 0;
  std::optional<std::string> failed_;
};

}  // namespace redisdb
