// The planner against a model of the platform and of two or three devices that write one
// tree: random edits, deletions, scans and pulls in random order, commits whose answer is
// lost, pulls cut short. After the faults stop and the devices sync until nothing changes:
// every device holds what the platform holds, no content that a user wrote is gone
// unless a user replaced or deleted it, nothing a user deleted comes back, and the runs
// end.
#include "sync/planner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace sync {
namespace {

struct Version {
  int64_t id;
  std::string hash;
};

struct FeedEntry {
  int64_t node = 0, version = 0;
  std::string hash;
  bool deleted = false;
  int author = 0;
};

// The platform's rules of one path: a new file becomes the next version of whatever the
// path holds and a deletion deletes whatever it holds (neither names a version); an edit based
// on a version that is no longer the current one conflicts, and is kept as a version of its
// own. Copies that devices put beside the path are kept as files of their own.
struct Platform {
  struct Node {
    int64_t id = 0, version = 0;
    std::string hash;
    bool deleted = true;
  } node;
  int64_t next_id = 1;
  std::vector<Version> history;  // every version ever made, conflicts included
  std::vector<FeedEntry> feed;

  struct Answer {
    bool conflict = false;
    int64_t node = 0, version = 0;
  };
  void push(int author) {
    feed.push_back({node.id, node.version, node.hash, node.deleted, author});
  }
  Answer commit(int author, std::optional<std::string> hash, int64_t base) {
    if (!hash) {
      if (node.deleted) return {};
      node.deleted = true;
      push(author);
      return {false, node.id, 0};
    }
    if (!node.deleted && base != kNoVersion && base != node.version && node.hash != *hash) {
      history.push_back({next_id++, *hash});
      return {true, node.id, history.back().id};
    }
    if (node.deleted) node = {next_id++, 0, "", false};
    if (node.hash != *hash || !node.version) {
      history.push_back({next_id++, *hash});
      node.version = history.back().id;
      node.hash = *hash;
    }
    push(author);
    return {false, node.id, node.version};
  }
  bool holds(const std::string& hash) const {
    for (const auto& v : history)
      if (v.hash == hash) return true;
    return copies.count(hash) > 0;
  }
  std::set<std::string> copies;
};

// A commit the platform took, and the feed's length after it.
struct SentRecord {
  Sent sent;
  size_t seq = 0;
};

struct Device {
  int me = 0;
  std::optional<std::string> disk;
  std::optional<Base> base;
  std::optional<Intent> intent;
  size_t seq = 0;
  std::map<int64_t, FeedEntry> pending;
  std::vector<SentRecord> sent;
};

Disk disk_of(const Device& d) {
  return d.disk ? Disk::of(*d.disk) : Disk::nothing();
}

struct World {
  Platform platform;
  std::vector<Device> devices;
  std::set<std::string> deleted_by_user, replaced_by_user, written;
  std::vector<std::string> failures;

  void fail(std::string why) { failures.push_back(std::move(why)); }

  static Remote remote_of(const FeedEntry& e, const Device& d) {
    return Remote{e.node,          e.version, e.hash, e.deleted, e.author == d.me && d.me == 0,
                  e.author == d.me};
  }

  // The feed from `d.seq` shows whether a commit whose answer was lost arrived: the latest
  // own change with its content. With `whole` the feed was read to its end, and a commit it
  // does not show never arrived.
  void learn(Device& d, bool whole) {
    for (size_t i = platform.feed.size(); d.intent && i-- > d.seq;) {
      const FeedEntry& e = platform.feed[i];
      if (plan_pull(std::nullopt, Disk::nothing(), d.intent, remote_of(e, d)).act ==
          Act::adopt_intent) {
        d.base = Base{d.intent->hash, e.version, e.node};
        d.intent.reset();
      }
    }
    if (whole) d.intent.reset();
  }

