#pragma once
// The program's folders and safe file writing.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace core {

namespace fs = std::filesystem;

inline constexpr std::string_view kAppIdentifier = "com.mirola.omnidesk";

// $XDG_DATA_HOME (else ~/.local/share) joined with the identifier.
fs::path app_data_dir();
// $XDG_CACHE_HOME (else ~/.cache) joined with the identifier.
fs::path app_cache_dir();
// $XDG_RUNTIME_DIR, else the temporary folder.
fs::path runtime_dir();
// $HOME, else $USERPROFILE; empty when neither is set.
fs::path home_dir();

// Creates the folder and its missing parents; the ones it creates get mode 0700.
Status make_private_dirs(const fs::path& dir);

// Writes the bytes to a temporary file beside `path`, fsyncs it and renames it
// over `path`, so readers see the old or the new content, never a mix.
// The file gets `mode`; its folder is created with 0700 when missing.
Status write_atomic(const fs::path& path, std::string_view bytes, unsigned mode = 0600);

// Reads a whole file; the error is the OS error text.
Result<std::string> read_file(const fs::path& path);

// Joins `relative` (from outside input) onto `base` and answers the normalised
// path when it stays inside `base` once `..` and symbolic links of the existing
// part are resolved; an absolute `relative` or an escape is an error.
Result<fs::path> join_inside(const fs::path& base, std::string_view relative);

// True when `path`, with `..` and existing symbolic links resolved, lies inside
// `base` (also resolved) or is `base` itself.
bool is_inside(const fs::path& base, const fs::path& path);

// `path` with `..`, `.` and the symbolic links of its existing prefix resolved.
fs::path canonical_lenient(const fs::path& path);

}  // namespace core
