/*
 * Stops the engine task when the state goes, and hands out copies made under the lock, so no
 * caller keeps a reference into the guarded record.
 */
#include "sync/state.h"

namespace sync {

SyncState::SyncState() = default;

SyncState::~SyncState() {
  core::TaskHandle task;
  {
    // The block frees the lock before the wait below; a task needing it to finish would otherwise
    // deadlock.
    auto in = locked();
    in->running = false;
    task = in->engine_task;
  }
  wake.notify();
  if (task) {
    task.abort();
    task.wait();
  }
}

SyncConfig SyncState::config() {
  return locked()->cfg;
}
core::fs::path SyncState::dir() {
  return locked()->sync_dir;
}
Status SyncState::status() {
  return locked()->status;
}
core::TaskHandle SyncState::engine() {
  return locked()->engine_task;
}

core::Result<Platform> SyncState::platform(bool registered) {
  auto in = locked();
  if (registered && !in->cfg.deviceId) return core::err("Cihaz kayıtlı değil");
  OD_ASSIGN(Client c, client(*in));
  return Platform{std::move(c), in->api_base};
}

void SyncState::mark_dirty(const core::fs::path& p, core::Clock::time_point when) {
  // A path marked again keeps only the latest time passed.
  locked()->dirty[p] = when;
}

// "x//" becomes "x"; "/" becomes empty, where the loop's first test keeps back() off an empty
// string.
std::string trim_api_base(std::string api) {
  while (!api.empty() && api.back() == '/') api.pop_back();
  return api;
}

}  // namespace sync