  // `late`: another device's commit lands between this scan's look at the feed and its own.
  enum class Fault { none, lost_answer, crash_before_send, late };
  void scan(Device& d, Fault fault, const std::function<void()>& meanwhile = {}) {
    // Nothing of a path goes up again before the platform said what became of its last
    // commit.
    learn(d, true);
    const Decision dec = plan_scan(d.base, disk_of(d));
    // What the feed shows of the path since the last pull: a new file steps aside from other
    // content there, and a deletion waits while the path holds a change it has not seen.
    std::optional<FeedEntry> seen;
    if (d.seq < platform.feed.size()) seen = platform.feed.back();
    if (dec.act == Act::send && dec.base_version == kNoVersion && seen && !seen->deleted &&
        seen->hash != *d.disk) {
      platform.copies.insert(*d.disk);
      d.disk.reset();
      return;
    }
    if (dec.act == Act::send_delete && seen && !seen->deleted &&
        (seen->node != d.base->node_id || seen->version != d.base->version_id))
      return;
    if (fault == Fault::late && meanwhile) meanwhile();
    if (dec.act == Act::send) {
      d.intent = Intent{*d.disk};
      if (fault == Fault::crash_before_send) return;
      auto a = platform.commit(d.me, d.disk, *dec.base_version);
      if (fault == Fault::lost_answer) return;
      d.intent.reset();
      if (!a.conflict) {
        std::optional<int64_t> base;
        if (*dec.base_version != kNoVersion) base = dec.base_version;
        d.sent.push_back({Sent{a.node, base, *d.disk, false, "p"}, platform.feed.size()});
      }
      if (!a.conflict || a.version != dec.base_version) d.base = Base{*d.disk, a.version, a.node};
    } else if (dec.act == Act::send_delete) {
      auto a = platform.commit(d.me, std::nullopt, *dec.base_version);
      if (!a.conflict)
        d.sent.push_back({Sent{d.base->node_id, d.base->version_id, d.base->hash, true, "p"},
                          platform.feed.size()});
      if (fault == Fault::none) d.base.reset();
    }
  }

  // What another device did before a commit of `d` replaced or deleted it unseen comes back
  // as a copy beside the path; it is not applied.
  std::set<size_t> bring_back_unseen(Device& d, const std::vector<FeedEntry>& page) {
    std::set<size_t> stale;
    std::map<int64_t, std::pair<size_t, const SentRecord*>> unseen;
    for (size_t i = 0; i < page.size(); ++i) {
      if (page[i].author == d.me) continue;
      for (const auto& r : d.sent)
        if (d.seq + i < r.seq) {
          stale.insert(i);
          unseen[page[i].node] = {i, &r};
          break;
        }
    }
    for (const auto& [node, at] : unseen) {
      const auto& [i, r] = at;
      const FeedEntry& e = page[i];
      bool moved_on = false;
      for (size_t j = i + 1; j < page.size(); ++j) moved_on |= page[j].author == e.author;
      if (moved_on) continue;
      if (plan_unseen(r->sent, remote_of(e, d), "p") == Unseen::bring_back)
        platform.copies.insert(e.hash);
    }
    return stale;
  }

