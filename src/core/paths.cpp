/*
 * Finds the program's folders from environment variables, and reads, writes and confines files
 * beneath them. Reading goes through open_regular_at, which hands out a descriptor only after
 * checking its type, and read_fd, which consumes and closes it. Writing creates the folder first,
 * then fills and commits an AtomicFile. The containment checks resolve both paths before comparing
 * them.
 */
#include "core/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "core/atomic_file.h"
#include "core/text.h"

namespace core {
namespace {

fs::path env_path(const char* name) {
  const char* v = std::getenv(name);
  // A variable set to an empty string counts as unset.
  return v && *v ? fs::path(v) : fs::path();
}

fs::path xdg(const char* var, const char* fallback) {
  fs::path p = env_path(var);
  // A relative value is ignored, since it would depend on the current folder.
  if (p.empty() || p.is_relative()) p = home_dir() / fallback;
  return p;
}

}  // namespace

fs::path home_dir() {
  fs::path h = env_path("HOME");
  return h.empty() ? env_path("USERPROFILE") : h;
}

fs::path app_data_dir() {
  return xdg("XDG_DATA_HOME", ".local/share") / kAppIdentifier;
}
fs::path app_cache_dir() {
  return xdg("XDG_CACHE_HOME", ".cache") / kAppIdentifier;
}

fs::path runtime_dir() {
  fs::path p = env_path("XDG_RUNTIME_DIR");
  return p.empty() ? fs::temp_directory_path() : p;
}

Status make_private_dirs(const fs::path& dir) {
  // The parent of a bare file name is empty and means the current folder, so there is nothing to
  // create.
  if (dir.empty()) return {};
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return {};
  if (dir.has_parent_path() && dir.parent_path() != dir)
    OD_TRY(make_private_dirs(dir.parent_path()));
  // Another process may create the folder after the check above, so EEXIST is not a failure.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return last_os_err();
  return {};
}

Status write_atomic(const fs::path& path, std::string_view bytes, unsigned mode) {
  OD_TRY(make_private_dirs(path.parent_path()));
  OD_ASSIGN(AtomicFile file, AtomicFile::create(path, {.mode = mode}));
  // A failed write returns here, before commit can replace the old content.
  OD_TRY(file.write(bytes));
  return file.commit();
}

Status check_path_text(std::string_view path) {
  if (path.find('\0') == std::string_view::npos) return {};
  return errf("Yol NUL karakteri içeremez: {}", lossy_utf8(path.substr(0, path.find('\0'))));
}

Result<int> open_regular(const fs::path& path, int flags, unsigned mode) {
  return open_regular_at(AT_FDCWD, path, flags, mode);
}

Result<int> open_regular_at(int dir, const fs::path& name, int flags, unsigned mode) {
  // c_str() would end at a NUL and open a different, shorter name.
  OD_TRY(check_path_text(name.native()));
  int fd = ::openat(dir, name.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
  // A FIFO opened for writing with no reader answers ENXIO at once.
  if (fd < 0) return errno == ENXIO ? os_err(ENXIO, std::string(kNotRegularFile)) : last_os_err();
  struct stat st {};
  // Checks the opened descriptor rather than the path, so the file cannot be swapped between check
  // and use.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return S_ISDIR(st.st_mode) ? os_err(EISDIR) : err(std::string(kNotRegularFile));
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // Blocking mode is back, and the caller now owns the descriptor; read_fd closes it.
  return fd;
}

Result<std::string> read_file(const fs::path& path, size_t max_bytes) {
  OD_ASSIGN(int fd, open_regular(path, O_RDONLY));
  return read_fd(fd, max_bytes);
}

Result<std::string> read_fd(int fd, size_t max_bytes) {
  // Read straight into a buffer of the file's size (one byte more, to see
  // the end without another round); it grows if the file grows meanwhile.
  struct stat st {};
  size_t expected = ::fstat(fd, &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
  // A 100000-byte file gets 100001 bytes: one read fills 100000 and the next sees the end in the
  // spare byte. Files that report size 0, as in /proc, start with 65536. A limit of 0 gives an
  // empty buffer and skips the loop.
  std::string out(std::min(expected > 0 ? expected + 1 : 65536, max_bytes), '\0');
  size_t got = 0;
  while (got < max_bytes) {
    // The size is at least 1 inside the loop, so doubling makes progress until max_bytes.
    if (got == out.size()) out.resize(std::min(out.size() * 2, max_bytes));
    ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Taken before close, which may overwrite errno.
      Error e = last_os_err();
      ::close(fd);
      return e;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  out.resize(got);
  // A 1000-byte /proc text in a 65536-byte buffer exceeds 6096, so the excess is released.
  if (out.capacity() > 2 * got + 4096) out.shrink_to_fit();
  return out;
}

fs::path canonical_lenient(const fs::path& path) {
  std::error_code ec;
  fs::path abs = fs::absolute(path, ec);
  if (ec) abs = path;
  return fs::weakly_canonical(abs, ec).lexically_normal();
}

bool is_inside(const fs::path& base, const fs::path& path) {
  fs::path b = canonical_lenient(base), p = canonical_lenient(path);
  auto bi = b.begin(), pi = p.begin();
  // Compares whole components, so /data/base2 does not count as inside /data/base.
  for (; bi != b.end(); ++bi, ++pi) {
    if (bi->empty()) continue;
    if (pi == p.end() || *bi != *pi) return false;
  }
  return true;
}

Result<fs::path> join_inside(const fs::path& base, std::string_view relative) {
  fs::path rel(relative);
  // Appending an absolute path with / would discard base.
  if (rel.is_absolute()) return err("path is absolute");
  fs::path joined = (base / rel).lexically_normal();
  // Resolves symbolic links too: base/link pointing to /etc is refused although its text lies
  // under base. The answer keeps its links unresolved.
  if (!is_inside(base, joined)) return err("path leaves its folder");
  return joined;
}

}  // namespace core
