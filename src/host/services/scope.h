#pragma once
// The base folders of the page services and the scope check of paths.

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include "core/app_handle.h"
#include "core/paths.h"
#include "core/result.h"

namespace host {

enum class BaseDir { home, download, document, desktop, video, app_data, app_cache };

// The folder, or nothing when the desktop has none configured.
std::optional<core::fs::path> base_dir(BaseDir which, core::AppHandle& app);

// The base folder named by the page ("home", "download", "appData", ...).
std::optional<BaseDir> base_dir_named(const std::string& name);

// Whether a base folder itself is in scope (`within`), or only what lies below
// it: for `below`, no folder of `allowed` itself, not even one inside another.
enum class Scope { within, below };

// The refusal of a path outside every allowed folder (or one that would be
// followed through a link).
core::Error forbidden_path(const std::string& path);

// The absolute `path` when, with `..` and symbolic links resolved (for a new
// file, its parent's), it lies inside one of `allowed` (strictly below it for
// Scope::below); refused otherwise.
core::Result<core::fs::path> scoped_path(const std::string& path,
                                         std::initializer_list<BaseDir> allowed,
                                         core::AppHandle& app, Scope scope = Scope::within);

// An entry of a scoped path, named from its opened parent folder: the folder
// was opened from its base folder without following any symbolic link on the
// way, so the folder that passed the check is the folder used, whatever is
// renamed or relinked meanwhile.
class ScopedEntry {
 public:
  ScopedEntry(int dir, std::string name) : dir_(dir), name_(std::move(name)) {}
  ScopedEntry(ScopedEntry&& o) noexcept
      : dir_(std::exchange(o.dir_, -1)), name_(std::move(o.name_)) {}
  ScopedEntry& operator=(ScopedEntry&&) = delete;
  ~ScopedEntry();
  int dir() const { return dir_; }
  const std::string& name() const { return name_; }

 private:
  int dir_;
  std::string name_;
};

// scoped_path, then the resolved path's parent opened from the base folder that
// holds it (openat2 with RESOLVE_BENEATH and RESOLVE_NO_SYMLINKS, or O_NOFOLLOW
// at each step where the kernel lacks it); a link met on the way is refused.
// A base folder itself (Scope::within) is the entry "." of that folder.
// The caller acts on the entry without following a link in its name.
core::Result<ScopedEntry> scoped_entry(const std::string& path,
                                       std::initializer_list<BaseDir> allowed, core::AppHandle& app,
                                       Scope scope = Scope::within);

// Creates the folder of a path strictly below a folder of `allowed` and its
// missing parents, each made and opened from the one before it without
// following a symbolic link; a link met on the way is refused.
core::Status make_dirs_beneath(const std::string& path, std::initializer_list<BaseDir> allowed,
                               core::AppHandle& app);

// Admits a path the user chose in the program's own file chooser for the rest
// of the run, as a file-chooser portal does: a chosen folder with all below it,
// a chosen file by itself; a file chosen to open is read, not changed
// (`changes` false), a file chosen to save under may be written.
void grant_chosen(const core::fs::path& path, bool folder, bool changes);

// The folder a granted choice lets `resolved` (an absolute path, links
// resolved) be reached from, when one does for `scope` (Scope::below stands for
// a change): the chosen folder, or a chosen file's own folder.
std::optional<core::fs::path> granted_base(const core::fs::path& resolved, Scope scope);

// Removes the entry, and when it is a folder everything in it, walking only
// through opened folders and never following a symbolic link (a link is
// removed, not its target). A missing entry is no error.
core::Status remove_tree(int dir, const std::string& name);

}  // namespace host
