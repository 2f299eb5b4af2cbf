#include "host/services/scope.h"

#include <glib.h>

#include "core/app_handle.h"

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
  return core::canonical_lenient(a) / "" == core::canonical_lenient(b) / "";
}

}  // namespace

core::Error forbidden_path(const std::string& path) {
  return core::errf("Bu konuma erişim izni yok: {}", path);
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
  core::fs::path resolved = core::canonical_lenient(p.lexically_normal());
  bool inside = false;
  for (BaseDir b : allowed) {
    auto base = base_dir(b, app);
    if (!base) continue;
    if (scope == Scope::below && same_folder(*base, resolved)) return forbidden_path(path);
    inside = inside || core::is_inside(*base, resolved);
  }
  if (inside) return resolved;
  return forbidden_path(path);
}

}  // namespace host
