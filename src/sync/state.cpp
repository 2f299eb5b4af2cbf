#include "sync/state.h"

namespace sync {

SyncState::SyncState() = default;

SyncState::~SyncState() {
  core::TaskHandle task;
  {
    auto l = lock();
    in.running = false;
    task = engine_task;
  }
  wake.notify();
  if (task) {
    task.abort();
    task.wait();
  }
}

std::string trim_api_base(std::string api) {
  while (!api.empty() && api.back() == '/') api.pop_back();
  return api;
}

}  // namespace sync
