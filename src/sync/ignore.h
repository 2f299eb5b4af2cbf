#pragma once
// Ignore rules with gitignore semantics: the platform's lines first, then the
// root's ".mirolaignore"; the last matching line decides. Our own temporary files
// and ".mirolaignore" itself are always ignored.

#include <optional>
#include <string>
#include <vector>

#include "core/paths.h"

namespace sync {

// The lines used when the platform gives none.
const std::vector<std::string>& default_ignore_lines();

struct IgnoreRule {
  std::string pattern;  // without "!", leading "/" and trailing "/"
  bool negate = false;
  bool dir_only = false;
  bool anchored = false;  // matched against the whole relative path, not the name
};

struct Ignore {
  core::fs::path base;
  std::vector<IgnoreRule> rules;
};

// The rules for a root folder: `lines`, then `base`/.mirolaignore when it exists.
std::optional<Ignore> build_ignore(const core::fs::path& base,
                                   const std::vector<std::string>& lines);

// True when the walk skips `path` (a folder when `is_dir`), which lies below the base.
bool is_ignored(const std::optional<Ignore>& m, const core::fs::path& path, bool is_dir);

// Whether a name is one of our temporary download files ("*.mirola-tmp").
bool is_temp_name(const std::string& name);

}  // namespace sync
