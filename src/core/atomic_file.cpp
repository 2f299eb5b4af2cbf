/*
 * Replaces a file as a whole by writing a temporary file in the same folder and renaming it onto
 * the target. create() opens the temporary file, write() appends through its descriptor, and
 * commit() or commit_if() syncs it, renames it and closes it, while discard() drops it. An
 * object's state is its temporary path and descriptor: an empty path means nothing is left to
 * remove, and -1 means nothing is open. A successful commit leaves both so, which makes the
 * destructor's discard() do nothing.
 */
#include "core/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <random>
#include <utility>

#include "core/text.h"

namespace core {
namespace {

// A name part that no other writer of this or another process picks at the same time.
std::string unique_part() {
  static const uint64_t seed = std::random_device{}() ^ (uint64_t{std::random_device{}()} << 32);
  static std::atomic<uint64_t> serial{0};
  // Folding 64 bits into 32 can make two names equal, so create() still relies on O_EXCL and tries
  // again.
  uint64_t v = seed + 0x9e3779b97f4a7c15ULL * ++serial;
  return fmt::format("{:08x}", static_cast<uint32_t>(v ^ (v >> 32)));
}

// The new name is an entry of the folder, so the folder needs its own fsync to keep the rename
// through a crash.
void sync_folder(const fs::path& file) {
  fs::path dir = file.parent_path();
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// Where the open file `fd`, made as `temp`, is now: a rename of a folder above it moves it.
// Nothing when it is gone, or no longer carries the name it was made with.
std::optional<fs::path> where_now(const fs::path& temp, int fd) {
  struct stat held {
  }, named{};
  if (fd < 0 || ::fstat(fd, &held) != 0) return temp;
  if (::lstat(temp.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
      named.st_ino == held.st_ino)
    return temp;
  if (held.st_nlink == 0) return std::nullopt;
  std::error_code ec;
  // If "/x/a/f.tmp1" was made and "a" is now "b", this reads "/x/b/f.tmp1". Another file name
  // means the file itself was renamed, perhaps onto the target, and must not be unlinked.
  fs::path now = fs::read_symlink(fmt::format("/proc/self/fd/{}", fd), ec);
  if (ec || now.filename() != temp.filename()) return std::nullopt;
  return now;
}

}  // namespace

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return last_os_err();
    // Going on after zero bytes could loop forever.
    if (n == 0) return os_err(EIO);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Result<AtomicFile> AtomicFile::create(const fs::path& target, const AtomicOptions& options) {
  std::string prefix = options.temp_prefix;
  if (prefix.empty()) prefix = target.filename().string() + ".tmp";
  fs::path temp;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temp = target.parent_path() / (prefix + unique_part() + options.temp_suffix);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, options.mode);
    // A taken name is tried again with a new one, 101 names at most; another error ends at once.
    if (fd < 0 && (errno != EEXIST || attempt == 100)) return last_os_err();
  }
  AtomicFile file(target, std::move(temp), fd);
  struct stat old {};
  // open() has taken the umask off already, but fchmod() ignores it: mode 0666 under umask 022
  // starts as 0644 and becomes 0666 here, unless `less_umask` keeps it at 0644.
  if (options.keep_mode && ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    (void)::fchmod(fd, old.st_mode & 07777);
  } else if (!options.less_umask && ::fchmod(fd, options.mode) != 0) {
    return last_os_err();
  }
  return file;
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::exchange(other.temp_, {})),
      fd_(std::exchange(other.fd_, -1)) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
  if (this != &other) {
    // Without this the temporary file held so far would lose its owner and stay on disk.
    discard();
    target_ = std::move(other.target_);
    temp_ = std::exchange(other.temp_, {});
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Status AtomicFile::commit() {
  auto fail = [&] {
    Error e = last_os_err();
    discard();
    return e;
  };
  // The data has to be on disk before the target's name leads to it. After a discard() the
  // descriptor is -1, so this fails before the rename.
  if (::fsync(fd_) != 0) return fail();
  // Open until it is in place: should a folder above it have moved meanwhile, discard()
  // still finds it.
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return fail();
  temp_.clear();
  const bool closed = ::close(std::exchange(fd_, -1)) == 0;
  if (!closed) return last_os_err();
  sync_folder(target_);
  return {};
}

Result<std::optional<struct stat>> AtomicFile::commit_if(
    const std::function<bool(const std::optional<fs::path>&)>& unchanged) {
  auto fail = [&] {
    Error e = last_os_err();
    discard();
    return e;
  };
  if (::fsync(fd_) != 0) return fail();
  const fs::path dir = target_.parent_path();
  const int at = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (at < 0) return fail();
  struct Folder {
    int fd;
    ~Folder() { ::close(fd); }
  } folder{at};
  const std::string temp = temp_.filename(), target = target_.filename();
  const char *from = temp.c_str(), *to = target.c_str();
  // The exchange swaps both names in one step, so the file `unchanged` sees under the temporary
  // name is exactly the one replaced.
  int failed = ::renameat2(at, from, at, to, RENAME_EXCHANGE) == 0 ? 0 : errno;
  if (failed == 0) {
    if (!unchanged(temp_)) {
      if (::renameat2(at, from, at, to, RENAME_EXCHANGE) != 0) {
        // The target's file keeps the temporary name rather than being removed with it.
        Error e = errf("{} ({} olarak saklandı)", last_os_error(), temp_.string());
        temp_.clear();
        discard();
        return e;
      }
      return std::nullopt;
    }
    (void)::unlinkat(at, from, 0);
  } else {
    if (failed == ENOENT) {
      if (!unchanged(std::nullopt)) return std::nullopt;
      failed = ::renameat2(at, from, at, to, RENAME_NOREPLACE) == 0 ? 0 : errno;
      // A target that appeared after the check counts as a refusal.
      if (failed == EEXIST) return std::nullopt;
    }
    // Either rename above can end here, so `unchanged` may be asked a second time.
    if (failed == EINVAL || failed == ENOSYS) {
      // A file system that cannot exchange: the check comes just before a plain rename.
      struct stat st {};
      if (!unchanged(::lstat(target_.c_str(), &st) == 0 ? std::optional(target_) : std::nullopt))
        return std::nullopt;
      failed = ::renameat(at, from, at, to) == 0 ? 0 : errno;
    }
    if (failed != 0) {
      errno = failed;
      return fail();
    }
  }
  temp_.clear();
  struct stat placed {};
  const bool known = ::fstat(fd_, &placed) == 0;
  const bool closed = ::close(std::exchange(fd_, -1)) == 0;
  if (!known || !closed) return last_os_err();
  (void)::fsync(at);
  return placed;
}

Status AtomicFile::flush() {
  if (::fsync(fd_) != 0) return last_os_err();
  return {};
}

void AtomicFile::discard() {
  // The descriptor must still be open here, as where_now() finds a moved file through it.
  if (!temp_.empty())
    if (auto at = where_now(temp_, fd_)) ::unlink(at->c_str());
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  temp_.clear();
}

}  // namespace core
