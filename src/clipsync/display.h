#pragma once
// The display systems behind the local clipboard: a handle opened for each
// read, and a per-process owner that keeps serving what we wrote.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace clipsync::backend {

// MIME type (or X11 target name) to the bytes offered in it.
using Content = std::map<std::string, std::string>;

using Clock = std::chrono::steady_clock;

// How long a paste we serve, and everything read through one handle, may take.
inline constexpr auto TRANSFER_TIME = std::chrono::seconds(5);

// What one handle may read in all: at most `max_bytes` a read, and nothing
// after `deadline` (TRANSFER_TIME after the handle was opened).
struct ReadLimit {
  uint64_t max_bytes;
  Clock::time_point deadline;
};

// The error texts of a read that went over its limit.
core::Error too_large(const ReadLimit& limit);
core::Error too_slow();

// One open handle to the clipboard, released when it goes.
class Handle {
 public:
  virtual ~Handle() = default;
  // The types the clipboard offers now; empty when its owner names none.
  virtual std::vector<std::string> types() = 0;
  // The content in `type`; nothing when it is not offered or its owner does not
  // answer; an error when it is larger than the limit or still arriving at the deadline.
  virtual core::Result<std::optional<std::string>> read(const std::string& type) = 0;
};

namespace x11 {
// Null when no X display can be opened.
std::unique_ptr<Handle> open(const ReadLimit& limit);
// Takes the CLIPBOARD selection and serves `c` until another program takes it.
core::Status put(Content c);
}  // namespace x11

namespace wayland {
// Whether WAYLAND_DISPLAY names a compositor that offers the data-control protocol.
bool offered();
// Null when the compositor cannot be reached or offers no data-control.
std::unique_ptr<Handle> open(const ReadLimit& limit);
// Makes `c` the seat's selection and serves it until another client replaces it.
core::Status put(Content c);
}  // namespace wayland

}  // namespace clipsync::backend