  // The pull of the feed from `d.seq`; `cut` applies only so many entries and ends
  // before the position is saved.
  void pull(Device& d, std::optional<size_t> cut) {
    std::vector<FeedEntry> page(platform.feed.begin() + static_cast<long>(d.seq),
                                platform.feed.end());
    size_t applied = 0;
    auto apply = [&](const FeedEntry& e) {
      const Decision dec = plan_pull(d.base, disk_of(d), d.intent, remote_of(e, d));
      switch (dec.act) {
        case Act::adopt:
          d.base = Base{e.hash, e.version, e.node};
          break;
        case Act::adopt_intent:
          d.base = Base{d.intent->hash, e.version, e.node};
          d.intent.reset();
          break;
        case Act::place:
        case Act::remove:
          if (d.disk && !platform.holds(*d.disk))
            fail("a pull destroyed content the platform does not hold: " + *d.disk);
          if (dec.act == Act::place) {
            d.disk = e.hash;
            d.base = Base{e.hash, e.version, e.node};
          } else {
            d.disk.reset();
            d.base.reset();
          }
          break;
        case Act::forget:
          d.base.reset();
          break;
        case Act::defer:
          d.pending[e.node] = e;
          return;
        default:
          break;
      }
      d.pending.erase(e.node);
    };
    // This device's own commits are found first, whatever came after them; the latest
    // that shows the content.
    if (cut && *cut == 0) return;
    learn(d, false);
    const auto stale = bring_back_unseen(d, page);
    std::map<int64_t, size_t> last;
    for (size_t i = 0; i < page.size(); ++i) last[page[i].node] = i;
    for (size_t i = 0; i < page.size(); ++i) {
      if (last[page[i].node] != i) continue;
      if (cut && applied++ == *cut) return;
      if (stale.count(i)) {
        d.pending.erase(page[i].node);
        continue;
      }
      apply(page[i]);
    }
    auto kept = d.pending;
    for (const auto& [node, e] : kept)
      if (!last.count(node)) apply(e);
    d.seq = platform.feed.size();
    std::erase_if(d.sent, [&](const SentRecord& r) { return r.seq <= d.seq; });
    // The whole feed was read: a commit it does not show never arrived.
    d.intent.reset();
  }

  void user_write(Device& d, const std::string& content) {
    if (d.disk) replaced_by_user.insert(*d.disk);
    d.disk = content;
    written.insert(content);
  }
  void user_delete(Device& d) {
    if (!d.disk) return;
    deleted_by_user.insert(*d.disk);
    d.disk.reset();
  }

  std::string fingerprint() const {
    std::string s =
        std::to_string(platform.feed.size()) + "/" + std::to_string(platform.history.size());
    for (const auto& d : devices)
      s += "|" + d.disk.value_or("-") + ":" + (d.base ? d.base->hash : "-") +
           std::to_string(d.pending.size()) + (d.intent ? "i" : "");
    return s;
  }

  // Syncs every device until a whole round changes nothing; false when that never happens.
  bool settle() {
    for (int round = 0; round < 40; ++round) {
      const std::string before = fingerprint();
      for (auto& d : devices) {
        scan(d, Fault::none);
        pull(d, std::nullopt);
      }
      if (fingerprint() == before) return true;
    }
    return false;
  }

  void check_end() {
    const auto& n = platform.node;
    const std::optional<std::string> live = n.deleted ? std::nullopt : std::optional(n.hash);
    for (const auto& d : devices) {
      if (d.disk != live)
        fail("device " + std::to_string(d.me) + " holds " + d.disk.value_or("nothing") +
             ", the platform " + live.value_or("nothing"));
      if (!d.pending.empty()) fail("changes still pending");
      if (d.intent) fail("an intent still open");
    }
    if (live && deleted_by_user.count(*live)) fail("deleted content came back: " + *live);
    for (const auto& c : written)
      if (!platform.holds(c) && !replaced_by_user.count(c) && !deleted_by_user.count(c))
        fail("content lost: " + c);
  }
};

// One random run; the log of its steps, and the failures.
std::pair<std::string, std::vector<std::string>> run(uint64_t seed) {
  std::mt19937_64 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); };
  World w;
  const int devices = 2 + pick(2);
  for (int i = 0; i < devices; ++i) w.devices.push_back(Device{i});
  std::string log;
  // One tree, perturbed: first the same file everywhere.
  if (pick(2)) {
    w.user_write(w.devices[0], "c0");
    w.scan(w.devices[0], World::Fault::none);
    for (auto& d : w.devices) w.pull(d, std::nullopt);
    log += "seed c0 everywhere; ";
  }
  const int steps = 4 + pick(16);
  for (int s = 0; s < steps; ++s) {
    Device& d = w.devices[static_cast<size_t>(pick(devices))];
    const std::string who = std::to_string(d.me);
    switch (pick(6)) {
      case 0:
      case 1: {
        const std::string content = "c" + std::to_string(seed % 1000) + "." + std::to_string(s);
        w.user_write(d, content);
        log += who + " writes " + content + "; ";
        break;
      }
      case 2:
        w.user_delete(d);
        log += who + " deletes; ";
        break;
      case 3:
      case 4: {
        const auto fault = static_cast<World::Fault>(pick(5) < 3 ? 0 : 1 + pick(3));
        Device& other = w.devices[static_cast<size_t>((d.me + 1 + pick(devices - 1)) % devices)];
        const std::string late = "c" + std::to_string(seed % 1000) + "." + std::to_string(s) + "l";
        w.scan(d, fault, [&] {
          if (pick(2))
            w.user_write(other, late);
          else
            w.user_delete(other);
          w.scan(other, World::Fault::none);
          log += std::to_string(other.me) + " commits meanwhile; ";
        });
        log += who + " scans" + (fault == World::Fault::none ? "" : " (fault)") + "; ";
        break;
      }
      default: {
        std::optional<size_t> cut;
        if (pick(4) == 0) cut = static_cast<size_t>(pick(3));
        w.pull(d, cut);
        log += who + " pulls" + (cut ? " (cut)" : "") + "; ";
        break;
      }
    }
  }
  if (!w.settle()) w.fail("never settles");
  w.check_end();
  return {log, w.failures};
}

