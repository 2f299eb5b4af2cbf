/*
 * Decides whether a path may be used, then opens it so that later renames and links cannot
 * redirect it. scoped_path turns the text into a resolved path and holds it against the base
 * folders of the call and the places recorded by grant_chosen. scoped_entry and make_dirs_beneath
 * start from that result, open the base folder that holds it and walk down by descriptor, because
 * a check of names says nothing about what those names mean a moment later. remove_tree takes the
 * same pair of open folder and name. The list of chosen places is shared between calls and guarded
 * by a mutex.
 */
#include "host/services/scope.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include <mutex>
#include <vector>

#include "core/app_handle.h"
#include "core/text.h"

namespace host {
namespace {

// The desktop's folder, or, where the desktop set up none (no
// user-dirs.dirs, as on a machine never signed in to a desktop), the XDG
// default `fallback` below the home folder.
std::optional<core::fs::path> special(GUserDirectory dir, const char* fallback) {
  if (const char* p = g_get_user_special_dir(dir)) return core::fs::path(p);
  auto home = core::home_dir();
  if (home.empty()) return std::nullopt;
  return home / fallback;
}

// Whether both name the same folder once resolved, a trailing slash aside.
bool same_folder(const core::fs::path& a, const core::fs::path& b) {
  // Appending an empty part gives both paths a trailing slash, so `/h/D` and `/h/D/` compare
  // equal.
  return core::canonical_lenient(a) / "" == core::canonical_lenient(b) / "";
}

}  // namespace

core::Error forbidden_path(const std::string& path) {
  return core::errf(core::ErrorKind::refused, "Bu konuma erişim izni yok: {}", path);
}

std::optional<core::fs::path> base_dir(BaseDir which, core::AppHandle& app) {
  switch (which) {
    case BaseDir::home: {
      auto h = core::home_dir();
      if (h.empty()) return std::nullopt;
      return h;
    }
    case BaseDir::download:
      return special(G_USER_DIRECTORY_DOWNLOAD, "Downloads");
    case BaseDir::document:
      return special(G_USER_DIRECTORY_DOCUMENTS, "Documents");
    case BaseDir::desktop:
      return special(G_USER_DIRECTORY_DESKTOP, "Desktop");
    case BaseDir::video:
      return special(G_USER_DIRECTORY_VIDEOS, "Videos");
    case BaseDir::app_data:
      return app.data_dir();
    case BaseDir::app_cache:
      return app.cache_dir();
  }
  return std::nullopt;
}

std::optional<BaseDir> base_dir_named(const std::string& name) {
  static const std::pair<const char*, BaseDir> kNames[] = {
      {"home", BaseDir::home},         {"download", BaseDir::download},
      {"document", BaseDir::document}, {"desktop", BaseDir::desktop},
      {"video", BaseDir::video},       {"appData", BaseDir::app_data},
      {"appCache", BaseDir::app_cache}};
  for (const auto& [n, d] : kNames)
    if (name == n) return d;
  return std::nullopt;
}

core::Result<core::fs::path> scoped_path(const std::string& path,
                                         std::initializer_list<BaseDir> allowed,
                                         core::AppHandle& app, Scope scope) {
  OD_TRY(core::check_path_text(path));
  core::fs::path p(path);
  if (path.empty() || !p.is_absolute()) return forbidden_path(path);
  // `..` is folded in the text before links are resolved, so /h/missing/../x becomes /h/x even
  // when /h/missing does not exist. Callers must go on with the path returned here, since the
  // kernel could read the original text differently.
  core::fs::path resolved = core::canonical_lenient(p.lexically_normal());
  bool inside = false;
  for (BaseDir b : allowed) {
    auto base = base_dir(b, app);
    if (!base) continue;
    // With home and Downloads both allowed, Downloads lies inside home and would pass there, yet
    // for `below` it is refused as a base of its own. The loop therefore may not stop at the first
    // base that holds the path.
    if (scope == Scope::below && same_folder(*base, resolved)) return forbidden_path(path);
    inside = inside || core::is_inside(*base, resolved);
  }
  if (inside || granted_base(resolved, scope)) return resolved;
  return forbidden_path(path);
}

namespace {

// Opens the folder `rel` below the open folder `base` with no symbolic link on
// the way; -1 with errno set on failure.
int open_beneath(int base, const core::fs::path& rel) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  // A duplicate is returned so that the caller can close `base` and the result separately.
  if (rel.empty() || rel == ".") return ::fcntl(base, F_DUPFD_CLOEXEC, 0);
  open_how how{};
  how.flags = kFlags;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
  int fd = static_cast<int>(::syscall(SYS_openat2, base, rel.c_str(), &how, sizeof how));
  // ENOSYS alone leads to the walk by hand; another error, such as ELOOP for a link, is the final
  // answer.
  if (fd >= 0 || errno != ENOSYS) return fd;
  fd = ::fcntl(base, F_DUPFD_CLOEXEC, 0);
  for (const auto& step : rel) {
    if (fd < 0) return fd;
    if (step == "..") {
      ::close(fd);
      errno = EACCES;
      return -1;
    }
    int next = ::openat(fd, step.c_str(), kFlags | O_NOFOLLOW);
    // close may change errno, and walk_failed later picks the refusal by the error of openat.
    int saved = errno;
    ::close(fd);
    errno = saved;
    fd = next;
  }
  return fd;
}

// Opens the first base folder of `allowed` that holds the checked path
// `resolved` and sets `rel` to the path below it ("." for the base itself);
// -1 when none does.
int open_base_of(const core::fs::path& resolved, std::initializer_list<BaseDir> allowed,
                 core::AppHandle& app, Scope scope, core::fs::path& rel) {
  std::vector<core::fs::path> bases;
  for (BaseDir b : allowed)
    if (auto base = base_dir(b, app)) bases.push_back(core::canonical_lenient(*base));
  // A path the user chose is reached from the chosen folder, or a chosen file's own folder.
  if (auto granted = granted_base(resolved, scope)) bases.push_back(*granted);
  for (const auto& cb : bases) {
    if (!core::is_inside(cb, resolved)) continue;
    int fd = ::open(cb.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;
    rel = resolved.lexically_relative(cb);
    // A trailing slash leaves an empty last part, as in `a/b/`; parent_path makes it `a/b`, so
    // that the last part is a real name to act on.
    if (rel.filename().empty()) rel = rel.parent_path();
    if (rel.empty()) rel = ".";
    return fd;
  }
  return -1;
}

// The refusal of a walk that met a link or a file where a folder was checked,
// else the OS error text of `error`.
core::Error walk_failed(const std::string& path, int error) {
  // RESOLVE_NO_SYMLINKS reports a link as ELOOP and RESOLVE_BENEATH an escape as EXDEV. ENOTDIR
  // comes from a step that is no folder, which includes a link opened with O_DIRECTORY and
  // O_NOFOLLOW.
  if (error == ELOOP || error == EXDEV || error == ENOTDIR) return forbidden_path(path);
  return core::os_err(error);
}

}  // namespace

ScopedEntry::~ScopedEntry() {
  if (dir_ >= 0) ::close(dir_);
}

core::Result<ScopedEntry> scoped_entry(const std::string& path,
                                       std::initializer_list<BaseDir> allowed, core::AppHandle& app,
                                       Scope scope) {
  OD_ASSIGN(auto resolved, scoped_path(path, allowed, app, scope));
  core::fs::path rel;
  int base_fd = open_base_of(resolved, allowed, app, scope, rel);
  if (base_fd < 0) return forbidden_path(path);
  if (rel == ".") return ScopedEntry(base_fd, ".");
  // For `a/b/f` the folder `a/b` is opened and `f` stays a name; for a plain `f` the parent is
  // empty and open_beneath duplicates the base.
  int dir = open_beneath(base_fd, rel.parent_path());
  int saved = errno;
  ::close(base_fd);
  if (dir < 0) return walk_failed(path, saved);
  return ScopedEntry(dir, rel.filename().string());
}

core::Status make_dirs_beneath(const std::string& path, std::initializer_list<BaseDir> allowed,
                               core::AppHandle& app) {
  OD_ASSIGN(auto resolved, scoped_path(path, allowed, app, Scope::below));
  core::fs::path rel;
  int fd = open_base_of(resolved, allowed, app, Scope::below, rel);
  if (fd < 0) return forbidden_path(path);
  for (const auto& step : rel) {
    int next = -1;
    // An existing name is no failure yet: the open that follows decides whether it is a real
    // folder. Folders made before a later step fails are left in place.
    if (::mkdirat(fd, step.c_str(), 0777) == 0 || errno == EEXIST)
      next = ::openat(fd, step.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int saved = errno;
    ::close(fd);
    if (next < 0) return walk_failed(path, saved);
    fd = next;
  }
  ::close(fd);
  return {};
}

namespace {

struct ChosenPath {
  core::fs::path path;  // resolved
  // `changes` is consulted for a chosen file; for a chosen folder the position below it decides.
  bool folder, changes;
};

std::mutex g_chosen_mu;
std::vector<ChosenPath> g_chosen;

}  // namespace

void grant_chosen(const core::fs::path& path, bool folder, bool changes) {
  if (!path.is_absolute()) return;
  std::lock_guard lock(g_chosen_mu);
  // Stored in the same resolved form that scoped_path produces, so that granted_base compares like
  // with like.
  g_chosen.push_back({core::canonical_lenient(path.lexically_normal()), folder, changes});
}

std::optional<core::fs::path> granted_base(const core::fs::path& resolved, Scope scope) {
  std::lock_guard lock(g_chosen_mu);
  for (const ChosenPath& c : g_chosen) {
    // For `below`, a grant of the folder itself does not end the search: with /d and /d/sub both
    // chosen, a change to /d/sub passes through the grant of /d.
    if (c.folder && core::is_inside(c.path, resolved) &&
        (scope == Scope::within || !same_folder(c.path, resolved)))
      return c.path;
    if (!c.folder && c.path == resolved && (scope == Scope::within || c.changes))
      return c.path.parent_path();
  }
  return std::nullopt;
}

core::Status remove_tree(int dir, const std::string& name) {
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? core::Status() : core::brief_os_err(errno);
  if (S_ISDIR(st.st_mode)) {
    int fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Replaced by a link or a file since the look: that entry is removed as it is.
    if (fd < 0 && errno != ELOOP && errno != ENOTDIR) return core::brief_os_err(errno);
    if (fd >= 0) {
      // On success the stream owns `fd` and closedir closes it; it is closed by hand when
      // fdopendir fails.
      DIR* d = ::fdopendir(fd);
      if (!d) {
        ::close(fd);
        return core::brief_os_err(errno);
      }
      core::Status inner;
      std::vector<std::string> names;
      // The names are collected first, as deleting entries while readdir runs leaves open which
      // ones it still returns. The stream stays open during the recursion, which works from its
      // descriptor, so each level of depth holds one.
      while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(std::move(n));
      }
      for (const auto& n : names)
        if (inner) inner = remove_tree(::dirfd(d), n);
      ::closedir(d);
      OD_TRY(inner);
      if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) return {};
      return core::brief_os_err(errno);
    }
  }
  if (::unlinkat(dir, name.c_str(), 0) == 0 || errno == ENOENT) return {};
  return core::brief_os_err(errno);
}

}  // namespace host
