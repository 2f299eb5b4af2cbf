#pragma once
// The shared synchronisation state: one mutex-guarded record (`Inner`), the
// engine's wake-up signal and the pull-now flag. Commands, the engine, clipboard
// sharing and the device agent all meet here. Hold the lock only for short
// in-memory steps, never across a network request or another wait.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/paths.h"
#include "core/runtime.h"
#include "sync/config.h"
#include "sync/records.h"

namespace sync {

struct Inner {
  SyncConfig cfg;
  std::string token;        // the signed-in user's bearer token
  std::string api_base;     // without a trailing "/"
  core::fs::path sync_dir;  // empty until init_dir
  Status status;
  std::vector<ConflictInfo> conflicts;
  std::vector<std::string> ignore_lines;
  std::map<core::fs::path, core::Clock::time_point> dirty;
  std::map<int64_t, std::string> device_slugs;
  std::map<int64_t, std::vector<RootCfg>> device_roots;
  std::set<int64_t> gone_devices;        // mirrored devices that the platform no longer knows
  std::set<std::string> reported_skips;  // what a scan left out, each reported once
  bool running = false;
  bool index_checked = false;  // the index passed its check in this run
};

class SyncState {
 public:
  SyncState();
  ~SyncState();  // stops a running engine and waits for it
  SyncState(const SyncState&) = delete;
  SyncState& operator=(const SyncState&) = delete;

  std::unique_lock<std::mutex> lock() { return std::unique_lock(mu_); }

  Inner in;  // guarded by lock()
  core::Signal wake;
  std::atomic<bool> pull_now{false};

  // Asks the engine for a pull and wakes it.
  void request_pull() {
    pull_now.store(true);
    wake.notify();
  }

  // The engine task, owned here so that it ends with the state, and whether its
  // loop still runs (cleared by the loop itself as it ends). Guarded by lock().
  core::TaskHandle engine_task;
  bool engine_alive = false;

 private:
  std::mutex mu_;
};

// The API base URL without trailing slashes.
std::string trim_api_base(std::string api);

}  // namespace sync
