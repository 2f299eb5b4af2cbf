#pragma once
// An application handle for tests and the command tool: records every event,
// open request and exit, and keeps its folders where it is told.

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/app_handle.h"
#include "core/runtime.h"

namespace testing_support {

struct RecordedEvent {
  std::string event;
  core::Json payload;
};

class RecordingApp : public core::AppHandle {
 public:
  // Folders default to the XDG-derived ones; a non-empty `root` puts data,
  // cache and runtime folders under it.
  explicit RecordingApp(core::fs::path root = {}) : root_(std::move(root)) {}

  // Notified under the lock: a test that has waited for this event may end
  // and destroy the handle as soon as the lock is free.
  void emit(const std::string& event, const core::Json& payload) override {
    std::lock_guard lock(mu_);
    events_.push_back({event, payload});
    cv_.notify_all();
  }
  core::fs::path data_dir() override { return root_.empty() ? core::app_data_dir() : root_ / "data"; }
  core::fs::path cache_dir() override { return root_.empty() ? core::app_cache_dir() : root_ / "cache"; }
  core::fs::path runtime_dir() override { return root_.empty() ? core::runtime_dir() : root_ / "run"; }
  core::Status open(const std::string& target) override {
    std::lock_guard lock(mu_);
    opened_.push_back(target);
    return {};
  }
  void show_main() override {
    std::lock_guard lock(mu_);
    ++shown_;
  }
  void exit(int code) override {
    std::lock_guard lock(mu_);
    exit_code_ = code;
  }
  void restart() override {
    std::lock_guard lock(mu_);
    ++restarts_;
  }

  std::vector<RecordedEvent> events() const {
    std::lock_guard lock(mu_);
    return events_;
  }
  std::vector<RecordedEvent> events_named(const std::string& name) const {
    std::lock_guard lock(mu_);
    std::vector<RecordedEvent> out;
    for (const auto& e : events_)
      if (e.event == name) out.push_back(e);
    return out;
  }
  // Waits until at least `n` events of that name arrived; true when they did.
  bool wait_for_events(const std::string& name, size_t n, core::Clock::duration limit) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] {
      size_t k = 0;
      for (const auto& e : events_) k += e.event == name;
      return k >= n;
    });
  }
  std::vector<std::string> opened() const {
    std::lock_guard lock(mu_);
    return opened_;
  }
  std::optional<int> exit_code() const {
    std::lock_guard lock(mu_);
    return exit_code_;
  }
  int shown() const {
    std::lock_guard lock(mu_);
    return shown_;
  }
  int restarts() const {
    std::lock_guard lock(mu_);
    return restarts_;
  }

 private:
  core::fs::path root_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<RecordedEvent> events_;
  std::vector<std::string> opened_;
  std::optional<int> exit_code_;
  int shown_ = 0;
  int restarts_ = 0;
};

}  // namespace testing_support
