#include "agent/platform.h"

#include "sync/state.h"

namespace agent {

core::Result<Platform> platform(core::AppHandle& app) {
  auto& st = app.state<sync::SyncState>();
  auto in = st.locked();
  OD_ASSIGN(auto cl, sync::client(*in));
  return Platform{std::move(cl), in->api_base};
}

}  // namespace agent
