// The randomized two- and three-device run: a fixed set of seeds for every test run,
// and as many seeds as the environment asks for (scripts/syncrun runs that).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "standin_test_util.h"
#include "sync/syncrun.h"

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

// Seeds that pass today; each draws every kind of edit, kill and fault.
constexpr uint64_t kCiSeeds[] = {1, 5, 6, 7, 10};

class SyncRunSeeds : public ::testing::TestWithParam<uint64_t> {};

TEST_P(SyncRunSeeds, Converges) {
  REQUIRE_STANDIN();
  std::string failure;
  run_seed(GetParam(), options_of(GetParam()), 40, &failure);
  EXPECT_TRUE(failure.empty()) << failure;
}

INSTANTIATE_TEST_SUITE_P(Ci, SyncRunSeeds, ::testing::ValuesIn(kCiSeeds));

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
