// The voice server's datagrams, read by every reader the receive loop uses.
#include <cstddef>
#include <cstdint>

#include "core/json.h"
#include "voice/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)voice::read_auth_reply(data, size);
  if (auto a = voice::read_audio(data, size)) {
    (void)core::dump(core::Json(a->user_id));
    unsigned sum = 0;
    // Reads every sample up to count, so that a count beyond the samples really held shows up
    // under a memory checker.
    for (size_t i = 0; i < a->count; ++i) sum += a->samples[i];
    // The volatile store makes the sum observable, so the compiler cannot drop the loop's reads.
    volatile unsigned keep = sum;
    (void)keep;
  }
  if (auto r = voice::read_room_state(data, size)) (void)core::dump(core::Json(r->id));
  (void)voice::read_pong(data, size);
  if (auto e = voice::read_error(data, size)) (void)core::dump(core::Json(*e));
  return 0;
}
