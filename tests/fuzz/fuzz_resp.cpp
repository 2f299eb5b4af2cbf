// The RESP reader on a server's bytes, fed whole and in pieces: both feedings
// give the same replies, and every reply maps to JSON that dumps without fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "redisdb/reply.h"
#include "redisdb/resp.h"

namespace {

using redisdb::RespLimits;
using redisdb::RespReader;

// Small limits, so that the fuzzer reaches them.
constexpr RespLimits kLimits{32, 4096, 1 << 20};

// The replies read from `data` fed in pieces of `piece` bytes, and the failure
// that ended them ("" when none).
std::pair<std::vector<std::string>, std::string> read_all(const uint8_t* data, size_t n,
                                                          size_t piece) {
  RespReader reader(kLimits);
  std::vector<std::string> replies;
  for (size_t at = 0; at <= n; at += piece) {
    if (at < n) reader.feed(reinterpret_cast<const char*>(data) + at, std::min(piece, n - at));
    for (;;) {
      auto next = reader.next();
      if (!next) return {replies, next.error()};
      if (!*next) break;
      redisdb::first_error(**next);
      (void)redisdb::rv_str(**next);
      replies.push_back(core::dump(redisdb::rv_to_json(std::move(**next))));
    }
    if (at == n) break;
  }
  return {replies, ""};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 16;
  auto whole = read_all(data + 1, size - 1, size);
  auto pieces = read_all(data + 1, size - 1, piece);
  if (whole != pieces) std::abort();
  return 0;
}
