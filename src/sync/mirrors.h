#pragma once
// Mapping between platform paths and local paths for this device's roots,
// device mirrors and share mirrors. Every local path built from platform or
// configuration names stays inside its base folder (links resolved), or there is none.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/paths.h"
#include "sync/config.h"
#include "sync/records.h"

namespace sync {

class SyncState;

using SlugMap = std::map<int64_t, std::string>;
using RootsMap = std::map<int64_t, std::vector<RootCfg>>;

// The platform path of a local path under `root`, if it lies there.
std::optional<std::string> to_rel(const RootCfg& root, const core::fs::path& local);

// The first enabled root that holds `rel`, with the local path for it.
std::optional<std::pair<RootCfg, std::string>> root_for_rel(const std::vector<RootCfg>& roots,
                                                            const std::string& rel);

// The folder that root_for_rel_in_order last checked, and whether it stays inside its root.
struct CheckedFolder {
  std::string root, folder;
  bool inside = false;
};
// root_for_rel for paths taken one after another in path order: the folder of a file below a
// folder root is checked to stay inside the root (links resolved) once for the files of that
// folder that follow each other, `last` keeping the check. Unlike root_for_rel it answers the
// path also when the file's own name is a link that leads out of the root: a caller that
// looks at that file without following links finds the link there.
std::optional<std::pair<RootCfg, std::string>> root_for_rel_in_order(
    const std::vector<RootCfg>& roots, const std::string& rel, CheckedFolder& last);

// `mirrorRoot`, or the default mirror root.
std::string mirror_root(const SyncConfig& cfg);

// The file that a file root at `file` is written through: the file a link there names
// (links resolved), else `file` itself.
std::string through_link(const std::string& file);

// The local file for a change of device `c.deviceId` at `c.path`; a file root that is a
// link gives the file it names, so that placing a version keeps the link.
std::optional<std::string> local_target(const SyncConfig& cfg, const SlugMap& slugs,
                                        const NodeChange& c);

// The device mirrors as extra (namespace, root) pairs under the mirror root.
std::vector<std::pair<int64_t, RootCfg>> mirror_sources(const SyncConfig& cfg, const SlugMap& slugs,
                                                        const RootsMap& roots);

// Records whether the platform answered that mirrored device `id` does not exist.
void note_gone_device(SyncState& st, int64_t id, bool gone);

// The status text for the enabled mirrors whose device the platform no longer knows, if any.
std::optional<std::string> gone_devices_text(SyncState& st);

// Replaces the mirror list; true (and a pull from 0 is asked for) when it changed.
bool apply_mirrors_local(SyncState& st, std::vector<MirrorCfg> mirrors);

// True when `rel` is a relative "/"-path without "..", NUL or other control characters.
bool safe_rel(std::string_view rel);

// True when `slug` can name one folder below the mirror root: a non-empty safe name
// without "/" that is not ".".
bool safe_slug(std::string_view slug);

// True when a root, mirror or share mirror of this device takes the change's path, whether
// or not local_target can place it.
bool has_place(const SyncConfig& cfg, const NodeChange& c);

// `base` joined with `rest` when `rest` is safe and the result stays inside `base`.
std::optional<std::string> join_under(const std::string& base, std::string_view rest);

// Where `rel` of a folder shared with this user lies below the mirror root `base`:
// "{base}/{owner}/{device}/{rel}", when both names are safe slugs and `rel` stays below.
std::optional<std::string> share_path(const std::string& base, const ShareMirrorCfg& s,
                                      std::string_view rel);

}  // namespace sync
