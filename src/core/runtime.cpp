#include "core/runtime.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include <openssl/crypto.h>
#include <asio/post.hpp>

#include "core/log.h"

namespace core {

namespace {
constexpr size_t kMaxBlockingThreads = 512;
constexpr auto kBlockingIdle = std::chrono::seconds(10);
constexpr auto kExitWait = std::chrono::seconds(5);

void join_all(std::vector<std::thread>& threads) {
  for (auto& t : threads)
    if (t.get_id() == std::this_thread::get_id())
      t.detach();
    else
      t.join();
  threads.clear();
}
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

namespace {
std::atomic<Runtime*> g_runtime{nullptr};
}  // namespace

Runtime& Runtime::get() {
  static Runtime* rt = [] {
    auto* r = new Runtime();  // never destroyed: its threads are joined by shutdown()
    g_runtime = r;
    return r;
  }();
  return *rt;
}

void Runtime::shutdown(Clock::duration wait) {
  if (Runtime* rt = g_runtime.load()) rt->stop(wait);
}

Runtime::Runtime() {
  // OpenSSL frees every thread's state in an exit handler of its own, and a
  // thread that ends afterwards frees its own again: the runtime's handler must
  // run first, so OpenSSL's is registered before it. (Options 0 would answer at
  // once without registering anything.)
  OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
  pid_ = ::getpid();
  std::atexit([] { Runtime::shutdown(kExitWait); });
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
  if (stopping_) return;  // at exit: nobody is left to wait for it
  pool_jobs_.push_back(std::move(fn));
  // An idle worker that was woken but has not yet taken its job still counts
  // as idle: a new worker is due whenever queued jobs outnumber idle workers.
  if (pool_jobs_.size() > pool_idle_ && pool_threads_ < kMaxBlockingThreads) {
    ++pool_threads_;
    lock.unlock();
    if (!start_thread([this] { blocking_worker(); })) {
      lock.lock();
      --pool_threads_;
    }
  } else {
    lock.unlock();
    pool_cv_.notify_one();
  }
}

void Runtime::blocking_worker() {
  std::unique_lock lock(pool_mu_);
  for (;;) {
    while (pool_jobs_.empty()) {
      if (stopping_) {
        --pool_threads_;
        return;
      }
      ++pool_idle_;
      bool woke =
          pool_cv_.wait_for(lock, kBlockingIdle, [&] { return stopping_ || !pool_jobs_.empty(); });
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
  auto finish = [](TaskHandle::State& state) {
    {
      std::lock_guard lock(state.mu);
      state.done = true;
    }
    state.cv.notify_all();
  };
  bool started = false;
  {
    std::lock_guard lock(threads_mu_);
    started = !tasks_closed_;
  }
  if (started)
    started = start_thread(
        [state = h.state_, finish, fn = std::move(fn), name = std::move(name)] {
          // Shown by top -H, debuggers and sanitizer reports; the kernel keeps 15 bytes.
          ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
          run_guarded("app_lib", [&] { fn(state->abort.token()); });
          finish(*state);
        },
        h.state_);
  if (!started) {
    h.state_->abort.abort();
    finish(*h.state_);
  }
  return h;
}

bool Runtime::start_thread(std::function<void()> body, std::shared_ptr<TaskHandle::State> task) {
  std::vector<std::thread> ended;
  {
    std::lock_guard lock(threads_mu_);
    if (shut_down_) return false;
    // The new thread files itself as ended under this lock, so it is in
    // running_ before it can.
    std::thread t([this, body = std::move(body)] {
      body();
      thread_ended();
    });
    auto id = t.get_id();
    running_.emplace(id, Running{std::move(t), std::move(task)});
    ended.swap(ended_);
    if (!ended.empty()) ++reaping_;
  }
  if (ended.empty()) return true;
  join_all(ended);
  {
    std::lock_guard lock(threads_mu_);
    --reaping_;
  }
  threads_cv_.notify_all();
  return true;
}

void Runtime::thread_ended() {
  {
    std::lock_guard lock(threads_mu_);
    auto it = running_.find(std::this_thread::get_id());
    ended_.push_back(std::move(it->second.thread));
    running_.erase(it);
  }
  threads_cv_.notify_all();
}

void Runtime::stop(Clock::duration d) {
  if (::getpid() != pid_) return;  // a forked child has none of the threads
  auto deadline = Clock::now() + d;
  auto self = std::this_thread::get_id();
  // A task that calls exit() runs this on its own thread, which cannot end first.
  auto ended = [&](bool tasks_only) {
    for (auto& [id, r] : running_)
      if (id != self && (r.task || !tasks_only)) return false;
    return true;
  };
  std::vector<std::shared_ptr<TaskHandle::State>> tasks;
  std::map<uint64_t, std::function<void()>> stop_calls;
  {
    std::lock_guard lock(threads_mu_);
    if (tasks_closed_) return;
    tasks_closed_ = true;
    for (auto& [id, r] : running_)
      if (r.task) tasks.push_back(r.task);
    stop_calls.swap(stop_calls_);
  }
  for (auto& t : tasks) t->abort.abort();
  for (auto& [id, fn] : stop_calls)
    start_thread([fn = std::move(fn)] { run_guarded("app_lib", fn); });
  // Ending tasks may still hand work to the pool; it stops once they are gone.
  std::unique_lock lock(threads_mu_);
  threads_cv_.wait_until(lock, deadline, [&] { return ended(true); });
  lock.unlock();
  {
    std::lock_guard pool_lock(pool_mu_);
    stopping_ = true;
  }
  pool_cv_.notify_all();
  guard_.reset();
  io_.stop();
  join_all(workers_);

  lock.lock();
  if (!threads_cv_.wait_until(lock, deadline, [&] { return ended(false) && reaping_ == 0; }))
    log_warn("app_lib", "{} runtime threads still running at exit", running_.size());
  shut_down_ = true;
  std::vector<std::thread> finished;
  finished.swap(ended_);
  lock.unlock();
  join_all(finished);
}

std::function<void()> Runtime::on_stop(std::function<void()> fn) {
  std::unique_lock lock(threads_mu_);
  if (tasks_closed_) {
    lock.unlock();
    start_thread([fn = std::move(fn)] { run_guarded("app_lib", fn); });
    return [] {};
  }
  uint64_t id = next_stop_call_++;
  stop_calls_.emplace(id, std::move(fn));
  return [this, id] {
    std::lock_guard lock(threads_mu_);
    stop_calls_.erase(id);
  };
}

std::function<void()> Runtime::after(Clock::duration d, std::function<void()> fn) {
  auto timer = std::make_shared<asio::steady_timer>(io_, d);
  timer->async_wait([timer, fn = std::move(fn)](const std::error_code& ec) {
    if (!ec) run_guarded("app_lib", fn);
  });
  return [timer] { asio::post(timer->get_executor(), [timer] { timer->cancel(); }); };
}

}  // namespace core
