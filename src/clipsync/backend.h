#pragma once
// The local clipboard: the data-control protocol of a Wayland compositor that
// offers it, else the X11 CLIPBOARD selection. Every operation blocks
// and opens its own display connection; what we write is served by our own
// selection owner, which keeps running after the writing call has returned.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/paths.h"
#include "core/result.h"

namespace clipsync::backend {

// Each read takes at most `max_bytes` of any one type and a few seconds in all;
// beyond either it ends with an error text. Nothing when the clipboard holds no such content.

// A text that is not only white space; nothing when the clipboard holds copied files.
core::Result<std::optional<std::string>> read_text(uint64_t max_bytes);
// The clipboard image re-encoded by our own PNG encoder.
core::Result<std::optional<std::string>> read_image_png(uint64_t max_bytes);
// The copied files (text/uri-list) that are regular files, in offered order.
core::Result<std::optional<std::vector<core::fs::path>>> read_file_list(uint64_t max_bytes);
// True when `error` is what a read gives for content over its bound.
bool over_read_bound(const core::Error& error);
// A `secret` text also carries the hint that clipboard managers keep no copy of it.
core::Status write_text(const std::string& text, bool secret = false);
core::Status write_image_png(const std::string& png);
// Whether the clipboard may have changed; X11 gives no cheap answer, so always.
inline bool changed() {
  return true;
}

// The local paths of the file URLs of a text/uri-list.
std::vector<core::fs::path> parse_uri_list(const std::string& list);

}  // namespace clipsync::backend
