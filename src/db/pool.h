#pragma once
// A small connection pool shared by every command of one SQL session.
// Connections are opened on demand up to a bound; waiting callers are served
// in arrival order within the acquire time-out; idle connections are tested
// before they are lent and closed after an idle time or a total lifetime.
//
// C is a connection type with `bool ping()` and `std::function<void()> stopper()`
// (see db/engine.h); destroying it ends the connection with the server properly.
// When the runtime ends (the program quits), the statements that lent
// connections run then are stopped, so that the quit does not wait for them.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/result.h"
#include "core/runtime.h"

namespace db {

using core::Clock;

struct PoolLimits {
  size_t max_connections = 3;
  Clock::duration acquire_timeout = std::chrono::seconds(30);
  Clock::duration idle_timeout = std::chrono::seconds(600);
  Clock::duration max_lifetime = std::chrono::seconds(1800);
  Clock::duration upkeep_every = std::chrono::seconds(60);
};

inline constexpr const char* kPoolTimeout = "pool timed out while waiting for an open connection";
inline constexpr const char* kPoolClosed = "attempted to acquire a connection on a closed pool";

// One try at opening a connection: the connection, or the failure and whether
// trying again may help (a refused TCP connection, a server that is starting).
template <class C>
struct OpenAttempt {
  std::unique_ptr<C> conn;
  std::string error;
  bool retry = false;
};

// Repeats `attempt(deadline)` while it asks for a retry, waiting 10 ms, then
// twice as long each time, never more than a fifth of the time given; the
// time-out text once `deadline` passes.
template <class C, class F>
core::Result<std::unique_ptr<C>> open_retrying(Clock::time_point deadline, F attempt) {
  auto cap = (deadline - Clock::now()) / 5;
  Clock::duration wait = std::chrono::milliseconds(10);
  for (;;) {
    OpenAttempt<C> a = attempt(deadline);
    if (a.conn) return std::move(a.conn);
    if (!a.retry) return core::err(std::move(a.error));
    if (Clock::now() + wait >= deadline) {
      std::this_thread::sleep_until(deadline);
      return core::err(kPoolTimeout);
    }
    std::this_thread::sleep_for(wait);
    wait = std::min<Clock::duration>(wait * 2, cap);
  }
}

template <class C>
class Pool : public std::enable_shared_from_this<Pool<C>> {
 public:
  // Opens one connection before `deadline`, or answers the driver's failure text.
  using Opener = std::function<core::Result<std::unique_ptr<C>>(Clock::time_point deadline)>;

  // A lent connection; it goes back to the pool when the lease ends.
  class Lease {
   public:
    Lease(Lease&&) = default;
    Lease& operator=(Lease&&) = delete;
    ~Lease() {
      if (pool_) pool_->give_back(std::move(entry_), broken_, id_);
    }
    C& operator*() { return *entry_.conn; }
    C* operator->() { return entry_.conn.get(); }
    // The connection is in an unknown state: close it instead of reusing it.
    void discard() { broken_ = true; }

   private:
    friend class Pool;
    struct Entry {
      std::unique_ptr<C> conn;
      Clock::time_point opened;
      Clock::time_point last_used;
    };
    Lease(std::shared_ptr<Pool> pool, Entry e, uint64_t id)
        : pool_(std::move(pool)), entry_(std::move(e)), id_(id) {}
    std::shared_ptr<Pool> pool_;
    Entry entry_;
    uint64_t id_;
    bool broken_ = false;
  };

  static std::shared_ptr<Pool> create(Opener open, PoolLimits limits = {}) {
    std::shared_ptr<Pool> p(new Pool(std::move(open), limits));
    p->schedule_upkeep();
    std::weak_ptr<Pool> weak = p;
    p->unhook_ = core::Runtime::get().on_stop([weak] {
      if (auto pool = weak.lock()) pool->stop_lent();
    });
    return p;
  }

  ~Pool() { unhook_(); }

