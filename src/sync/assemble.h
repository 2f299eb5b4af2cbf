#pragma once
// Builds a new version of a file from the blocks of its unchanged local copy and
// the blocks the store sends, into a temporary file checked against the expected hash.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/atomic_file.h"
#include "core/paths.h"
#include "core/result.h"
#include "sync/client.h"

namespace sync {

// A fresh temporary file for a new version of `target`, beside it and named
// ".{8 hex digits}.mirola-tmp" (short, so that any name the folder allows can be received),
// which the scan never takes for a file of its own.
// The leftovers of an earlier run in that folder are removed first (remove_leftover_temps).
core::Result<core::AtomicFile> version_temp(const core::fs::path& target);

// A version streamed from the platform: in a temporary file beside its target, not yet
// committed, or, when the platform answered outside 2xx, that answer with the start of its
// body (enough for its error text).
struct FetchedVersion {
  std::optional<core::AtomicFile> file;
  core::HttpResponse refusal;
};
// Streams version `version_id` into a new version_temp of `target`; `progress` (may be empty)
// is told the bytes written and the expected total (the Content-Length, else `size_hint`,
// else 1) as they come. An error is a failure to send or to write.
core::Result<FetchedVersion> fetch_version(
    const Client& cl, const std::string& api, int64_t version_id, const core::fs::path& target,
    uint64_t size_hint, const std::function<void(uint64_t written, uint64_t total)>& progress);

// Removes the temporary files ("{name}.{8 hex digits}.mirola-tmp", regular files only, the
// name possibly empty)
// that an earlier run of the program left in the folder of `target`; each folder is
// looked at once per run.
void remove_leftover_temps(const core::fs::path& target);
// The same for every folder at or below `top`, links not followed.
void remove_leftover_temps_below(const core::fs::path& top);

// The version, written and checked, in a temporary file beside `local` that is
// not yet committed; nothing when declined (the caller downloads the whole
// version); an error text for a failure.
core::Result<std::optional<core::AtomicFile>> assemble_blocks(
    const Client& cl, const std::string& api, int64_t node_id, int64_t version_id,
    const core::fs::path& local, const std::string& local_blocks, const std::string& hash);

}  // namespace sync
