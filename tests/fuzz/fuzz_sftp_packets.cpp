// An SFTP server's bytes: split into packets as the engine splits them, each
// packet read by every reader of answers.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sftp/engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  if (sftp::oversized(in)) return 0;
  size_t pos = 0;
  while (auto packet = sftp::next_packet(in, pos)) {
    if (packet->empty()) continue;
    sftp::Reader r(packet->substr(1));
    (void)r.u32();  // the request id
    sftp::Reply reply{static_cast<uint8_t>((*packet)[0]),
                      std::string(packet->substr(1 + 4 * r.ok()))};
    (void)sftp::expect_ok(reply);
    (void)sftp::expect_data(reply, 32768);
    (void)sftp::expect_handle(reply);
    (void)sftp::expect_names(reply);
    sftp::Reader attrs(reply.body);
    (void)sftp::read_attrs(attrs);
  }
  return 0;
}
