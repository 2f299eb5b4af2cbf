#pragma once
// The clipboard watcher: one task per process that sends new clipboard content
// while automatic sending is on and a user is signed in.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/paths.h"

namespace core {
class AbortToken;
class AppHandle;
}  // namespace core
namespace sync {
class SyncState;
struct SyncConfig;
}  // namespace sync

namespace clipsync {

struct ClipState;
struct ClipSkipped;
struct Payload;
struct SharedInner;

class Watcher {
 public:
  Watcher(core::AppHandle& app, std::shared_ptr<SharedInner> clip, sync::SyncState& st);

  // One look at the clipboard: counts the tick, then (with automatic sending
  // on and a user signed in) sends what is new. Images and copied files are looked at on even
  // ticks.
  void tick();
  // Ticks once a second, each wait starting after the previous tick's work,
  // until aborted or no longer running.
  void run(const core::AbortToken& abort);

 private:
  bool running();
  bool is_new(const std::string& hash);
  void skipped(const ClipSkipped& s);
  // The notice for content of `kind` over the read bound, once until the clipboard changes.
  void skipped_over_bound(const sync::SyncConfig& cfg, const std::string& kind, uint64_t max,
                          std::optional<std::string> name);
  void send(const std::optional<std::string>& text, const std::optional<Payload>& p);
  void send_files(const sync::SyncConfig& cfg, const std::vector<core::fs::path>& files);

  core::AppHandle& app_;
  std::shared_ptr<SharedInner> clip_;
  sync::SyncState& st_;
  uint32_t ticks_ = 0;
};

// Starts the watcher the first time it is called in the process.
void start_once(core::AppHandle& app, sync::SyncState& st, ClipState& cs);

}  // namespace clipsync
