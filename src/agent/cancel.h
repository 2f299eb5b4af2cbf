#pragma once
// How a job that runs past its time limit is stopped: while the job has work in
// flight on a server it files a hook that stops that work there (a query cancel,
// a closed channel); the runner calls it once when the time is up.

#include <functional>
#include <mutex>

namespace agent {

class Cancel {
 public:
  // Files the hook for the work now in flight; runs it at once when the job was
  // already cancelled.
  void on_cancel(std::function<void()> hook) {
    std::unique_lock lock(mu_);
    if (cancelled_) {
      lock.unlock();
      if (hook) hook();
      return;
    }
    hook_ = std::move(hook);
  }

  // Forgets the hook once the work it stops has ended.
  void clear() {
    std::lock_guard lock(mu_);
    hook_ = nullptr;
  }

  void cancel() {
    std::function<void()> hook;
    {
      std::lock_guard lock(mu_);
      if (cancelled_) return;
      cancelled_ = true;
      hook.swap(hook_);
    }
    if (hook) hook();
  }

  bool cancelled() const {
    std::lock_guard lock(mu_);
    return cancelled_;
  }

 private:
  mutable std::mutex mu_;
  bool cancelled_ = false;
  std::function<void()> hook_;
};

}  // namespace agent
