/*
 * Turns clipboard images and copied files into payloads, and file lists into one comparable
 * string. Sizes and times come from file metadata; contents are read on the pool.
 */
#include "clipsync/local.h"

#include <sys/stat.h>

#include "core/paths.h"
#include "core/text.h"

namespace clipsync {

CopiedFile copied_file(const core::fs::path& path) {
  std::error_code ec;
  auto size = core::fs::file_size(path, ec);
  // file_size reports failure through ec, so a missing file or a directory gets size 0 instead of
  // throwing.
  return {core::lossy_utf8(path.filename().string()), ec ? 0 : static_cast<uint64_t>(size)};
}

core::Result<std::string> read_whole(const core::fs::path& path) {
  // Streams would report a read that fails midway as a short, successful one.
  return on_pool([path] { return core::read_file(path); });
}

Payload image_payload(std::string png) {
  return {"image", "image/png", "pano.png", std::move(png)};
}

Payload file_payload(const core::fs::path& path, const CopiedFile& f, std::string data) {
  return {"file", mime_of(path.string()), f.name, std::move(data)};
}

std::string fingerprint(const std::vector<core::fs::path>& files) {
  std::string out;
  for (const auto& p : files) {
    struct stat s {};
    bool ok = ::stat(p.c_str(), &s) == 0;
    // Nanoseconds are padded to nine digits: 5 s and 7 ns gives "5.000000007". A file that cannot
    // be examined adds "path|0|?;".
    std::string time = ok ? fmt::format("{}.{:09}", s.st_mtim.tv_sec, s.st_mtim.tv_nsec) : "?";
    out += fmt::format("{}|{}|{};", core::lossy_utf8(p.string()), ok ? s.st_size : 0, time);
  }
  return out;
}

}  // namespace clipsync
