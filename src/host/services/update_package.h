#pragma once
// Update packages: minisign signature checks (legacy and prehashed) and the
// in-place replacement of the program's executable.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/paths.h"
#include "core/result.h"

namespace host {

// Where the bytes of a package go as the signature check reads them.
using PackageSink = std::function<core::Status(std::string_view)>;

// Checks `signature` (a minisign signature file, or its Base64 text) over the
// file read once from the start of `package` against `public_key` (a minisign
// public-key file, or its Base64 text): the key id, the signature and the
// trusted comment's global signature. Each piece read also goes to `sink`
// (when set), so what it gets is exactly what was checked. A prehashed
// signature reads the file in pieces; a legacy one needs it whole in memory.
// Answers the trusted comment.
core::Result<std::string> verify_minisign(int package, const std::string& signature,
                                          const std::string& public_key, const PackageSink& sink);
// The same over the file at `package`.
core::Result<std::string> verify_minisign(const core::fs::path& package,
                                          const std::string& signature,
                                          const std::string& public_key);

// The value of a "key:value" field of a trusted comment (fields apart by white space), or nothing.
std::optional<std::string> signed_field(const std::string& trusted_comment, std::string_view key);

// The version a trusted comment names ("version:<v>" among its fields, a
// leading "v" dropped), or nothing.
std::optional<std::string> signed_version(const std::string& trusted_comment);

// Copies the file at `package` beside `target` while checking its signature
// over the very bytes copied, asks `accept` about the trusted comment, then
// fsyncs, makes it executable and renames it over `target`; on any failure
// `target` is unchanged.
core::Status install_executable(const core::fs::path& package, const core::fs::path& target,
                                const std::string& signature, const std::string& public_key,
                                const std::function<core::Status(const std::string&)>& accept);

}  // namespace host
