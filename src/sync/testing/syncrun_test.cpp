// The randomized two- and three-device run: a fixed set of seeds for every test run,
// and as many seeds as the environment asks for (scripts/syncrun runs that).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include <fmt/format.h>

#include "sync/standin_test_util.h"
#include "sync/testing/syncrun.h"

namespace sync::run {
namespace {

long env_num(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

Options options_of(uint64_t seed) {
  Options o;
  o.devices =
      static_cast<int>(env_num("OMNIDESK_SYNCRUN_DEVICES", 2 + static_cast<long>(seed % 2)));
  o.steps = static_cast<int>(env_num("OMNIDESK_SYNCRUN_STEPS", 30));
  o.kills = env_num("OMNIDESK_SYNCRUN_KILLS", 1) != 0;
  o.faults = env_num("OMNIDESK_SYNCRUN_FAULTS", 1) != 0;
  o.swaps = env_num("OMNIDESK_SYNCRUN_SWAPS", 1) != 0;
  o.feed_delay_ms = static_cast<int>(env_num("OMNIDESK_SYNCRUN_FEED_DELAY", 0));
  o.engines = env_num("OMNIDESK_SYNCRUN_ENGINES", 0) != 0;
  return o;
}

// Runs one seed; a failure is shrunk (at most `budget` more runs) and reported.
Counts run_seed(uint64_t seed, const Options& opt, int budget, std::string* failure) {
  Scenario s = generate(seed, opt);
  Outcome o = execute(s);
  Counts c = o.counts;
  if (o.failed()) {
    auto [small, why] = budget > 0 ? shrink(s, o, budget) : std::pair{s, o};
    *failure = report(small, why);
  }
  return c;
}

// The other half of every sync step: the child process the run starts.
TEST(SyncRunChild, Step) {
  if (!run_child_job()) GTEST_SKIP() << "started by the runs below";
}

// Each run takes a few seeds in each way the platform's feed may behave: seeds that once
// failed, and new ones every run (OMNIDESK_SYNCRUN_CI_FIRST fixes them); a failure prints
// the line that replays it.
struct CiSeed {
  uint64_t seed;
  int feed_delay_ms;
};

std::vector<CiSeed> ci_seeds() {
  static const uint64_t first = [] {
    const long fixed = env_num("OMNIDESK_SYNCRUN_CI_FIRST", 0);
    if (fixed > 0) return static_cast<uint64_t>(fixed);
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return 1000 + static_cast<uint64_t>(
                      std::chrono::duration_cast<std::chrono::seconds>(now).count() % 1000000) *
                      10;
  }();
  std::vector<CiSeed> out;
  for (uint64_t seed : {1, 5, 6, 7, 10, 200023}) out.push_back({seed, 0});
  for (uint64_t seed : {300020, 300399, 8700362, 10700166}) out.push_back({seed, 300});
  for (int delay : {0, 300})
    for (uint64_t i = 0; i < 3; ++i) out.push_back({first + i + (delay ? 5 : 0), delay});
  return out;
}

class SyncRunSeeds : public ::testing::TestWithParam<CiSeed> {};

TEST_P(SyncRunSeeds, Converges) {
  REQUIRE_STANDIN();
  const auto [seed, delay] = GetParam();
  Options opt = options_of(seed);
  opt.feed_delay_ms = delay;
  std::cout << fmt::format("seed {} (feed delay {} ms)\n", seed, delay) << std::flush;
  std::string failure;
  run_seed(seed, opt, 40, &failure);
  EXPECT_TRUE(failure.empty()) << failure;
}

INSTANTIATE_TEST_SUITE_P(Ci, SyncRunSeeds, ::testing::ValuesIn(ci_seeds()),
                         [](const ::testing::TestParamInfo<CiSeed>& p) {
                           return fmt::format(
                               "{}_{}", p.index,
                               p.param.feed_delay_ms ? "lagging_feed" : "prompt_feed");
                         });

// OMNIDESK_SYNCRUN_SEED (with OMNIDESK_SYNCRUN_KEEP, the steps to keep) reruns one
// scenario (OMNIDESK_SYNCRUN_LOG prints its steps even when it passes); OMNIDESK_SYNCRUN_FIRST,
// _STRIDE and _SECONDS or _COUNT run many seeds. Failures are shrunk within OMNIDESK_SYNCRUN_SHRINK
// runs and appended to OMNIDESK_SYNCRUN_REPORT; the counts are printed as one line.
TEST(SyncRun, Many) {
  REQUIRE_STANDIN();
  if (!std::getenv("OMNIDESK_SYNCRUN_SEED") && !std::getenv("OMNIDESK_SYNCRUN_FIRST"))
    GTEST_SKIP() << "set OMNIDESK_SYNCRUN_SEED or OMNIDESK_SYNCRUN_FIRST";
  const int budget = static_cast<int>(env_num("OMNIDESK_SYNCRUN_SHRINK", 30));
  const char* report_to = std::getenv("OMNIDESK_SYNCRUN_REPORT");
  Counts total;
  auto note = [&](const std::string& failure) {
    if (failure.empty()) return;
    std::cout << failure << std::flush;
    if (report_to) std::ofstream(report_to, std::ios::app) << failure << "\n";
  };
  if (const char* one = std::getenv("OMNIDESK_SYNCRUN_SEED")) {
    const uint64_t seed = std::strtoull(one, nullptr, 10);
    Scenario s = generate(seed, options_of(seed));
    if (const char* keep = std::getenv("OMNIDESK_SYNCRUN_KEEP")) {
      std::vector<bool> drop(s.steps.size(), true);
      std::stringstream in(keep);
      for (std::string n; std::getline(in, n, ',');)
        if (size_t i = std::stoul(n); i < drop.size()) drop[i] = false;
      s = without(s, drop);
    }
    Outcome o = execute(s);
    total.add(o.counts);
    if (o.failed() || std::getenv("OMNIDESK_SYNCRUN_LOG")) note(report(s, o));
  } else {
    const uint64_t first = env_num("OMNIDESK_SYNCRUN_FIRST", 1);
    const uint64_t stride = env_num("OMNIDESK_SYNCRUN_STRIDE", 1);
    const long count = env_num("OMNIDESK_SYNCRUN_COUNT", -1);
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::seconds(env_num("OMNIDESK_SYNCRUN_SECONDS", 60));
    for (uint64_t seed = first; count < 0 ? std::chrono::steady_clock::now() < until
                                          : static_cast<long>((seed - first) / stride) < count;
         seed += stride) {
      std::string failure;
      total.add(run_seed(seed, options_of(seed), budget, &failure));
      note(failure);
    }
  }
  std::cout << "syncrun: " << total.text() << std::endl;
}

}  // namespace
}  // namespace sync::run
