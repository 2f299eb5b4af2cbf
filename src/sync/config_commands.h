#pragma once
// The commands that change roots, mirrors, share mirrors and the mirror root.

#include <optional>
#include <string>
#include <vector>

#include "core/app_handle.h"
#include "core/result.h"
#include "sync/config.h"

namespace sync {

class SyncState;

// Publishes the configured roots: PUT {api}/api/sync/devices/{id}/roots.
core::Status put_roots(SyncState& st);

core::Status set_roots(core::AppHandle& app, SyncState& st, std::vector<RootCfg> roots);
core::Status set_mirrors(core::AppHandle& app, SyncState& st, std::vector<MirrorCfg> mirrors,
                         std::optional<std::string> mirror_root);
void set_share_mirrors(core::AppHandle& app, SyncState& st, std::vector<ShareMirrorCfg> mirrors);
// Answers the new mirror root.
core::Result<std::string> set_mirror_root(core::AppHandle& app, SyncState& st,
                                          std::optional<std::string> root, bool move_existing);

// The `root` argument of sync_set_mirror_root as a folder text ("~" expanded).
std::string normalise_mirror_root(const std::optional<std::string>& root);

}  // namespace sync
