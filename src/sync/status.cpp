/*
 * Changes the status and the conflicts under the state's lock, reports them as app events, and
 * spaces out repeated calls through a gate.
 */
#include "sync/engine.h"
#include "sync/state.h"

namespace sync {

void set_status(core::AppHandle& app, SyncState& st, const std::function<void(Status&)>& change) {
  core::Json payload;
  {
    auto in = st.locked();
    change(in->status);
    payload = to_json(in->status);
  }
  app.emit("sync:status", payload);
}

bool ProgressGate::pass() {
  auto now = core::Clock::now();
  // A held call leaves sent_ alone: calls at 0, 60 and 110 ms pass, wait and pass.
  held_ = sent_ && now - *sent_ < std::chrono::milliseconds(100);
  if (!held_) sent_ = now;
  return !held_;
}

void record_conflict(core::AppHandle& app, SyncState& st, const ConflictInfo& c, bool by_node) {
  auto in = st.locked();
  for (const auto& k : in->conflicts)
    if (by_node ? k.nodeId == c.nodeId : k.path == c.path) return;
  app.emit("sync:conflict", to_json(c));
  in->conflicts.push_back(c);
}

}  // namespace sync
