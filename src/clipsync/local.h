#pragma once
// What the watcher and the send-now command share: clipboard reads on the
// blocking pool, copied files and the payloads built from them.

#include <optional>
#include <string>
#include <vector>

#include "clipsync/send.h"
#include "core/paths.h"
#include "core/result.h"
#include "core/runtime.h"

namespace clipsync {

// Runs `fn` (answering a Result) on the blocking pool and waits; a failed job
// answers the runtime's description.
template <class F, class R = std::invoke_result_t<F>>
R on_pool(F fn) {
  try {
    return core::Runtime::get().blocking(std::move(fn)).get();
  } catch (const std::exception& e) {
    return core::err(e.what());
  }
}

struct CopiedFile {
  std::string name;   // last path component, invalid UTF-8 replaced
  uint64_t size = 0;  // from the metadata, 0 when unreadable
};

CopiedFile copied_file(const core::fs::path& path);
// The whole file, read on the pool; the OS error text on failure.
core::Result<std::string> read_whole(const core::fs::path& path);

Payload image_payload(std::string png);
Payload file_payload(const core::fs::path& path, const CopiedFile& f, std::string data);

// Path, size and modification time of every file: changes when any of them does.
std::string fingerprint(const std::vector<core::fs::path>& files);

}  // namespace clipsync
