#include "core/runtime.h"

#include <thread>

#include <asio/post.hpp>

#include "core/log.h"

namespace core {

namespace {
constexpr size_t kMaxBlockingThreads = 512;
constexpr auto kBlockingIdle = std::chrono::seconds(10);
}  // namespace

void run_guarded(const char* target, const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    log_error(target, "task failed: {}", e.what());
  } catch (...) {
    log_error(target, "task failed with an unknown exception");
  }
}

bool AbortToken::sleep_for(Clock::duration d) const {
  std::unique_lock lock(state_->mu);
  state_->cv.wait_for(lock, d, [&] { return state_->aborted.load(); });
  return !state_->aborted.load();
}

void AbortToken::on_abort(std::function<void()> fn) const {
  {
    std::lock_guard lock(state_->mu);
    if (!state_->aborted) {
      state_->callbacks.push_back(std::move(fn));
      return;
    }
  }
  run_guarded("app_lib", fn);
}

void AbortHandle::abort() const {
  std::vector<std::function<void()>> callbacks;
  {
    std::lock_guard lock(state_->mu);
    if (state_->aborted.exchange(true)) return;
    callbacks.swap(state_->callbacks);
  }
  state_->cv.notify_all();
  for (auto& cb : callbacks) run_guarded("app_lib", cb);
}

void Signal::notify() {
  {
    std::lock_guard lock(mu_);
    permit_ = true;
  }
  cv_.notify_all();
}

bool Signal::wait_for(Clock::duration d, const AbortToken* abort) {
  auto deadline = Clock::now() + d;
  std::unique_lock lock(mu_);
  // Abort is polled in short slices so that the token needs no link to this signal.
  while (!permit_) {
    if (abort && abort->aborted()) return false;
    auto now = Clock::now();
    if (now >= deadline) return false;
    auto slice = std::min<Clock::duration>(deadline - now, abort ? Millis(20) : deadline - now);
    cv_.wait_for(lock, slice);
  }
  permit_ = false;
  return true;
}

bool TaskHandle::wait_for(Clock::duration d) const {
  if (!state_) return true;
  std::unique_lock lock(state_->mu);
  return state_->cv.wait_for(lock, d, [&] { return state_->done.load(); });
}

void TaskHandle::wait() const {
  if (!state_) return;
  std::unique_lock lock(state_->mu);
  state_->cv.wait(lock, [&] { return state_->done.load(); });
}

Runtime& Runtime::get() {
  static Runtime* rt = new Runtime();  // never destroyed: tasks may outlive main's statics
  return *rt;
}

Runtime::Runtime() {
  guard_.emplace(io_.get_executor());
  unsigned n = std::max(2u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < n; ++i)
    workers_.emplace_back([this] {
      for (;;) {
        try {
          io_.run();
          return;
        } catch (const std::exception& e) {
          log_error("app_lib", "worker callback failed: {}", e.what());
        } catch (...) {
          log_error("app_lib", "worker callback failed");
        }
      }
    });
}

Runtime::~Runtime() {
  guard_.reset();
  io_.stop();
  for (auto& t : workers_) t.join();
}

void Runtime::spawn(std::function<void()> fn) {
  asio::post(io_, [fn = std::move(fn)] { run_guarded("app_lib", fn); });
}

void Runtime::spawn_blocking(std::function<void()> fn) {
  std::unique_lock lock(pool_mu_);
  pool_jobs_.push_back(std::move(fn));
  // An idle worker that was woken but has not yet taken its job still counts
  // as idle: a new worker is due whenever queued jobs outnumber idle workers.
  if (pool_jobs_.size() > pool_idle_ && pool_threads_ < kMaxBlockingThreads) {
    ++pool_threads_;
    std::thread([this] { blocking_worker(); }).detach();
  } else {
    lock.unlock();
    pool_cv_.notify_one();
  }
}

void Runtime::blocking_worker() {
  std::unique_lock lock(pool_mu_);
  for (;;) {
    while (pool_jobs_.empty()) {
      ++pool_idle_;
      bool woke = pool_cv_.wait_for(lock, kBlockingIdle, [&] { return !pool_jobs_.empty(); });
      --pool_idle_;
      if (!woke) {
        --pool_threads_;
        return;
      }
    }
    auto job = std::move(pool_jobs_.front());
    pool_jobs_.pop_front();
    lock.unlock();
    run_guarded("app_lib", job);
    job = nullptr;
    lock.lock();
  }
}

TaskHandle Runtime::spawn_task(std::string name, std::function<void(const AbortToken&)> fn) {
  TaskHandle h;
  h.state_ = std::make_shared<TaskHandle::State>();
  std::thread([state = h.state_, name = std::move(name), fn = std::move(fn)] {
    run_guarded("app_lib", [&] { fn(state->abort.token()); });
    {
      std::lock_guard lock(state->mu);
      state->done = true;
    }
    state->cv.notify_all();
  }).detach();
  return h;
}

std::function<void()> Runtime::after(Clock::duration d, std::function<void()> fn) {
  auto timer = std::make_shared<asio::steady_timer>(io_, d);
  timer->async_wait([timer, fn = std::move(fn)](const std::error_code& ec) {
    if (!ec) run_guarded("app_lib", fn);
  });
  return [timer] { asio::post(timer->get_executor(), [timer] { timer->cancel(); }); };
}

}  // namespace core
