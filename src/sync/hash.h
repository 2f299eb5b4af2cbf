#pragma once
// Content hashing in 4 MiB blocks and the time forms of synchronisation.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "core/paths.h"
#include "core/result.h"

namespace sync {

inline constexpr uint64_t BLOCK_SIZE = 4194304;
inline constexpr std::string_view EMPTY_HASH =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Lower-case hex SHA-256 of the bytes.
std::string sha_hex(std::string_view bytes);

struct FileHash {
  uint64_t size = 0;  // bytes read
  std::string hash;   // of the whole content
  std::vector<std::string> blocks;
};

// Reads the file once, hashing every block and the whole content; the OS error text on failure.
core::Result<FileHash> hash_file(const core::fs::path& path);

// What tells one state of a file from the next without reading it: any write,
// truncation or replacement changes at least one of these.
struct FileStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  int64_t size = 0;
  int64_t mtime_ns = 0, ctime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};
// The state of a local file that an index row keeps for the quick check.
struct LocalStamp {
  int64_t mtime_ns = 0, ctime_ns = 0;  // since the epoch, negative before 1970
  int64_t inode = 0;
  bool operator==(const LocalStamp&) const = default;
};
LocalStamp local_stamp(const FileStamp& s);
// The same of what is at `path` itself; nothing when it cannot be read.
std::optional<LocalStamp> local_stamp(const core::fs::path& path);

// The stamp of what is at `path` itself (links not followed); nothing when it cannot be read.
std::optional<FileStamp> stamp_of(const core::fs::path& path);
FileStamp stamp_of(const struct stat& st);

// hash_file of one state of the file, hashed again while the file changes under the
// reading, at most `tries` times; once it changed under a reading (in this call or an
// earlier one), a state counts only after it rested longer than a second and twice any
// rest it broke, so a rewrite with pauses is never taken half done; while another file
// holds it open for writing (a write may be under way), only after a rest over a second.
// `hash` is nothing when the file could not be read (`error`, the reason) or kept changing
// (`changing`); `stamp` is that of the state that was hashed (of the linked file when
// `path` is a link).
struct StableHash {
  std::optional<FileHash> hash;
  FileStamp stamp;
  bool changing = false;
  std::string error;
};
StableHash hash_stable(const core::fs::path& path, int tries = 3);

// The bytes of block `index` (empty at or past the end of the file).
core::Result<std::string> read_block(const core::fs::path& path, uint64_t index);

struct SizeTime {
  int64_t size = 0;
  int64_t mtime = 0;  // ms since the epoch, negative before 1970
};
// Length and modification time from one stat (links followed); nothing when it fails.
std::optional<SizeTime> size_and_mtime(const core::fs::path& path);
// The same from a stat already made.
SizeTime size_and_mtime(const struct stat& st);

// Modification time in ms since the epoch, following links (negative before 1970); 0 when
// unreadable.
int64_t mtime_ms(const core::fs::path& path);
// Modification time as "YYYY-MM-DDTHH:MM:SSZ".
std::string mtime_iso(const core::fs::path& path);
// The same of a time in ms since the epoch.
std::string iso_from_ms(int64_t ms);
// The current time in the same form.
std::string now_iso();
// Seconds since the epoch as "YYYY-MM-DDTHH:MM:SSZ" (proleptic Gregorian, UTC).
std::string iso_from_seconds(int64_t secs);

}  // namespace sync
