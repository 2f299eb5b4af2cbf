// The strict JSON reading of command arguments and platform bodies: what it
// takes dumps without fault and reads back as the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json.h"
#include "core/json_read.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto v = core::parse_json_strict(text);
  if (!v) return 0;
  auto again = core::parse_json_strict(core::dump(*v));
  if (!again) std::abort();
  // Text that is not UTF-8 is replaced on the way out, so only valid text compares equal.
  if (core::dump(*again) != core::dump(*v)) std::abort();
  (void)core::check_json_depth(*v);
  return 0;
}
