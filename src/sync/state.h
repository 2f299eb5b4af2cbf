#pragma once
// The shared synchronisation state: one mutex-guarded record (`Inner`), reached only
// through a guard that holds the lock (`locked()`) or the small operations below, the
// engine's wake-up signal and the pull-now flag. Commands, the engine, clipboard sharing
// and the device agent all meet here. Hold the lock only for short in-memory steps, never
// across a network request or another wait.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/paths.h"
#include "core/runtime.h"
#include "sync/client.h"
#include "sync/config.h"
#include "sync/placement_hook.h"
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
  // The engine task, owned here so that it ends with the state, and whether its loop still
  // runs (cleared by the loop itself as it ends).
  core::TaskHandle engine_task;
  bool engine_alive = false;
};

// The platform as one request sees it: a client with the user's (and device's) headers
// and the API base.
struct Platform {
  Client client;
  std::string api;
};

class SyncState {
 public:
  SyncState();
  ~SyncState();  // stops a running engine and waits for it
  SyncState(const SyncState&) = delete;
  SyncState& operator=(const SyncState&) = delete;

  // The record with the lock held for as long as the guard lives:
  //   auto in = st.locked();
  //   in->cfg.paused = true;
  class Locked {
   public:
    Inner* operator->() const { return in_; }
    Inner& operator*() const { return *in_; }
    void unlock() { lock_.unlock(); }
    void relock() { lock_.lock(); }

   private:
    friend class SyncState;
    Locked(std::mutex& mu, Inner& in) : lock_(mu), in_(&in) {}
    std::unique_lock<std::mutex> lock_;
    Inner* in_;
  };
  Locked locked() { return Locked(mu_, in_); }

  // Copies of single members.
  SyncConfig config();
  core::fs::path dir();
  Status status();
  core::TaskHandle engine();
  // The client and API base for a request; "Cihaz kayıtlı değil" when `registered` is asked
  // and the device has no registration yet.
  core::Result<Platform> platform(bool registered = false);
  // Marks a local path as changed at `when`: the engine scans it once it has settled.
  void mark_dirty(const core::fs::path& p, core::Clock::time_point when = core::Clock::now());

  core::Signal wake;
  std::atomic<bool> pull_now{false};

  // Asks the engine for a pull and wakes it.
  void request_pull() {
    pull_now.store(true);
    wake.notify();
  }

  // Set only by tests: called at the moments a pull puts a version in its place.
  PlacementWatch on_placement;

 private:
  std::mutex mu_;
  Inner in_;  // guarded by mu_
};

// The API base URL without trailing slashes.
std::string trim_api_base(std::string api);

}  // namespace sync
