#pragma once
// Builds a new version of a file from the blocks of its unchanged local copy and
// the blocks the store sends, into a temporary file checked against the expected hash.

#include <cstdint>
#include <optional>
#include <string>

#include "core/paths.h"
#include "core/result.h"
#include "sync/client.h"

namespace sync {

// true: `tmp` holds the version; false: declined (the caller downloads the whole
// version); an error text for a failure.
core::Result<bool> assemble_blocks(const Client& cl, const std::string& api, int64_t node_id,
                                   int64_t version_id, const core::fs::path& local,
                                   const std::string& local_blocks, const std::string& hash,
                                   const core::fs::path& tmp);

}  // namespace sync
