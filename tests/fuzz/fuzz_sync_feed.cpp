// The platform's sync bodies: the changes feed and the commit answer.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sync/records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  if (auto feed = sync::parse_changes_resp(body))
    for (const auto& c : feed->changes) (void)core::dump(sync::to_json(c));
  (void)sync::parse_commit_resp(body);
  return 0;
}
