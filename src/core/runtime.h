#pragma once
// The process-wide runtime: Asio worker threads for timers, sockets and short
// callbacks, and a separate growing pool for blocking work (database drivers,
// libssh, libcurl, large file I/O). Long-lived loops are tasks with an abort
// handle. Nothing thrown inside a spawned function escapes: it is logged.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

namespace core {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

// Cancellation shared between a task and whoever may abort it.
class AbortToken {
 public:
  bool aborted() const { return state_->aborted.load(); }
  // Sleeps for `d` unless aborted first; answers false when aborted.
  bool sleep_for(Clock::duration d) const;
  // Runs `fn` once on abort (at once when already aborted); lives until the token state dies.
  void on_abort(std::function<void()> fn) const;

 private:
  friend class AbortHandle;
  struct State {
    std::atomic<bool> aborted{false};
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::function<void()>> callbacks;
  };
  explicit AbortToken(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
};

// The owner's side: aborting wakes sleepers and runs the abort callbacks.
class AbortHandle {
 public:
  AbortHandle() : state_(std::make_shared<AbortToken::State>()) {}
  void abort() const;
  bool aborted() const { return state_->aborted.load(); }
  AbortToken token() const { return AbortToken(state_); }

 private:
  std::shared_ptr<AbortToken::State> state_;
};

// A wake-up signal with one stored permit: notify() before wait() is not lost.
class Signal {
 public:
  void notify();
  // Waits until notified, `d` passes or `abort` fires; true when notified.
  bool wait_for(Clock::duration d, const AbortToken* abort = nullptr);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool permit_ = false;
};

// An unbounded multi-producer channel; recv answers nothing once closed and drained.
template <class T>
class Channel {
 public:
  bool send(T value) {
    {
      std::lock_guard lock(mu_);
      if (closed_) return false;
      items_.push_back(std::move(value));
    }
    cv_.notify_one();
    return true;
  }
  std::optional<T> recv() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return closed_ || !items_.empty(); });
    return pop_locked();
  }
  std::optional<T> recv_for(Clock::duration d) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, d, [&] { return closed_ || !items_.empty(); });
    return pop_locked();
  }
  std::optional<T> try_recv() {
    std::lock_guard lock(mu_);
    return pop_locked();
  }
  void close() {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
    }
    cv_.notify_all();
  }
  bool closed() const {
    std::lock_guard lock(mu_);
    return closed_;
  }

 private:
  std::optional<T> pop_locked() {
    if (items_.empty()) return std::nullopt;
    T v = std::move(items_.front());
    items_.pop_front();
    return v;
  }
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<T> items_;
  bool closed_ = false;
};

// A running task: abort it, wait for it, ask whether it ended.
class TaskHandle {
 public:
  TaskHandle() = default;
  void abort() const {
    if (state_) state_->abort.abort();
  }
  bool finished() const { return !state_ || state_->done.load(); }
  // Waits until the task has returned; true when it did within `d`.
  bool wait_for(Clock::duration d) const;
  void wait() const;
  explicit operator bool() const { return state_ != nullptr; }

 private:
  friend class Runtime;
  struct State {
    AbortHandle abort;
    std::atomic<bool> done{false};
    std::mutex mu;
    std::condition_variable cv;
  };
  std::shared_ptr<State> state_;
};

class Runtime {
 public:
  // The process-wide runtime, started on first use.
  static Runtime& get();

  // The workers' context: timers and sockets live here. Never block on it.
  asio::io_context& io() { return io_; }

  // Runs short, non-blocking work on a worker.
  void spawn(std::function<void()> fn);

  // Runs blocking work on the blocking pool.
  void spawn_blocking(std::function<void()> fn);

  // Runs `fn` on the blocking pool and hands its value back through a future.
  template <class F>
  auto blocking(F fn) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto p = std::make_shared<std::promise<R>>();
    auto fut = p->get_future();
    spawn_blocking([p, fn = std::move(fn)]() mutable {
      try {
        if constexpr (std::is_void_v<R>) {
          fn();
          p->set_value();
        } else {
          p->set_value(fn());
        }
      } catch (...) {
        p->set_exception(std::current_exception());
      }
    });
    return fut;
  }

  // Starts a long-lived loop on its own blocking thread, named `name`; it should return soon
  // after its token is aborted.
  TaskHandle spawn_task(std::string name, std::function<void(const AbortToken&)> fn);

  // Calls `fn` on a worker after `d`; the answer cancels it.
  std::function<void()> after(Clock::duration d, std::function<void()> fn);

  // Calls `fn` on a thread of its own when the runtime starts to end, as it
  // aborts its tasks: for work that no abort token reaches (a statement that a
  // driver runs for a blocking job). The answer takes the call back; it may be
  // called from any thread, also after the end.
  std::function<void()> on_stop(std::function<void()> fn);

  // Ends the runtime, if it was ever started: aborts every task, drops queued
  // blocking jobs and joins the runtime's threads (waiting at most `wait` for
  // running work), so that no thread is still ending while the process's
  // exit-time cleanup runs. Programs call it before main returns, while the
  // state their tasks use is still alive; it also runs by itself at exit.
  // Afterwards tasks and blocking jobs no longer start.
  static void shutdown(Clock::duration wait);

  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

 private:
  Runtime();
  ~Runtime();
  void blocking_worker();
  void stop(Clock::duration wait);
  // Starts `body` on a thread of the runtime's own, joined by shutdown();
  // false once shutting down.
  bool start_thread(std::function<void()> body, std::shared_ptr<TaskHandle::State> task = nullptr);
  void thread_ended();

  asio::io_context io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard_;
  std::vector<std::thread> workers_;

  std::mutex pool_mu_;
  std::condition_variable pool_cv_;
  std::deque<std::function<void()>> pool_jobs_;
  size_t pool_threads_ = 0;
  size_t pool_idle_ = 0;
  bool stopping_ = false;

  // Pool workers and tasks: running ones by id (with the task they run, to
  // abort), ended ones until they are joined.
  struct Running {
    std::thread thread;
    std::shared_ptr<TaskHandle::State> task;
  };
  std::mutex threads_mu_;
  std::condition_variable threads_cv_;
  std::map<std::thread::id, Running> running_;
  std::vector<std::thread> ended_;
  size_t reaping_ = 0;  // callers of start_thread joining ended threads
  std::map<uint64_t, std::function<void()>> stop_calls_;  // by on_stop, under threads_mu_
  uint64_t next_stop_call_ = 0;
  bool tasks_closed_ = false;
  bool shut_down_ = false;
  int pid_ = 0;
};

// Runs `fn`, logging anything it throws under `target` instead of letting it escape.
void run_guarded(const char* target, const std::function<void()>& fn);

}  // namespace core
