/*
 * Asks the sync state on each call and keeps no copy.
 */
#include "agent/platform.h"

#include "sync/state.h"

namespace agent {

core::Result<Platform> platform(core::AppHandle& app) {
  return app.state<sync::SyncState>().platform();
}

}  // namespace agent
