#pragma once
// The program's folders and safe file writing.

#include <cstdint>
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

// Refuses a path text with a NUL character, which the system would silently
// cut short: "Yol NUL karakteri içeremez: ...".
Status check_path_text(std::string_view path);

// The refusal of a named file that is a FIFO, a device or a socket.
inline constexpr std::string_view kNotRegularFile = "normal bir dosya değil (FIFO, aygıt ya da soket)";

// Opens `path` with open(2) `flags` (and `mode` for a new file) without ever
// blocking on a FIFO or a device, and answers the descriptor only for a
// regular file; anything else is kNotRegularFile, other failures the OS error text.
Result<int> open_regular(const fs::path& path, int flags, unsigned mode = 0);
// open_regular of `name` relative to the open folder `dir` (openat(2)).
Result<int> open_regular_at(int dir, const fs::path& name, int flags, unsigned mode = 0);

// Reads a regular file, at most `max_bytes` of it (a caller with a limit asks
// for one byte more to tell a file over it); the error is the OS error text
// or kNotRegularFile.
Result<std::string> read_file(const fs::path& path, size_t max_bytes = SIZE_MAX);
// read_file of a regular file already open as `fd`, which it closes.
Result<std::string> read_fd(int fd, size_t max_bytes = SIZE_MAX);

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