TEST(Planner, RandomRunsConvergeAndLoseNothing) {
  const auto start = std::chrono::steady_clock::now();
  const uint64_t first = 1;
  const int runs = 20000;
  for (uint64_t seed = first; seed < first + runs; ++seed) {
    auto [log, failures] = run(seed);
    if (!failures.empty()) {
      ADD_FAILURE() << "seed " << seed << ": " << log << "\n  " << failures.front();
      return;
    }
  }
  const double secs =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  RecordProperty("runs_per_second", static_cast<int>(runs / std::max(secs, 1e-6)));
}

// The decisions that the cases of two devices rest on, one by one.
TEST(Planner, Decisions) {
  const Base v1{"h1", 1, 10};
  const Remote deleted_v1{10, 1, "h1", true, false, false};
  const Remote deleted_other{11, 5, "h5", true, false, false};
  const Remote live_v2{10, 2, "h2", false, false, false};
  struct Case {
    const char* what;
    std::optional<Base> base;
    Disk disk;
    std::optional<Intent> intent;
    std::optional<Remote> remote;  // nothing: the scan
    Decision want;
  } cases[] = {
      {"new file goes up as a create",
       std::nullopt,
       Disk::of("h1"),
       {},
       {},
       {Act::send, kNoVersion}},
      {"edit goes up on its base", v1, Disk::of("h2"), {}, {}, {Act::send, 1}},
      {"deletion names its base", v1, Disk::nothing(), {}, {}, {Act::send_delete, 1}},
      {"a folder in its place sends nothing", v1, Disk::not_a_file(), {}, {}, {}},
      {"deletion of the base removes it", v1, Disk::of("h1"), {}, deleted_v1, {Act::remove}},
      {"deletion keeps an edit", v1, Disk::of("h2"), {}, deleted_v1, {Act::forget}},
      {"deletion of another node keeps the row", v1, Disk::of("h1"), {}, deleted_other, {}},
      {"newer version replaces the base", v1, Disk::of("h1"), {}, live_v2, {Act::place}},
      {"newer version waits for an edit", v1, Disk::of("h3"), {}, live_v2, {Act::defer}},
      {"newer version never replaces unknown content",
       std::nullopt,
       Disk::of("h3"),
       {},
       live_v2,
       {Act::defer}},
      {"same content is adopted", std::nullopt, Disk::of("h2"), {}, live_v2, {Act::adopt}},
      {"own commit is learned",
       v1,
       Disk::of("h3"),
       Intent{"h2"},
       Remote{10, 2, "h2", false, true, true},
       {Act::adopt_intent}},
  };
  for (const auto& c : cases) {
    const Decision got =
        c.remote ? plan_pull(c.base, c.disk, c.intent, *c.remote) : plan_scan(c.base, c.disk);
    EXPECT_EQ(got, c.want) << c.what;
  }
}

}  // namespace
}  // namespace sync
