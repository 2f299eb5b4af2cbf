/*
 * Passes an activation token between two processes through a small file, and closes the
 * application's own folders to other users. token_to_hand_over decides whether there is a token to
 * pass; writer and reader both open the file from activation_token_path through open_token, so a
 * file refused by one is refused by the other. For the folders, the umask covers what is created
 * later and tighten_tree covers what exists already.
 */
#include "host/startup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "core/atomic_file.h"
#include "core/paths.h"
#include "core/text.h"

namespace host {

namespace {

// True when `dir` is a folder (not a link) of this user that nobody else may enter.
bool private_folder(const std::filesystem::path& dir) {
  struct stat st {};
  // lstat reports a link as a link, so even a link to a good folder fails S_ISDIR. Mode 0750
  // leaves 050 under the mask and is refused.
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 077) == 0;
}

// Opens the token file without following a link or waiting on a FIFO, and
// keeps it only when it is a regular file of this user.
int open_token(const std::filesystem::path& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat st {};
  // The check uses the open descriptor, so replacing the path after open cannot change which file
  // was judged.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::optional<std::filesystem::path> activation_token_path() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::filesystem::path dir;
  if (runtime && *runtime && core::is_utf8(runtime)) {
    dir = runtime;
  } else {
    dir = std::filesystem::temp_directory_path() / ("mirola-" + std::to_string(::geteuid()));
    ::mkdir(dir.c_str(), 0700);
  }
  // The result of mkdir is not needed: the folder may exist already, and this check decides for
  // both sources.
  if (!dir.is_absolute() || !private_folder(dir)) return std::nullopt;
  return dir / "mirola-activation-token";
}

std::optional<std::string> token_to_hand_over(const char* token,
                                              const std::vector<std::string>& argv) {
  if (!token || !*token || !core::is_utf8(token)) return std::nullopt;
  for (size_t i = 1; i < argv.size(); ++i)
    if (argv[i].starts_with("mirola://")) return std::string(token);
  return std::nullopt;
}

bool write_activation_token(const std::filesystem::path& path, const std::string& token) {
  int fd = open_token(path, O_WRONLY | O_CREAT);
  if (fd < 0) return false;
  // O_TRUNC would empty a file before open_token had accepted it, so emptying waits until here.
  // The 0600 given to open applies only to a new file, hence fchmod before the token is written.
  bool ok = ::ftruncate(fd, 0) == 0 && ::fchmod(fd, 0600) == 0 && core::write_all(fd, token).ok();
  // close stands first so that it runs even when an earlier step failed.
  return ::close(fd) == 0 && ok;
}

std::string take_activation_token(const std::filesystem::path& path) {
  std::string token;
  int fd = open_token(path, O_RDONLY);
  if (fd < 0) return token;
  char buf[4096];
  ssize_t n = ::read(fd, buf, sizeof buf);
  if (n > 0) token = std::string(core::trim(std::string_view(buf, static_cast<size_t>(n))));
  ::close(fd);
  ::unlink(path.c_str());
  return token;
}

void tighten_tree(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!core::make_private_dirs(dir)) return;
  auto tighten = [](const fs::path& p) {
    struct stat st {};
    // chmod follows links, so they are skipped. The mask turns 0755 into 0700 and 0644 into 0600.
    if (::lstat(p.c_str(), &st) == 0 && !S_ISLNK(st.st_mode) && (st.st_mode & 077) != 0)
      ::chmod(p.c_str(), st.st_mode & 07700);
  };
  tighten(dir);
  for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec),
       end;
       !ec && it != end; it.increment(ec))
    tighten(it->path());
}

void make_private_folders() {
  ::umask(077);
  tighten_tree(core::app_data_dir());
  tighten_tree(core::app_cache_dir());
}

void default_dmabuf_renderer_off() {
  ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
}

}  // namespace host
