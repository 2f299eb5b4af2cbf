#pragma once
// PNG in and out of 8-bit RGBA pixels. Encoding is deterministic: the same
// pixels always give the same bytes.

#include <cstdint>
#include <string>

#include "core/result.h"

namespace clipsync {

struct Rgba {
  uint32_t width = 0;
  uint32_t height = 0;
  std::string pixels;  // 4 bytes a pixel, rows from the top
};

// A decoded image may hold at most this many pixels (and so 4 times as many bytes).
inline constexpr uint64_t MAX_DECODED_PIXELS = 40'000'000;

core::Result<std::string> encode_png(const Rgba& img);
// Any PNG colour type, converted to RGBA; larger than MAX_DECODED_PIXELS is refused.
core::Result<Rgba> decode_png(const std::string& bytes);

}  // namespace clipsync
