/*
 * Runs the pool against fake connections in real time, with a second thread where a caller has to
 * block. `make` builds a pool whose opener succeeds at once and can count its calls. Each fake
 * keeps its ping answer and stop counter behind shared pointers, which a test copies out of a
 * lease to steer or inspect the connection after the lease has ended. The last test drives the
 * retry loop alone, without a pool.
 */
#include "db/pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace db {
namespace {

using namespace std::chrono_literals;

// A connection that only counts itself and the stops asked of it, and answers
// pings as told.
struct FakeConn {
  static inline std::atomic<int> alive{0};
  std::shared_ptr<std::atomic<bool>> answers = std::make_shared<std::atomic<bool>>(true);
  std::shared_ptr<std::atomic<int>> stops = std::make_shared<std::atomic<int>>(0);
  FakeConn() { ++alive; }
  ~FakeConn() { --alive; }
  bool ping() { return *answers; }
  std::function<void()> stopper() const {
    // Captures the counter's pointer, not `this`, so the function stays callable after the
    // connection is destroyed.
    return [stops = stops] { ++*stops; };
  }
};

std::shared_ptr<Pool<FakeConn>> make(PoolLimits limits, std::atomic<int>* opens = nullptr) {
  return Pool<FakeConn>::create(
      [opens](Clock::time_point) -> core::Result<std::unique_ptr<FakeConn>> {
        if (opens) ++*opens;
        return std::make_unique<FakeConn>();
      },
      limits);
}

TEST(Pool, BoundsConnectionsAndTimesOut) {
  auto pool = make({.max_connections = 2, .acquire_timeout = 200ms});
  auto a = pool->acquire();
  auto b = pool->acquire();
  ASSERT_TRUE(a.ok() && b.ok());
  auto t0 = Clock::now();
  auto c = pool->acquire();
  EXPECT_EQ(c.error(), kPoolTimeout);
  EXPECT_GE(Clock::now() - t0, 190ms);
  EXPECT_EQ(pool->size(), 2u);
}

TEST(Pool, AWaiterGetsTheConnectionGivenBack) {
  std::atomic<int> opens = 0;
  auto pool = make({.max_connections = 1}, &opens);
  // The moved-from lease left in the temporary result has no pool, so it gives nothing back; the
  // optional lets `reset` end the real lease at a chosen moment.
  auto first = std::make_optional(std::move(pool->acquire().value()));
  auto waiter = std::async(std::launch::async, [&] { return pool->acquire().ok(); });
  std::this_thread::sleep_for(50ms);
  first.reset();
  EXPECT_TRUE(waiter.get());
  EXPECT_EQ(opens, 1);
}

TEST(Pool, ReplacesIdleConnectionsThatFailOrExpire) {
  std::atomic<int> opens = 0;
  auto pool = make({.idle_timeout = 100ms}, &opens);
  std::shared_ptr<std::atomic<bool>> answers;
  {
    auto l = pool->acquire();
    answers = (*l)->answers;
  }
  *answers = false;
  { ASSERT_TRUE(pool->acquire().ok()); }
  EXPECT_EQ(opens, 2);
  std::this_thread::sleep_for(150ms);
  { ASSERT_TRUE(pool->acquire().ok()); }
  // The second connection still answers pings; 150 ms idle against a limit of 100 ms is what
  // replaces it.
  EXPECT_EQ(opens, 3);
  EXPECT_EQ(pool->size(), 1u);
}

TEST(Pool, CloseRefusesWaitersAndWaitsForLentConnections) {
  // The count is shared by the whole process, so it is compared with its starting value.
  int before = FakeConn::alive;
  auto pool = make({.max_connections = 1});
  auto lent = std::make_optional(std::move(pool->acquire().value()));
  auto waiter = std::async(std::launch::async, [&] { return pool->acquire(); });
  std::this_thread::sleep_for(50ms);
  auto closing = std::async(std::launch::async, [&] { pool->close(); });
  EXPECT_EQ(waiter.get().error(), kPoolClosed);
  EXPECT_EQ(closing.wait_for(100ms), std::future_status::timeout);
  // Must come before `closing.get()`: `close` blocks until the lent connection is back.
  lent.reset();
  closing.get();
  EXPECT_EQ(FakeConn::alive, before);
  EXPECT_EQ(pool->acquire().error(), kPoolClosed);
}

TEST(Pool, StopsTheStatementsOfLentConnectionsOnly) {
  auto pool = make({});
  auto lent = pool->acquire();
  auto given_back = pool->acquire();
  ASSERT_TRUE(lent.ok() && given_back.ok());
  auto back_stops = (*given_back)->stops;
  { auto done = std::move(given_back).value(); }
  pool->stop_lent();
  EXPECT_EQ(*(*lent)->stops, 1);
  EXPECT_EQ(*back_stops, 0);
}

TEST(Pool, RetriesRefusalsWithinTheDeadline) {
  int tries = 0;
  auto r = open_retrying<FakeConn>(Clock::now() + 300ms, [&](Clock::time_point) {
    ++tries;
    return OpenAttempt<FakeConn>{nullptr, "refused", true};
  });
  EXPECT_EQ(r.error(), kPoolTimeout);
  // Waits of 10, 20, 40 and then about 60 ms (a fifth of 300) leave room for about seven tries.
  EXPECT_GT(tries, 3);
  tries = 0;
  r = open_retrying<FakeConn>(Clock::now() + 300ms, [&](Clock::time_point) {
    ++tries;
    return OpenAttempt<FakeConn>{nullptr, "bad password", false};
  });
  EXPECT_EQ(r.error(), "bad password");
  EXPECT_EQ(tries, 1);
}

}  // namespace
}  // namespace db
