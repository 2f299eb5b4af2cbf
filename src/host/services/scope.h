#pragma once
// The base folders of the page services and the scope check of paths.

#include <initializer_list>
#include <optional>
#include <string>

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

}  // namespace host