  // Lends a connection: an idle one that passes its test, else a new one while
  // fewer than the bound are open; otherwise waits in arrival order.
  core::Result<Lease> acquire() {
    const auto deadline = Clock::now() + limits_.acquire_timeout;
    std::unique_lock lk(mu_);
    if (closed_) return core::err(kPoolClosed);
    const uint64_t ticket = next_ticket_++;
    queue_.push_back(ticket);
    for (;;) {
      bool ready = cv_.wait_until(lk, deadline, [&] {
        return closed_ ||
               (queue_.front() == ticket && (!idle_.empty() || open_ < limits_.max_connections));
      });
      if (closed_ || !ready) {
        std::erase(queue_, ticket);
        cv_.notify_all();
        return core::err(closed_ ? kPoolClosed : kPoolTimeout);
      }
      queue_.pop_front();
      if (!idle_.empty()) {
        typename Lease::Entry e = std::move(idle_.back());
        idle_.pop_back();
        lk.unlock();
        cv_.notify_all();
        if (!expired(e, Clock::now()) && e.conn->ping()) return lend(std::move(e));
        e.conn.reset();
        lk.lock();
        --open_;
        queue_.push_front(ticket);
        continue;
      }
      ++open_;
      lk.unlock();
      cv_.notify_all();
      auto opened = opener_(deadline);
      if (opened) {
        auto now = Clock::now();
        return lend({std::move(opened).value(), now, now});
      }
      lk.lock();
      --open_;
      cv_.notify_all();
      return std::move(opened).take_error();
    }
  }

  // Refuses every later and waiting acquire, closes the idle connections, then
  // waits until every lent connection has come back and been closed.
  void close() {
    std::deque<typename Lease::Entry> idle;
    {
      std::lock_guard lk(mu_);
      closed_ = true;
      idle.swap(idle_);
    }
    cv_.notify_all();
    size_t n = idle.size();
    idle.clear();
    std::unique_lock lk(mu_);
    open_ -= n;
    cv_.wait(lk, [&] { return open_ == 0; });
  }

  // Asks the server of each lent connection to stop the statement it runs now.
  void stop_lent() {
    std::vector<std::function<void()>> stops;
    {
      std::lock_guard lk(mu_);
      for (const auto& [id, stop] : lent_stops_) stops.push_back(stop);
    }
    for (const auto& stop : stops)
      if (stop) stop();
  }

  // Connections open now, lent or idle.
  size_t size() const {
    std::lock_guard lk(mu_);
    return open_;
  }

 private:
  Pool(Opener open, PoolLimits limits) : opener_(std::move(open)), limits_(limits) {}

  bool expired(const typename Lease::Entry& e, Clock::time_point now) const {
    return now - e.opened > limits_.max_lifetime || now - e.last_used > limits_.idle_timeout;
  }

  Lease lend(typename Lease::Entry e) {
    auto stop = e.conn->stopper();
    std::lock_guard lk(mu_);
    uint64_t id = next_lease_++;
    lent_stops_.emplace(id, std::move(stop));
    return Lease(this->shared_from_this(), std::move(e), id);
  }

  void give_back(typename Lease::Entry e, bool broken, uint64_t id) {
    e.last_used = Clock::now();
    std::unique_lock lk(mu_);
    lent_stops_.erase(id);
    if (closed_ || broken || expired(e, e.last_used)) {
      lk.unlock();
      e.conn.reset();
      lk.lock();
      --open_;
    } else {
      idle_.push_back(std::move(e));
    }
    lk.unlock();
    cv_.notify_all();
  }

  // Closes the idle connections past their idle time or lifetime.
  void sweep() {
    std::deque<typename Lease::Entry> old;
    {
      std::lock_guard lk(mu_);
      auto now = Clock::now();
      for (auto it = idle_.begin(); it != idle_.end();) {
        if (expired(*it, now)) {
          old.push_back(std::move(*it));
          it = idle_.erase(it);
        } else {
          ++it;
        }
      }
    }
    if (old.empty()) return;
    size_t n = old.size();
    old.clear();
    {
      std::lock_guard lk(mu_);
      open_ -= n;
    }
    cv_.notify_all();
  }

  void schedule_upkeep() {
    std::weak_ptr<Pool> weak = this->shared_from_this();
    core::Runtime::get().after(limits_.upkeep_every, [weak] {
      auto pool = weak.lock();
      if (!pool || pool->is_closed()) return;
      core::Runtime::get().spawn_blocking([pool] {
        pool->sweep();
        pool->schedule_upkeep();
      });
    });
  }

  bool is_closed() const {
    std::lock_guard lk(mu_);
    return closed_;
  }

  Opener opener_;
  PoolLimits limits_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<typename Lease::Entry> idle_;
  std::deque<uint64_t> queue_;
  uint64_t next_ticket_ = 0;
  std::map<uint64_t, std::function<void()>> lent_stops_;  // each lent connection's stopper
  uint64_t next_lease_ = 0;
  std::function<void()> unhook_ = [] {};  // takes back the runtime's call of stop_lent
  size_t open_ = 0;
  bool closed_ = false;
};

}  // namespace db
