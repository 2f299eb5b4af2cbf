/*
 * Turns each path into normalized text and keeps two sets: covered paths, and the folders above
 * them. A lookup probes the path itself in both sets, then its ancestors in the covered set.
 */
#include "sync/dirty_paths.h"

namespace sync {
namespace fs = core::fs;

namespace {

// The path's text without "." or ".." steps, doubled or trailing "/".
std::string key_of(const fs::path& p) {
  std::string text = p.lexically_normal().native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

DirtyPaths::DirtyPaths(const std::optional<std::vector<fs::path>>& reported) {
  all_ = !reported;
  if (all_) return;
  for (const auto& p : *reported) {
    // The key has no trailing slash, so for "/r/x/" parent_path gives "/r" and not "/r/x".
    const fs::path plain(key_of(p));
    cover(plain);
    if (plain.has_parent_path()) cover(plain.parent_path());
  }
}

void DirtyPaths::cover(const fs::path& p) {
  std::string key = key_of(p);
  if (key == "/" || key == ".") {
    all_ = true;
    return;
  }
  if (!covered_.insert(key).second) return;
  for (size_t slash = key.rfind('/'); slash != std::string::npos && slash > 0;
       slash = key.rfind('/', slash - 1)) {
    // A folder already present had its own ancestors added with it: after /r/Docs/sub, covering
    // /r/Docs/x stops at /r/Docs.
    if (!above_.insert(key.substr(0, slash)).second) break;
  }
}

bool DirtyPaths::related(const fs::path& p) const {
  if (all_) return true;
  const std::string key = key_of(p);
  if (above_.count(key) || covered_.count(key)) return true;
  for (size_t slash = key.find('/', 1); slash != std::string::npos;
       slash = key.find('/', slash + 1))
    if (covered_.count(key.substr(0, slash))) return true;
  return false;
}

}  // namespace sync
