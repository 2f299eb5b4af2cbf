// Quitting while a statement runs, against the loopback servers: the end of
// the runtime stops the statement on the server (a cancel request, KILL QUERY)
// instead of waiting for it until the runtime gives up. Each case runs in a
// process of its own, as the runtime does not start again.

#include <unistd.h>

#include <chrono>
#include <ostream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "db/test_env.h"

namespace db {
namespace {

using namespace std::chrono_literals;

struct Engine {
  const char* prefix;
  const char* engine;
  const char* sleep;  // a statement of 30 s named by {marker}
  const char* seen;   // a row while a statement that holds {marker} runs
};

const Engine kEngines[] = {
    {"PG", "postgresql", "SELECT pg_sleep(30) AS {marker}",
     "SELECT 1 AS seen FROM pg_stat_activity WHERE state = 'active' AND "
     "position(concat('{prefix}', '{pid}') IN query) > 0"},
    {"MYSQL", "mariadb", "SELECT SLEEP(30) AS {marker}",
     "SELECT 1 AS seen FROM information_schema.processlist WHERE "
     "LOCATE(CONCAT('{prefix}', '{pid}'), info) > 0"},
};

void PrintTo(const Engine& e, std::ostream* os) {
  *os << e.engine;
}

class Quit : public ::testing::TestWithParam<Engine> {};

TEST_P(Quit, StopsTheStatementThatRuns) {
  const Engine& e = GetParam();
  auto s = testing::server(e.prefix, e.engine);
  if (!s) GTEST_SKIP() << e.prefix << "_TEST_* not set";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::string pid = std::to_string(::getpid());
        const std::string marker = "od_quit_" + pid;
        DbState st;
        if (!testing::connect(st, "sleeper", *s) || !testing::connect(st, "watcher", *s))
          std::_Exit(2);
        auto sleeping = core::Runtime::get().blocking([&] {
          return db_query(st, "sleeper",
                          fmt::format(fmt::runtime(e.sleep), fmt::arg("marker", marker)));
        });
        const std::string seen =
            fmt::format(fmt::runtime(e.seen), fmt::arg("prefix", "od_quit_"), fmt::arg("pid", pid));
        auto deadline = core::Clock::now() + 10s;
        for (;;) {
          auto r = db_query(st, "watcher", seen);
          if (r && !r->rows.empty()) break;
          if (core::Clock::now() > deadline) std::_Exit(3);
          std::this_thread::sleep_for(20ms);
        }
        auto asked = core::Clock::now();
        core::Runtime::shutdown(30s);
        bool prompt = core::Clock::now() - asked < 3s;
        std::_Exit(prompt && sleeping.wait_for(0s) == std::future_status::ready ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Engines, Quit, ::testing::ValuesIn(kEngines),
                         [](const auto& info) { return std::string(info.param.prefix); });

}  // namespace
}  // namespace db
