#pragma once
// The clipboard watcher: one task per process that sends new clipboard content
// while automatic sending is on.

namespace core {
class AppHandle;
}
namespace sync {
class SyncState;
}

namespace clipsync {

struct ClipState;

// Starts the watcher the first time it is called in the process.
void start_once(core::AppHandle& app, sync::SyncState& st, ClipState& cs);

}  // namespace clipsync
