// The scenarios of the randomized run: generation from a seed, dropping steps,
// shrinking a failing one and its report.
#include <fmt/format.h>

#include <algorithm>
#include <random>

#include "sync/testing/syncrun.h"

namespace sync::run {

namespace {

// One pick by weight from `weights`.
template <size_t N>
size_t weighted(std::mt19937_64& rng, const int (&weights)[N]) {
  // Walks the weights until x falls into one: with {40, 6, 6} and x = 43 the first leaves 3, which
  // is below 6, so index 1 is picked. A weight of 0 is never picked, and the sum must not be 0.
  int total = 0;
  for (int w : weights) total += w;
  int x = static_cast<int>(rng() % static_cast<uint64_t>(total));
  for (size_t i = 0; i < N; ++i) {
    if (x < weights[i]) return i;
    x -= weights[i];
  }
  return N - 1;
}

Edit random_edit(std::mt19937_64& rng, const Options& opt) {
  // create, overwrite, append, truncate, rename, delete, mkdir, rmdir, file->dir, dir->file
  const int weights[] = {20, 15, 10, 5, 12, 10, 8, 5, opt.swaps ? 4 : 0, opt.swaps ? 4 : 0};
  Edit e;
  // The index becomes the enum value, so the weights must stay in the order of EditKind.
  e.kind = static_cast<EditKind>(weighted(rng, weights));
  e.pick = static_cast<uint32_t>(rng());
  e.pick2 = static_cast<uint32_t>(rng());
  // Mostly small files, some of a few blocks of the quick check's reach.
  e.size = static_cast<uint32_t>(rng() % 8 == 0 ? rng() % 200000 : rng() % 3000);
  return e;
}

}  // namespace

// The draws, in number and order, are what a seed means: adding or moving one changes the
// scenarios of recorded seeds. The options kills, faults and swaps change weights but not the
// number of draws, so switching one off leaves the devices and picks as they were.
Scenario generate(uint64_t seed, const Options& opt) {
  std::mt19937_64 rng(seed * 0x9E3779B97F4A7C15ull + 17);
  Scenario s;
  s.seed = seed;
  s.opt = opt;
  for (int i = 0; i < opt.steps; ++i) {
    Step st;
    st.device = static_cast<int>(rng() % static_cast<uint64_t>(opt.devices));
    st.sync = rng() % 100 < 55;
    st.edit = random_edit(rng, opt);
    if (st.sync) {
      const int jobs[] = {35, 30, 35};
      st.job = static_cast<Job>(weighted(rng, jobs));
      // With both on the weights add up to 84, so about 40 in 84 sync steps run without an event;
      // a kind that is switched off gets weight 0.
      const int k = opt.kills ? 6 : 0, f = opt.faults ? 4 : 0;
      // none, kill before, kill after, 500, 503, drop, lost answer, slow, duplicate, edit during
      const int events[] = {40, k, k, f, f, f, f, f, f, 8};
      st.event = static_cast<Event>(weighted(rng, events));
      st.at = static_cast<int>(rng() % 6);
    }
    s.steps.push_back(st);
    s.origin.push_back(i);
  }
  return s;
}

Scenario without(const Scenario& s, const std::vector<bool>& drop) {
  Scenario out;
  out.seed = s.seed;
  out.opt = s.opt;
  for (size_t i = 0; i < s.steps.size(); ++i)
    if (i >= drop.size() || !drop[i]) {
      out.steps.push_back(s.steps[i]);
      // Carries the generated index along, so repeated dropping still names steps as generate()
      // numbered them.
      out.origin.push_back(s.origin[i]);
    }
  return out;
}

void Counts::add(const Counts& o) {
  seeds += o.seeds;
  steps += o.steps;
  kills += o.kills;
  faults += o.faults;
  failing += o.failing;
  violations += o.violations;
  copies += o.copies;
}

std::string Counts::text() const {
  return fmt::format("seeds={} steps={} kills={} faults={} failing={} violations={} copies={}",
                     seeds, steps, kills, faults, failing, violations, copies);
}

// Drops chunks of steps, keeps a candidate that still fails and starts over from it. While nothing
// can go, 30 steps are tried in chunks of 15, 7, 3 and 1.
std::pair<Scenario, Outcome> shrink(const Scenario& s, Outcome failing, int budget) {
  Scenario cur = s;
  Outcome out = std::move(failing);
  size_t parts = 2;
  int runs = 0;
  while (cur.steps.size() > 1 && runs < budget) {
    const size_t n = cur.steps.size();
    const size_t chunk = std::max<size_t>(1, n / parts);
    bool smaller = false;
    for (size_t start = 0; start < n && runs < budget; start += chunk) {
      std::vector<bool> drop(n, false);
      for (size_t i = start; i < std::min(n, start + chunk); ++i) drop[i] = true;
      Scenario cand = without(cur, drop);
      ++runs;
      Outcome o = execute(cand);
      if (o.failed()) {
        cur = std::move(cand);
        // The outcome has to move with its scenario, as the candidate may fail for another reason.
        out = std::move(o);
        parts = std::max<size_t>(parts - 1, 2);
        smaller = true;
        break;
      }
    }
    if (!smaller) {
      // Single steps are the smallest size to try.
      if (chunk == 1) break;
      parts = std::min(parts * 2, n);
    }
  }
  return {cur, out};
}

std::string report(const Scenario& s, const Outcome& o) {
  std::string keep;
  // Generated indices joined by commas, such as 0,4,17, the form in which OMNIDESK_SYNCRUN_KEEP is
  // read back.
  for (int i : s.origin) keep += (keep.empty() ? "" : ",") + std::to_string(i);
  std::string out = fmt::format(
      "seed {} ({} devices, {} generated steps; kills {}, faults {}, swaps {}, feed delay {} ms, "
      "engines {}), "
      "{} steps kept\nrerun: OMNIDESK_SYNCRUN_SEED={} OMNIDESK_SYNCRUN_DEVICES={} "
      "OMNIDESK_SYNCRUN_STEPS={} OMNIDESK_SYNCRUN_KILLS={} OMNIDESK_SYNCRUN_FAULTS={} "
      "OMNIDESK_SYNCRUN_SWAPS={} OMNIDESK_SYNCRUN_FEED_DELAY={} OMNIDESK_SYNCRUN_ENGINES={} "
      "OMNIDESK_SYNCRUN_KEEP={}\nsteps:\n",
      s.seed, s.opt.devices, s.opt.steps, s.opt.kills, s.opt.faults, s.opt.swaps,
      s.opt.feed_delay_ms, s.opt.engines, s.steps.size(), s.seed, s.opt.devices, s.opt.steps,
      int(s.opt.kills), int(s.opt.faults), int(s.opt.swaps), s.opt.feed_delay_ms,
      int(s.opt.engines), keep);
  for (const auto& l : o.log) out += "  " + l + "\n";
  out += "violated:\n";
  for (const auto& v : o.violations) out += "  - " + v + "\n";
  return out;
}

}  // namespace sync::run
