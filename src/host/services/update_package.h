#pragma once
// Update packages: minisign signature checks (legacy and prehashed) and the
// in-place replacement of the program's executable.

#include <optional>
#include <string>

#include "core/paths.h"
#include "core/result.h"

namespace host {

// Checks `signature` (a minisign signature file, or its Base64 text) over the
// file at `package` against `public_key` (a minisign public-key file, or its
// Base64 text): the key id, the signature and the trusted comment's global
// signature. A prehashed signature reads the file in pieces; a legacy one
// needs it whole in memory. Answers the trusted comment.
core::Result<std::string> verify_minisign(const core::fs::path& package,
                                          const std::string& signature,
                                          const std::string& public_key);

// The version a trusted comment names ("version:<v>" among its fields, a
// leading "v" dropped), or nothing.
std::optional<std::string> signed_version(const std::string& trusted_comment);

// Copies the file at `package` beside `target`, fsyncs, makes it executable and
// renames it over `target`; on any failure `target` is unchanged.
core::Status install_executable(const core::fs::path& package, const core::fs::path& target);

}  // namespace host
