#pragma once
// The platform's content-addressed block store: which blocks it lacks, and one
// block up or down. Block ids are 64 lower-case hex digits (SHA-256 of the bytes);
// requests go one at a time through the platform client.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/result.h"
#include "sync/client.h"

namespace sync {

inline constexpr size_t CHECK_BATCH = 5000;

// POST {api}/api/sync/blocks/check in batches of at most 5000 ids; the union of
// every answer's "missing" strings. No request when `ids` is empty.
core::Result<std::set<std::string>> check_blocks(const Client& c, const std::string& api,
                                                 const std::vector<std::string>& ids);

// PUT {api}/api/sync/blocks/{id} with the bytes as application/octet-stream.
core::Status upload_block(const Client& c, const std::string& api, const std::string& id,
                          std::string bytes);

// GET {api}/api/sync/blocks/{id}: the bytes, or nothing when the store answers
// outside 2xx; a transport failure is the error.
core::Result<std::optional<std::string>> download_block(const Client& c, const std::string& api,
                                                        const std::string& id);

}  // namespace sync
