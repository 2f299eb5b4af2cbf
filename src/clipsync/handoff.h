#pragma once
// Passes the content to serve from any thread to a selection owner's own
// event-loop thread, and waits for the owner's verdict on it; the owner of a
// backend is one per process, built on first use.

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "clipsync/display.h"

namespace clipsync::backend {

class Handoff {
 public:
  Handoff() { open_ = pipe2(wake_, O_CLOEXEC) == 0; }
  Handoff(const Handoff&) = delete;
  Handoff& operator=(const Handoff&) = delete;

  bool open() const { return open_; }
  // Readable when content is waiting; the loop then calls take().
  int fd() const { return wake_[0]; }

  // Any thread: hands `c` to the loop and waits for its verdict. One put at
  // a time, since the loop answers the content waiting, not each caller.
  core::Status put(Content c) {
    std::lock_guard one(serial_);
    std::unique_lock l(mu_);
    if (ended_) return core::err(*ended_);
    pending_ = std::move(c);
    has_pending_ = true;
    result_.reset();
    char b = 1;
    if (write(wake_[1], &b, 1) != 1) return core::err("clipboard owner is not running");
    cv_.wait(l, [&] { return result_.has_value(); });
    return *std::exchange(result_, std::nullopt);
  }

  // Loop thread: gives the content waiting, if any, to `apply` and answers
  // the put with what it returns.
  template <class Apply>
  void take(Apply&& apply) {
    char b[64];
    (void)!::read(wake_[0], b, sizeof b);
    std::lock_guard l(mu_);
    if (!has_pending_) return;
    has_pending_ = false;
    result_ = apply(std::move(pending_));
    cv_.notify_all();
  }

  // Loop thread, as it ends: a waiting put and every later one fail with `why`.
  void end(const std::string& why) {
    std::lock_guard l(mu_);
    ended_ = why;
    if (has_pending_) {
      has_pending_ = false;
      result_ = core::Status(core::err(why));
    }
    cv_.notify_all();
  }

 private:
  int wake_[2] = {-1, -1};
  bool open_ = false;
  std::mutex serial_;
  std::mutex mu_;
  std::condition_variable cv_;
  Content pending_;
  bool has_pending_ = false;
  std::optional<core::Status> result_;
  std::optional<std::string> ended_;
};

// The selection owner of a backend: `Self` connects in its constructor and, when
// that worked, calls start(); its `loop()` then serves requests on a thread of its
// own and gives content waiting in `handoff_` to its apply(). `Self::kNoConnection`
// is the text of a put while it has no connection.
template <class Self>
class SelectionOwner {
 public:
  static Self& get() {
    static Self* o = new Self();  // lives for the process; its thread never ends
    return *o;
  }

  // Any thread: the owner's verdict on serving `c` from now on.
  core::Status put(Content c) {
    if (!started_) return core::err(core::ErrorKind::unreachable, Self::kNoConnection);
    return handoff_.put(std::move(c));
  }

 protected:
  void start() {
    started_ = true;
    std::thread([this] { static_cast<Self*>(this)->loop(); }).detach();
  }

  Handoff handoff_;

 private:
  bool started_ = false;
};

}  // namespace clipsync::backend
