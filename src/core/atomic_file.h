#pragma once
// Writing whole files so that a crash leaves either the old content or the
// complete new one, and writing every byte of a buffer to a descriptor.

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace core {

namespace fs = std::filesystem;

// Writes all of `bytes` to `fd`, going on after short and interrupted writes;
// the error is the OS error text.
Status write_all(int fd, std::string_view bytes);

// How an AtomicFile creates its temporary file.
struct AtomicOptions {
  // Permission bits of the new file: exactly `mode`, or `mode` less the umask.
  unsigned mode = 0600;
  bool less_umask = false;
  // A regular file that is replaced passes its own permission bits on.
  bool keep_mode = false;
  // The temporary file is "{prefix}{unique part}{suffix}" in the target's
  // folder; an empty prefix stands for the target's name followed by ".tmp".
  std::string temp_prefix;
  std::string temp_suffix;
};

// The new content of one file, written as a stream into a fresh temporary
// file beside the target (created with O_EXCL, never through a link) and put
// in the target's place by commit(). Until then the target is untouched; a
// file that is destroyed without a commit removes its temporary file.
class AtomicFile {
 public:
  // Creates the temporary file; the target's folder must exist.
  static Result<AtomicFile> create(const fs::path& target, const AtomicOptions& options = {});
  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&& other) noexcept;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile() { discard(); }

  // Appends bytes; the error is the OS error text.
  Status write(std::string_view bytes) { return write_all(fd_, bytes); }
  // The temporary file, for a caller that checks what was written before the commit.
  const fs::path& temp_path() const { return temp_; }
  // fsyncs the file, so that commit() has only the rename left to do.
  Status flush();
  // fsyncs and closes the file, renames it over the target and fsyncs the
  // folder. On failure the temporary file is removed and the target kept.
  Status commit();
  // Like commit(), but only over a target that `unchanged` accepts at the very moment of the
  // rename: the file is exchanged with the target, and `unchanged` is called with the path
  // where the target's file then is (nothing when there was none); when it refuses, the
  // target is put back and nothing is placed (the temporary file stays, as before the call).
  // The status of the placed file right after the rename; nothing when nothing was placed.
  Result<std::optional<struct stat>> commit_if(
      const std::function<bool(const std::optional<fs::path>& replaced)>& unchanged);
  // Removes the temporary file; the target keeps its content.
  void discard();

 private:
  AtomicFile(fs::path target, fs::path temp, int fd)
      : target_(std::move(target)), temp_(std::move(temp)), fd_(fd) {}

  fs::path target_, temp_;
  int fd_ = -1;
};

}  // namespace core
