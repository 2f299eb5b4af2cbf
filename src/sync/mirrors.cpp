/*
 * Translates between platform paths and local files in both directions, and decides which
 * configured root, share mirror or device mirror takes a change. Going out, to_rel turns a local
 * path into a platform path. Coming in, local_target picks the entry by the change's device and
 * path: roots for this device's own changes, otherwise share mirrors and then device mirrors.
 * Paths below a base pass a text check (safe_rel) and then a check on the joined path
 * (core::is_inside). Most functions work only on their arguments; the last three read or change
 * the shared SyncState through locked().
 */
#include "sync/mirrors.h"

#include <algorithm>
#include <set>

#include "core/text.h"
#include "sync/state.h"

namespace sync {
namespace {

std::vector<std::string> components(const core::fs::path& p) {
  std::vector<std::string> out;
  // Iterating a path with a trailing slash gives an empty last element; skipping it makes "/a/b/"
  // and "/a/b" compare equal in to_rel.
  for (const auto& c : p)
    if (!c.empty()) out.push_back(c.native());
  return out;
}

std::string trim_trailing_slashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

std::string trim_slashes(std::string s) {
  s = trim_trailing_slashes(std::move(s));
  size_t i = s.find_first_not_of('/');
  return i == std::string::npos ? std::string() : s.substr(i);
}

// p equals `dir` or lies below it (dir with trailing slashes removed).
bool covers(const std::string& dir, const std::string& p) {
  // The added slash keeps "docs" from covering "docs2/x". An empty `dir` becomes "/" here and so
  // covers no relative path below it, which is why callers test for an empty sourcePath first.
  return p == dir || p.starts_with(trim_trailing_slashes(dir) + "/");
}

}  // namespace

bool safe_rel(std::string_view rel) {
  if (rel.starts_with('/')) return false;
  // Read as unsigned, so that UTF-8 bytes from 128 up don't turn negative where char is signed and
  // get refused as control characters.
  for (unsigned char c : rel)
    if (c < 32 || c == 127) return false;
  size_t start = 0;
  while (start <= rel.size()) {
    size_t end = rel.find('/', start);
    if (end == std::string_view::npos) end = rel.size();
    // Whole segments are compared: "a/.." is refused at its second segment, while "a..b" passes.
    // An empty `rel` passes too.
    if (rel.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

bool safe_slug(std::string_view slug) {
  return !slug.empty() && slug != "." && slug.find('/') == std::string_view::npos && safe_rel(slug);
}

std::optional<std::string> share_path(const std::string& base, const ShareMirrorCfg& s,
                                      std::string_view rel) {
  // Each name is checked on its own because join_under would accept a "/" inside one, which would
  // shift the folder levels below the mirror root.
  if (!safe_slug(s.ownerUsername) || !safe_slug(s.deviceSlug)) return std::nullopt;
  return join_under(base, s.ownerUsername + "/" + s.deviceSlug + "/" + std::string(rel));
}

std::optional<std::string> join_under(const std::string& base, std::string_view rest) {
  if (!safe_rel(rest)) return std::nullopt;
  std::string joined = path_join(base, rest);
  // The text check can't see links: "a/b" passes safe_rel even when "a" is a link that leads out
  // of `base`, and this check refuses it.
  if (!core::is_inside(base, joined)) return std::nullopt;
  return joined;
}

// The part of `local` below `base` when `local` is written plainly as base + "/" + rest.
std::optional<std::string> plain_rest(const std::string& base, const std::string& local) {
  // Anything not in this plain form gives nullopt, which to_rel takes as "use the component
  // comparison", not as "outside the root".
  if (base.empty() || base.back() == '/' || local.size() <= base.size() + 1 ||
      local.compare(0, base.size(), base) != 0 || local[base.size()] != '/')
    return std::nullopt;
  std::string rest = local.substr(base.size() + 1);
  if (rest.back() == '/' || rest.find("//") != std::string::npos) return std::nullopt;
  return rest;
}

std::optional<std::string> to_rel(const RootCfg& root, const core::fs::path& local) {
  if (root.kind != "file") {
    // A shortcut that avoids splitting both paths; it must give the same answer as the component
    // comparison below.
    if (auto rest = plain_rest(root.localPath, local.native())) {
      std::string r = core::lossy_utf8(*rest);
      std::replace(r.begin(), r.end(), '\\', '/');
      if (root.relPath.empty()) return r;
      return trim_trailing_slashes(root.relPath) + "/" + r;
    }
  }
  auto rc = components(root.localPath), lc = components(local);
  if (root.kind == "file") {
    if (rc == lc) return root.relPath;
    return std::nullopt;
  }
  // Comparing whole components keeps root "/home/a" from matching "/home/ab/x", which a bare text
  // prefix would accept.
  if (lc.size() < rc.size() || !std::equal(rc.begin(), rc.end(), lc.begin())) return std::nullopt;
  std::string rest;
  for (size_t i = rc.size(); i < lc.size(); ++i) {
    if (!rest.empty()) rest += '/';
    rest += lc[i];
  }
  rest = core::lossy_utf8(rest);
  std::replace(rest.begin(), rest.end(), '\\', '/');
  if (rest.empty()) return root.relPath;
  if (root.relPath.empty()) return rest;
  return trim_trailing_slashes(root.relPath) + "/" + rest;
}

namespace {

// The part of `rel` below the enabled root `r` (empty for the root itself), if `r` holds it.
std::optional<std::string> rest_below(const RootCfg& r, const std::string& rel) {
  if (!r.enabled) return std::nullopt;
  if (r.kind == "file") return rel == r.relPath ? std::optional<std::string>("") : std::nullopt;
  std::string base = trim_trailing_slashes(r.relPath);
  if (base.empty()) return rel;
  if (rel == base) return "";
  if (!rel.starts_with(base + "/")) return std::nullopt;
  std::string rest = rel.substr(base.size());
  // Extra slashes go too: with root "docs", "docs//a.txt" leaves "a.txt". A leftover leading slash
  // would make safe_rel refuse the rest. The min covers a rest made up of slashes alone, where the
  // search returns npos.
  rest.erase(0, std::min(rest.find_first_not_of('/'), rest.size()));
  return rest;
}

}  // namespace

std::optional<std::pair<RootCfg, std::string>> root_for_rel(const std::vector<RootCfg>& roots,
                                                            const std::string& rel) {
  for (const auto& r : roots) {
    auto rest = rest_below(r, rel);
    if (!rest) continue;
    if (r.kind == "file") return std::make_pair(r, r.localPath);
    auto local = join_under(r.localPath, *rest);
    // The first root that holds `rel` decides; if its path is refused, later roots aren't tried.
    if (!local) return std::nullopt;
    return std::make_pair(r, *local);
  }
  return std::nullopt;
}

std::optional<std::pair<RootCfg, std::string>> root_for_rel_in_order(
    const std::vector<RootCfg>& roots, const std::string& rel, CheckedFolder& last) {
  for (const auto& r : roots) {
    auto rest = rest_below(r, rel);
    if (!rest) continue;
    // These cases have no parent folder below the root to check, so they take the full check and
    // leave `last` untouched.
    if (r.kind == "file" || rest->empty() || r.localPath.empty()) return root_for_rel({r}, rel);
    if (!safe_rel(*rest)) return std::nullopt;
    std::string local = path_join(r.localPath, *rest);
    const std::string_view folder(local.data(), local.rfind('/'));
    // For a/1.txt, a/2.txt, b/3.txt the check runs at the first and the third. The root is
    // compared as well, since a folder can lie inside one root and outside another.
    if (folder != last.folder || r.localPath != last.root) {
      last.root = r.localPath;
      last.folder = folder;
      last.inside = core::is_inside(r.localPath, last.folder);
    }
    if (!last.inside) return std::nullopt;
    return std::make_pair(r, std::move(local));
  }
  return std::nullopt;
}

bool has_place(const SyncConfig& cfg, const NodeChange& c) {
  // This device's own changes are matched against its roots alone and never fall through to the
  // mirrors.
  if (cfg.deviceId && *cfg.deviceId == c.deviceId)
    return std::any_of(cfg.roots.begin(), cfg.roots.end(),
                       [&](const RootCfg& r) { return rest_below(r, c.path).has_value(); });
  for (const auto& s : cfg.shareMirrors)
    if (s.enabled && s.deviceId == c.deviceId && covers(s.path, c.path)) return true;
  for (const auto& m : cfg.mirrors)
    if (m.enabled && m.sourceDeviceId == c.deviceId &&
        (m.sourcePath.empty() || covers(m.sourcePath, c.path)))
      return true;
  return false;
}

std::string mirror_root(const SyncConfig& cfg) {
  return cfg.mirrorRoot ? *cfg.mirrorRoot : default_mirror_root();
}

std::string through_link(const std::string& file) {
  std::error_code ec;
  if (!core::fs::is_symlink(file, ec)) return file;
  auto named = core::fs::canonical(file, ec);
  // A link whose target is missing can't be resolved, so the link's own path is returned.
  return ec ? file : named.string();
}

std::optional<std::string> local_target(const SyncConfig& cfg, const SlugMap& slugs,
                                        const NodeChange& c) {
  if (cfg.deviceId && *cfg.deviceId == c.deviceId) {
    auto hit = root_for_rel(cfg.roots, c.path);
    if (!hit) return std::nullopt;
    if (hit->first.kind == "file") return through_link(hit->second);
    return hit->second;
  }
  const std::string base = mirror_root(cfg);
  for (const auto& s : cfg.shareMirrors) {
    if (!s.enabled || s.deviceId != c.deviceId || !covers(s.path, c.path)) continue;
    // The whole platform path is kept below the owner and device folders, not just the part below
    // s.path.
    return share_path(base, s, c.path);
  }
  for (const auto& m : cfg.mirrors) {
    if (!m.enabled || m.sourceDeviceId != c.deviceId) continue;
    if (!m.sourcePath.empty() && !covers(m.sourcePath, c.path)) continue;
    auto it = slugs.find(c.deviceId);
    // Without a known slug the folder name comes from the id, such as "device-7"; mirror_sources
    // skips such a device instead.
    std::string folder = it != slugs.end() ? it->second : fmt::format("device-{}", c.deviceId);
    if (!safe_slug(folder)) return std::nullopt;
    return join_under(base, folder + "/" + c.path);
  }
  return std::nullopt;
}

std::vector<std::pair<int64_t, RootCfg>> mirror_sources(const SyncConfig& cfg, const SlugMap& slugs,
                                                        const RootsMap& roots) {
  std::vector<std::pair<int64_t, RootCfg>> out;
  // Overlapping mirrors of one device can lead to the same path; only the first is listed.
  std::set<std::pair<int64_t, std::string>> seen;
  const std::string base = mirror_root(cfg);
  for (const auto& m : cfg.mirrors) {
    auto slug = slugs.find(m.sourceDeviceId);
    auto remote = roots.find(m.sourceDeviceId);
    if (!m.enabled || slug == slugs.end() || remote == roots.end() || !safe_slug(slug->second))
      continue;
    const std::string src = trim_slashes(m.sourcePath);
    for (const auto& r : remote->second) {
      if (!r.enabled || r.mode != "rw") continue;
      const std::string rel = trim_slashes(r.relPath);
      std::string path, kind;
      // A mirror of "docs" takes root "docs/a" whole, with that root's kind. A mirror of
      // "docs/a/b" below root "docs/a" takes the narrower "docs/a/b", as a "dir".
      if (src.empty() || rel == src || rel.starts_with(src + "/")) {
        path = rel;
        kind = r.kind;
      } else if (src.starts_with(rel + "/")) {
        path = src;
        kind = "dir";
      } else {
        continue;
      }
      if (!seen.insert({m.sourceDeviceId, path}).second) continue;
      auto local = join_under(base, slug->second + "/" + path);
      if (!local) continue;
      out.push_back({m.sourceDeviceId, RootCfg{*local, path, kind, "rw", true}});
    }
  }
  return out;
}

void note_gone_device(SyncState& st, int64_t id, bool gone) {
  auto in = st.locked();
  if (gone)
    in->gone_devices.insert(id);
  else
    in->gone_devices.erase(id);
}

std::optional<std::string> gone_devices_text(SyncState& st) {
  auto in = st.locked();
  std::string names;
  for (const auto& m : in->cfg.mirrors) {
    // The set may still hold ids whose mirror was disabled or removed, so the current mirror list
    // decides what is named.
    if (!m.enabled || !in->gone_devices.count(m.sourceDeviceId)) continue;
    auto slug = in->device_slugs.find(m.sourceDeviceId);
    if (!names.empty()) names += ", ";
    names += slug != in->device_slugs.end() ? slug->second : fmt::format("#{}", m.sourceDeviceId);
  }
  if (names.empty()) return std::nullopt;
  // The Turkish text says that the mirrored device is no longer in the account, that nothing will
  // come from the server for this mirror, and that the mirror can be removed.
  return fmt::format(
      "Aynalanan cihaz artık hesapta yok: {}. Bu aynaya sunucudan bir şey gelmez; aynayı "
      "kaldırabilirsiniz.",
      names);
}

bool apply_mirrors_local(SyncState& st, std::vector<MirrorCfg> mirrors) {
  {
    auto in = st.locked();
    auto& cur = in->cfg.mirrors;
    // Order doesn't count: the same mirrors listed differently are no change and cause no new
    // pull.
    bool same = cur.size() == mirrors.size() &&
                std::all_of(cur.begin(), cur.end(), [&](const MirrorCfg& m) {
                  return std::find(mirrors.begin(), mirrors.end(), m) != mirrors.end();
                });
    if (same) return false;
    cur = std::move(mirrors);
    // Changes the new mirrors need may lie before the old position, so it goes back to 0 and is
    // saved together with the new list.
    in->cfg.lastSeq = 0;
    in->device_slugs.clear();
    in->device_roots.clear();
    save_cfg(in->sync_dir, in->cfg);
  }
  // Called after the block has released what locked() returned, because it works on the same
  // state.
  st.request_pull();
  return true;
}

}  // namespace sync
