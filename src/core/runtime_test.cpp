#include "core/runtime.h"

#include <gtest/gtest.h>
#include <openssl/rand.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(Runtime, BlockingJobsDoNotDelayWorkerTimers) {
  auto& rt = core::Runtime::get();
  // The jobs outlive this test by a few milliseconds, so they share the flag.
  auto release = std::make_shared<std::atomic<bool>>(false);
  for (int i = 0; i < 16; ++i)
    rt.spawn_blocking([release] {
      while (!*release) std::this_thread::sleep_for(5ms);
    });
  auto start = core::Clock::now();
  std::promise<core::Clock::time_point> fired;
  rt.after(20ms, [&] { fired.set_value(core::Clock::now()); });
  auto f = fired.get_future();
  ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
  *release = true;
  EXPECT_LT(f.get() - start, 2s);
}

// Jobs queued one after another while a worker sits idle each get a worker:
// the idle one, once woken, takes one job, not the whole queue in turn.
TEST(Runtime, BlockingJobsQueuedAtOnceRunSideBySide) {
  auto& rt = core::Runtime::get();
  rt.blocking([] {}).get();
  std::this_thread::sleep_for(100ms);  // its worker goes back to waiting, idle
  constexpr int kJobs = 4;
  struct Meeting {
    std::mutex mu;
    std::condition_variable cv;
    int arrived = 0;
  };
  auto meeting = std::make_shared<Meeting>();
  std::vector<std::future<bool>> met;
  for (int i = 0; i < kJobs; ++i)
    met.push_back(rt.blocking([meeting] {
      std::unique_lock lock(meeting->mu);
      ++meeting->arrived;
      meeting->cv.notify_all();
      return meeting->cv.wait_for(lock, 10s, [&] { return meeting->arrived == kJobs; });
    }));
  for (auto& m : met) EXPECT_TRUE(m.get()) << "a job waited for another to end before it began";
}

TEST(Runtime, AbortedTaskEnds) {
  auto& rt = core::Runtime::get();
  core::Signal wake;
  auto task = rt.spawn_task("loop", [&](const core::AbortToken& abort) {
    while (!abort.aborted()) wake.wait_for(10s, &abort);
  });
  EXPECT_FALSE(task.wait_for(50ms));
  task.abort();
  EXPECT_TRUE(task.wait_for(5s));
}

// Work that no abort token reaches learns of the end by on_stop: a blocking job
// waiting for such a call ends with the runtime at once, and a call taken back
// is not made. Run in a process of its own, as the runtime does not start again.
TEST(Runtime, StopCallsReachWorkThatHeedsNoToken) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto& rt = core::Runtime::get();
        auto release = std::make_shared<std::promise<void>>();
        std::shared_future<void> released = release->get_future().share();
        auto waiting =
            rt.blocking([released] { return released.wait_for(30s) == std::future_status::ready; });
        rt.on_stop([release] { release->set_value(); });
        std::atomic<bool> taken_back_ran{false};
        rt.on_stop([&] { taken_back_ran = true; })();
        auto asked = core::Clock::now();
        core::Runtime::shutdown(30s);
        bool prompt = core::Clock::now() - asked < 5s;
        std::_Exit(prompt && waiting.get() && !taken_back_ran ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// A thread still ending while the process exits races OpenSSL's exit-time
// cleanup of its per-thread state (a double free); the runtime ends its tasks
// and joins its threads first, whichever thread ends the process. Every piece
// below uses OpenSSL first from a runtime thread and again while ending; an
// exit handler registered before the runtime counts what ended before it ran.
std::atomic<int> g_ended{0};

TEST(Runtime, ExitEndsTasksAndBlockingJobsFirst) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  enum class From { MainThread, Task, BlockingJob, ShutdownThenMain };
  for (From from : {From::MainThread, From::Task, From::BlockingJob, From::ShutdownThenMain}) {
    SCOPED_TRACE(static_cast<int>(from));
    EXPECT_EXIT(
        {
          std::atexit([] { std::fprintf(stderr, "ended before exit: %d\n", g_ended.load()); });
          auto& rt = core::Runtime::get();
          auto use_openssl = [] {
            unsigned char bytes[16];
            ASSERT_EQ(RAND_bytes(bytes, sizeof bytes), 1);
          };
          std::promise<void> running;
          auto task = rt.spawn_task("ends slowly", [&](const core::AbortToken& abort) {
            use_openssl();
            running.set_value();
            while (abort.sleep_for(10s)) {
            }
            std::this_thread::sleep_for(100ms);
            // Ending tasks may still hand work to the pool.
            rt.blocking([&] {
                use_openssl();
                ++g_ended;
              }).wait();
            ++g_ended;
          });
          running.get_future().wait();
          std::promise<void> started;
          rt.spawn_blocking([&] {
            use_openssl();
            started.set_value();
            std::this_thread::sleep_for(200ms);
            use_openssl();
            ++g_ended;
          });
          started.get_future().wait();
          switch (from) {
            case From::MainThread:
              std::exit(0);
            case From::Task:
              rt.spawn_task("exits", [](const core::AbortToken&) { std::exit(0); }).wait();
              break;
            case From::BlockingJob:
              rt.blocking([] { std::exit(0); }).wait();
              break;
            case From::ShutdownThenMain:
              core::Runtime::shutdown(5s);
              EXPECT_TRUE(task.finished());
              // Nothing starts any more: a task ends at once, a job is dropped.
              EXPECT_TRUE(rt.spawn_task("late", [](const core::AbortToken&) {}).finished());
              EXPECT_THROW(rt.blocking([] { return 1; }).get(), std::future_error);
              std::exit(0);
          }
          std::this_thread::sleep_for(10s);
        },
        testing::ExitedWithCode(0), "ended before exit: 3\n");
  }
}

TEST(Runtime, ExceptionInTaskIsContained) {
  auto& rt = core::Runtime::get();
  auto task =
      rt.spawn_task("thrower", [](const core::AbortToken&) { throw std::runtime_error("boom"); });
  EXPECT_TRUE(task.wait_for(5s));
  auto fut = rt.blocking([]() -> int { throw std::runtime_error("x"); });
  EXPECT_THROW(fut.get(), std::runtime_error);
  rt.spawn_blocking([] { throw 42; });
  rt.spawn([] { throw std::logic_error("worker"); });
  EXPECT_EQ(rt.blocking([] { return 7; }).get(), 7);
}

TEST(Runtime, SignalKeepsOnePermitAndChannelDrains) {
  core::Signal s;
  s.notify();
  s.notify();
  EXPECT_TRUE(s.wait_for(0ms));
  EXPECT_FALSE(s.wait_for(10ms));

  core::Channel<int> ch;
  std::thread producer([&] {
    for (int i = 0; i < 100; ++i) ch.send(i);
    ch.close();
  });
  int sum = 0, n = 0;
  while (auto v = ch.recv()) sum += *v, ++n;
  producer.join();
  EXPECT_EQ(n, 100);
  EXPECT_EQ(sum, 4950);
  EXPECT_FALSE(ch.send(1));
}

TEST(Runtime, AbortWakesSleeperAndRunsCallbackOnce) {
  core::AbortHandle h;
  int calls = 0;
  h.token().on_abort([&] { ++calls; });
  std::thread t([&] { std::this_thread::sleep_for(20ms), h.abort(); });
  EXPECT_FALSE(h.token().sleep_for(10s));
  t.join();
  h.abort();
  EXPECT_EQ(calls, 1);
  h.token().on_abort([&] { ++calls; });
  EXPECT_EQ(calls, 2);
}

}  // namespace
