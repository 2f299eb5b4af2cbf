#include "agent/platform.h"

#include "sync/state.h"

namespace agent {

core::Result<Platform> platform(core::AppHandle& app) {
  auto& st = app.state<sync::SyncState>();
  auto lock = st.lock();
  OD_ASSIGN(auto cl, sync::client(st.in));
  return Platform{std::move(cl), st.in.api_base};
}

}  // namespace agent
